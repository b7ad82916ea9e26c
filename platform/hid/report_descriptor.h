#pragma once
// Reads what the layer needs from a HID report descriptor.
#include <cstddef>
#include <cstdint>
#include <span>

namespace kovo::hid {

// Length of the longest output report, report id byte included (a device without report
// ids still gets the leading 0 byte); 0 when the descriptor declares no output.
size_t output_report_length(std::span<const uint8_t> descriptor);

}  // namespace kovo::hid
