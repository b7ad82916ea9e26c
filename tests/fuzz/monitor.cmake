# The monitor's protocol client under any datagrams.
kovo_add_fuzz(fuzz_monitor_datagrams
  SOURCES ${CMAKE_SOURCE_DIR}/tests/monitor/monitor_fuzz.cpp
  LIBS monitor_logic
  SEEDS ${CMAKE_SOURCE_DIR}/tests/monitor/fuzz_seeds/io_map.txt
        ${CMAKE_SOURCE_DIR}/tests/monitor/fuzz_seeds/special.txt
        ${CMAKE_SOURCE_DIR}/tests/monitor/fuzz_seeds/flood.txt)
