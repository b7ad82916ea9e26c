#pragma once
// A USB card's HID device as the card layer uses it: its identity and its output reports.
#include <memory>

#include "card_transport.h"
#include "hid.h"

namespace kovo {

class HidCard : public CardTransport {
 public:
  explicit HidCard(std::unique_ptr<hid::Device> device) : device_(std::move(device)) {}
  const hid::DeviceInfo& info() const { return device_->info(); }
  hid::Device& device() { return *device_; }
  // The card's device number: the instance number of its USB port.
  uint16_t device_number() const { return device_->info().instance; }

  // Report id 0, then the data, zero-padded (or cut) to the device's output report length.
  void send_report(std::span<const uint8_t> data) override;
  bool is_can() const override { return false; }

 private:
  std::unique_ptr<hid::Device> device_;
};

}  // namespace kovo
