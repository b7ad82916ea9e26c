// The USB device picker's list and choice.
#include "usb_picker.h"

#include <gtest/gtest.h>

#include "recording_dialogs.h"

namespace kovo {
namespace {

hid::DeviceInfo card(const char* product, int vendor, int product_id, int instance,
                     const char* serial = "SN1") {
  hid::DeviceInfo d;
  d.path = std::string("/dev/hidraw") + std::to_string(instance);
  d.vendor_id = uint16_t(vendor);
  d.product_id = uint16_t(product_id);
  d.product = product;
  d.instance = uint16_t(instance);
  d.serial = serial;
  return d;
}

TEST(UsbPickerTest, ListsOnlyNamedCardsOfVendorZeroBelowProductSeven) {
  UsbPicker picker(999);
  picker.list({card("Pushpad", 0, 1, 3), card("Other", 0, 7, 4), card("Mouse", 0x46d, 1, 5),
               card("", 0, 2, 6), card("Gaugedrive", 0, 2, 7, "")});
  ASSERT_EQ(picker.items().size(), 2u);
  EXPECT_EQ(picker.items()[0].text, "Pushpad  -  SN1  -  Device=3");
  EXPECT_TRUE(picker.items()[0].wanted);
  EXPECT_EQ(picker.items()[1].text, "Gaugedrive  -    -  Device=7");
  EXPECT_FALSE(picker.items()[1].wanted);
}

TEST(UsbPickerTest, ChoosingAsksOnlyForASingleCardOfTheModel) {
  test::RecordingDialogs<> dialogs;
  UsbPicker picker(3);
  picker.list({card("Tiltarm", 0, 3, 4), card("Pushpad", 0, 1, 2)});
  EXPECT_EQ(picker.choose(1, dialogs), std::nullopt);  // not the wanted model
  EXPECT_TRUE(dialogs.boxes.empty());
  dialogs.answer = BoxAnswer::Yes;
  EXPECT_EQ(picker.choose(0, dialogs), 0);
  dialogs.answer = BoxAnswer::No;
  EXPECT_EQ(picker.choose(0, dialogs), 4);
  EXPECT_EQ(dialogs.boxes.size(), 2u);
  EXPECT_EQ(dialogs.boxes[0].caption, "Aviso");

  picker.list({card("Tiltarm", 0, 3, 4), card("Tiltarm", 0, 3, 9)});
  dialogs.boxes.clear();
  EXPECT_EQ(picker.choose(1, dialogs), 9);
  EXPECT_TRUE(dialogs.boxes.empty());
}

}  // namespace
}  // namespace kovo
