# The KOVP line reader with the line table and the token rules.
kovo_add_fuzz(fuzz_kovp_lines
  SOURCES kovp_lines_fuzz.cpp ${CMAKE_SOURCE_DIR}/server/runtime/kovp_protocol.cpp
  SEEDS ${seed_dir}/seeds/kovp_lines.txt)
target_include_directories(fuzz_kovp_lines PRIVATE ${CMAKE_SOURCE_DIR}/server/runtime)
