// The joystick output on the fake backend: devices made from the mapping, sends that
// touch only their own axis or button, failures, and the one-time box.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fake_joystick.h"
#include "joystick_output.h"
#include "recording_dialogs.h"
#include "temp_folder.h"

namespace kovo {
namespace {

using joystick::Axis;

constexpr const char* kMapping =
    "[Axes]\n1=1,1,X,0,512,1023,0,0\n2=2,1,Y,0,512,1023,0,0\n3=3,2,SL1,0,50,100,0,0\n"
    "[Buttons]\n1=10,1,1\n2=11,1,4\n";

class JoystickOut : public ::testing::Test {
 protected:
  JoystickOut() {
    auto b = std::make_unique<joystick::FakeBackend>();
    backend = b.get();
    out = std::make_unique<JoystickOutput>(std::move(b),
                                           [this](const std::string& l) { log.push_back(l); },
                                           dialogs);
  }
  std::string folder() const { return dir.path().string() + "/"; }
  test::TempFolder dir;
  test::RecordingDialogs<> dialogs;
  joystick::FakeBackend* backend;
  std::unique_ptr<JoystickOutput> out;
  std::vector<std::string> log;
};

TEST_F(JoystickOut, DevicesFollowTheMapping) {
  dir.write("vjoy.ini", kMapping);
  ASSERT_TRUE(out->Start(true, folder()));
  EXPECT_THAT(log, ::testing::ElementsAre("vJoy DLL loaded"));
  ASSERT_EQ(backend->devices.size(), 2u);
  EXPECT_EQ(backend->device(1)->description,
            (joystick::Description{1, {Axis::X, Axis::Y}, 4}));
  EXPECT_EQ(backend->device(2)->description, (joystick::Description{2, {Axis::Slider1}, 0}));
}

TEST_F(JoystickOut, ASendMovesOnlyItsOwnAxisOrButton) {
  dir.write("vjoy.ini", kMapping);
  ASSERT_TRUE(out->Start(true, folder()));
  auto* d1 = backend->device(1);
  EXPECT_TRUE(out->VJoySendButton(11, true));
  EXPECT_TRUE(out->VJoySendAxis(1, 1023));
  EXPECT_TRUE(out->VJoySendAxis(2, 0));
  EXPECT_TRUE(out->VJoySendAxis(1, 512));
  EXPECT_THAT(d1->sent, ::testing::ElementsAre("B4=1", "X=32767", "Y=0", "X=16384"));
  // Y stays where it was sent, button 4 stays down
  EXPECT_EQ(d1->axes[Axis::Y], 0);
  EXPECT_TRUE(d1->buttons[4]);
  EXPECT_FALSE(d1->buttons[1]);
  EXPECT_TRUE(out->VJoySendAxis(3, 100));
  EXPECT_EQ(backend->device(2)->axes[Axis::Slider1], 32767);
}

TEST_F(JoystickOut, SendsFailWithoutMappingDeviceOrOutput) {
  dir.write("vjoy.ini", kMapping);
  ASSERT_TRUE(out->Start(true, folder()));
  EXPECT_FALSE(out->VJoySendAxis(99, 1));     // no mapping
  EXPECT_FALSE(out->VJoySendButton(1, true));  // input 1 is an axis only
  backend->device(1)->refuse = true;
  EXPECT_FALSE(out->VJoySendAxis(1, 1));
  out->FreeLists();  // reload
  EXPECT_FALSE(out->VJoySendAxis(3, 1));
  EXPECT_FALSE(out->Start(false, folder()));  // VJOY_ENABLE=NO
  EXPECT_FALSE(out->VJoySendAxis(3, 1));
  EXPECT_EQ(backend->device(1), nullptr);
}

TEST_F(JoystickOut, ADeviceIsKeptAcrossReloadsWhileItsDescriptionStays) {
  dir.write("vjoy.ini", kMapping);
  ASSERT_TRUE(out->Start(true, folder()));
  ASSERT_TRUE(out->VJoySendAxis(2, 0));
  out->FreeLists();
  dir.write("vjoy.ini",
            "[Axes]\n1=1,1,X,0,512,1023\n2=2,1,Y,0,512,1023\n3=3,2,SL2,0,50,100\n"
            "[Buttons]\n1=10,1,1\n2=11,1,4\n");
  ASSERT_TRUE(out->Start(true, folder()));
  EXPECT_EQ(backend->created, 3);  // joystick 2 changed, joystick 1 did not
  EXPECT_EQ(backend->device(1)->axes[Axis::Y], 0);
  EXPECT_EQ(log, std::vector<std::string>{"vJoy DLL loaded"});  // loaded once
}

TEST_F(JoystickOut, WithoutUinputTheOutputIsOffAndTheBoxShowsOnce) {
  dir.write("vjoy.ini", kMapping);
  backend->is_available = false;
  for (int start = 0; start < 2; ++start) EXPECT_FALSE(out->Start(true, folder()));
  const std::string line =
      "vJoy load error: cannot open /dev/uinput: No such file or directory (error 2). Load the "
      "uinput module and give access to /dev/uinput (70-kovo-uinput.rules).";
  EXPECT_THAT(log, ::testing::ElementsAre(line, line));
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0].caption, "KOVO - vJoy not found");
  EXPECT_FALSE(out->VJoySendAxis(1, 1));
  // The next start tries again.
  backend->is_available = true;
  EXPECT_TRUE(out->Start(true, folder()));
  EXPECT_TRUE(out->VJoySendAxis(1, 1));
}

}  // namespace
}  // namespace kovo
