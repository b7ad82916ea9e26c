// The joystick layer: button and axis codes, the evdev description a uinput device is
// made from (read back through libevdev), and the uinput backend when uinput cannot be
// opened.
#include <gtest/gtest.h>
#include <libevdev/libevdev.h>
#include <linux/input.h>

#include "joystick.h"

namespace kovo::joystick {
namespace {

TEST(JoystickCodes, ButtonsAndAxesMapToLinuxCodes) {
  const std::pair<int, int> buttons[] = {{0, -1},           {1, BTN_TRIGGER},
                                         {16, BTN_DEAD},     {17, BTN_TRIGGER_HAPPY1},
                                         {56, BTN_TRIGGER_HAPPY40}, {57, -1}};
  for (const auto& [button, code] : buttons) EXPECT_EQ(ButtonCode(button), code) << button;
  EXPECT_EQ(AxisCode(Axis::X), ABS_X);
  EXPECT_EQ(AxisCode(Axis::RZ), ABS_RZ);
  EXPECT_EQ(AxisCode(Axis::Slider1), ABS_THROTTLE);
  EXPECT_EQ(AxisCode(Axis::Slider2), ABS_RUDDER);
}

TEST(EvdevDescription, HoldsTheAxesAndButtonsItIsDescribedWith) {
  const EvdevPtr d = MakeEvdevDescription(Description{3, {Axis::X, Axis::RY, Axis::Slider2}, 20});
  EXPECT_STREQ(libevdev_get_name(d.get()), "KOVO virtual joystick 3");
  EXPECT_EQ(libevdev_get_id_bustype(d.get()), BUS_VIRTUAL);
  EXPECT_EQ(libevdev_get_id_product(d.get()), 3);
  for (unsigned code = 0; code < ABS_CNT; ++code) {
    const bool want = code == ABS_X || code == ABS_RY || code == ABS_RUDDER;
    EXPECT_EQ(libevdev_has_event_code(d.get(), EV_ABS, code) != 0, want) << code;
  }
  const input_absinfo* x = libevdev_get_abs_info(d.get(), ABS_X);
  ASSERT_TRUE(x);
  EXPECT_EQ(x->minimum, 0);
  EXPECT_EQ(x->maximum, 32767);
  EXPECT_EQ(x->value, 16384);  // a new joystick starts centred
  int buttons = 0;
  for (unsigned code = 0; code < KEY_CNT; ++code)
    if (libevdev_has_event_code(d.get(), EV_KEY, code)) ++buttons;
  EXPECT_EQ(buttons, 20);
  EXPECT_TRUE(libevdev_has_event_code(d.get(), EV_KEY, BTN_DEAD));
  EXPECT_TRUE(libevdev_has_event_code(d.get(), EV_KEY, BTN_TRIGGER_HAPPY4));
  EXPECT_FALSE(libevdev_has_event_code(d.get(), EV_KEY, BTN_TRIGGER_HAPPY5));
}

TEST(UinputBackend, SaysWhyUinputCannotBeOpened) {
  auto backend = MakeUinputBackend("/nonexistent/uinput");
  std::string why;
  EXPECT_FALSE(backend->available(why));
  EXPECT_EQ(why, "cannot open /nonexistent/uinput: No such file or directory (error 2)");
  why.clear();
  EXPECT_EQ(backend->create(Description{1, {Axis::X}, 1}, why), nullptr);
  EXPECT_EQ(why, "cannot open /nonexistent/uinput: No such file or directory (error 2)");
}

TEST(UinputBackend, AFileThatIsNotUinputRefusesTheDevice) {
  // /dev/null opens but is no uinput: the device cannot be made.
  auto backend = MakeUinputBackend("/dev/null");
  std::string why;
  EXPECT_TRUE(backend->available(why));
  EXPECT_EQ(backend->create(Description{1, {Axis::X}, 1}, why), nullptr);
  EXPECT_EQ(why.rfind("cannot create KOVO virtual joystick 1 on /dev/null: ", 0), 0u) << why;
}

}  // namespace
}  // namespace kovo::joystick
