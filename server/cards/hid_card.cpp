#include "hid_card.h"

#include <algorithm>
#include <vector>

#include "card_device.h"
#include "can_nodes.h"

namespace kovo {

void HidCard::send_report(std::span<const uint8_t> data) {
  size_t len = device_->output_report_length();
  if (len == 0) len = data.size() + 1;
  std::vector<uint8_t> report(len, 0);
  std::copy_n(data.begin(), std::min(data.size(), len - 1), report.begin() + 1);
  device_->write(report);  // the result is not used: a lost card is noticed by its unplug
}

CardTransport* c_device::transport() const {
  if (hidd != nullptr) return hidd;
  return Cbusd;
}

}  // namespace kovo
