#pragma once
// The USB device picker without widgets: the plugged-in interface cards (vendor id 0,
// product id below 7, with a product name) and the choice of one card's device number.
#include <optional>
#include <string>
#include <vector>

#include "hid.h"

namespace kovo {

class UserDialogs;

struct UsbPickerItem {
  std::string text;     // "<product>  -  <serial>  -  Device=<number>"
  int product_id = 0;
  int device_number = 0;
  bool wanted = false;  // a card of the wanted model: only these can be chosen
};

class UsbPicker {
 public:
  // `filtro`: the wanted product id; 999 any of 1, 3, 5 and 6.
  explicit UsbPicker(int filtro = 0) : filtro_(filtro) {}

  // Lists the cards among the devices.
  void list(const std::vector<hid::DeviceInfo>& devices);
  const std::vector<UsbPickerItem>& items() const { return items_; }

  // A double click on item i: the chosen device number (0: leave it empty), or nothing
  // when the item cannot be chosen. A single card of the model asks whether to leave the
  // number empty.
  std::optional<int> choose(size_t i, UserDialogs& dialogs) const;

 private:
  bool wanted(int product_id) const;

  int filtro_;
  std::vector<UsbPickerItem> items_;
};

}  // namespace kovo
