# The device link's datagram reader and handler.
set(device_link_seeds ${seed_dir}/seeds/device_link)
kovo_add_fuzz(fuzz_device_link SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/device_link_fuzz.cpp
  LIBS runtime
  SEEDS ${device_link_seeds}/sd.txt ${device_link_seeds}/cst.txt
  ${device_link_seeds}/device_info.txt ${device_link_seeds}/ed.txt
  ${device_link_seeds}/devices.txt ${device_link_seeds}/ddn.txt ${device_link_seeds}/stop.txt
  ${device_link_seeds}/ea.txt ${device_link_seeds}/cdevices.txt)
