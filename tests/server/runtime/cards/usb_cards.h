#pragma once
// USB cards as the fake HID controller offers them (vendor id 0).
#include <cstddef>
#include <cstdint>
#include <string>

#include "hid.h"

namespace kovo::test {

inline constexpr size_t kTz19ReportLength = 17;  // report id + 16 bytes

// `port_path` defaults to one of its own for each instance number.
inline hid::DeviceInfo usb_card(const std::string& path, uint16_t product_id,
                                const std::string& name, uint16_t instance,
                                std::string port_path = {}) {
  hid::DeviceInfo d;
  d.path = path;
  d.vendor_id = 0;
  d.product_id = product_id;
  d.product = name;
  d.port_path = port_path.empty() ? "1-" + std::to_string(instance) : std::move(port_path);
  d.instance = instance;
  return d;
}

}  // namespace kovo::test
