# The joystick mapping reader and the axis scaling on any bytes.
kovo_add_fuzz(fuzz_vjoy_ini SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/vjoy_ini_fuzz.cpp LIBS runtime
  SEEDS ${CMAKE_SOURCE_DIR}/examples/vjoy.ini)
