#include "usb_picker.h"

#include "user_dialogs.h"

namespace kovo {

bool UsbPicker::wanted(int product_id) const {
  if (filtro_ == 999) return product_id == 1 || product_id == 3 || product_id == 5 || product_id == 6;
  return product_id == filtro_;
}

void UsbPicker::list(const std::vector<hid::DeviceInfo>& devices) {
  items_.clear();
  for (const auto& d : devices) {
    if (d.product.empty() || d.vendor_id != 0 || d.product_id >= 7) continue;
    UsbPickerItem item;
    item.product_id = d.product_id;
    item.device_number = d.instance;
    item.text = d.product + "  -  " + d.serial + "  -  Device=" + std::to_string(d.instance);
    item.wanted = wanted(d.product_id);
    items_.push_back(std::move(item));
  }
}

std::optional<int> UsbPicker::choose(size_t i, UserDialogs& dialogs) const {
  if (i >= items_.size() || !items_[i].wanted) return std::nullopt;
  size_t count = 0;
  for (const auto& item : items_) count += item.wanted ? 1 : 0;
  if (count <= 1) {
    const BoxAnswer a = dialogs.message_box(
        "Aviso",
        "Cuando s\xF3lo existe un dispositivo de ese tipo es mejor no seleccionar un n\xFAmero de "
        "dispositivo. \xBF Dejamos la entrada en blanco ?",
        BoxIcon::Question, BoxButtons::YesNo, BoxAnswer::Yes);
    if (a == BoxAnswer::Yes) return 0;
  }
  return items_[i].device_number;
}

}  // namespace kovo
