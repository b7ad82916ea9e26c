# The command-line interpreter with its timed work, kept across inputs.
if(kovo_libfuzzer)
  target_compile_options(engine PRIVATE -fsanitize=fuzzer-no-link)
endif()
kovo_add_fuzz(fuzz_interpreter SOURCES interpreter_fuzz.cpp LIBS engine
  SEEDS ${seed_dir}/seeds/interpreter.bin)
