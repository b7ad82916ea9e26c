// Any bytes as the lines of vjoy.ini; every axis read is scaled at the ends of the range.
#include <cstdint>
#include <string>
#include <vector>

#include "joystick_mapping.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> lines(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == '\n') lines.emplace_back();
    else lines.back() += char(data[i]);
  }
  kovo::VJoyMapping mapping;
  kovo::ParseVJoyConfig(lines, mapping, [](const std::string&) {});
  for (const auto& a : mapping.axes)
    for (int32_t v : {INT32_MIN, -1, 0, 1, a.InCenter, INT32_MAX})
      if (kovo::ScaleVJoyAxis(a, v, 0, 32767) < 0) __builtin_trap();
  return 0;
}
