#pragma once
// How a card's controller reaches its hardware: a USB HID device or a CAN node.
// Controllers only hand over report data bytes; each transport frames them its own way.
#include <cstdint>
#include <span>

namespace kovo {

class CardTransport {
 public:
  virtual ~CardTransport() = default;
  // One output report: `data` are report bytes 1..n (the report id 0 is not included).
  // A HID device gets report id 0 + data, zero-padded to its output report length;
  // a CAN node gets data bytes 0..7 as one frame of data length 8 (missing bytes are 0).
  virtual void send_report(std::span<const std::uint8_t> data) = 0;
  // A CAN node: frames carry only 8 data bytes.
  virtual bool is_can() const = 0;
};

}  // namespace kovo
