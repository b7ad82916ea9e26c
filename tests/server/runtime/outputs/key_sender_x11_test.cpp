// The keystroke sender on a real X server (Xvfb started by the test): key lines of the
// settings typed into a window of the test, found by its title; nothing typed without
// that window, without a display, or after the display is gone.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "key_sender.h"
#include "keys.h"
#include "settings.h"
#include "xvfb_server.h"

namespace kovo {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Tokens = std::vector<std::string>;

class KeysOnX : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(xvfb.display().empty()) << "Xvfb did not start";
    setenv("DISPLAY", xvfb.display().c_str(), 1);
  }
  TSendkeys sender{[](std::string& why) { return keys::OpenX11Keyboard(why); },
                   [this](const std::string& l) { log.push_back(l); },
                   [this](const std::string& r) { reports.push_back(r); }};
  test::XvfbServer xvfb;
  std::vector<std::string> log, reports;
};

struct Typed {
  const char* line;  // the value of a key line of kovo.ini ("#n=<value>")
  std::string bytes;  // or the bytes themselves when `line` is null
  Tokens expected;
};

std::string bytes(std::initializer_list<int> b) {
  std::string s;
  for (int v : b) s += char(uint8_t(v));
  return s;
}

TEST_F(KeysOnX, TheWindowReceivesTheKeysOfTheText) {
  test::KeyWindow window(xvfb.display(), "Flight Simulator");
  ASSERT_TRUE(window.ok());
  const std::vector<Typed> cases = {
      {"A", "", {"Shift_L", "A"}},
      {"<A", "", {"a"}},
      {"AB\\C", "", {"Shift_L", "A", "Shift_L", "B", "Return"}},
      {"/0/9/A/D", "", {"Num_Lock", "KP_0", "Num_Lock", "Num_Lock", "KP_9", "Num_Lock",
                        "KP_Multiply", "KP_Subtract"}},
      {"\\E\\P\\Q\\S\\D\\A\\B", "", {"F1", "F12", "Home", "Up", "Escape", "BackSpace", "Tab"}},
      {"1,.", "", {"1", ",", "."}},
      // "<" itself, an escaped one: the 105-key us layout has a key of its own for it
      {"\\<", "", {"<"}},
      {nullptr, bytes({252, 65, 253}), {"Control_L", "C-a"}},
      {nullptr, bytes({250, 251, 65}), {"Shift_L", "Shift_L", "A"}},
      {nullptr, bytes({19, 32, 97}), {"Pause", " ", "a"}},
  };
  for (const Typed& c : cases) {
    const std::string text = c.line ? DecodeKeySequence(c.line) : c.bytes;
    SCOPED_TRACE(c.line ? c.line : "bytes");
    sender.SendKeysTo("Flight Simulator", text);
    EXPECT_EQ(window.keys(), c.expected);
  }
  EXPECT_TRUE(reports.empty()) << reports.front();
  EXPECT_TRUE(log.empty());
}

TEST_F(KeysOnX, NoWindowWithTheTitleNoKeys) {
  test::KeyWindow other(xvfb.display(), "Flight Simulator 2");
  ASSERT_TRUE(other.ok());
  other.take_focus();
  sender.SendKeysTo("Flight Simulator", "ABC");
  EXPECT_THAT(other.keys(), ElementsAre());
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], "no window titled \"Flight Simulator\", keys not typed");
}

TEST_F(KeysOnX, AltGrCharactersAndCharactersTheLayoutLacks) {
  test::KeyWindow window(xvfb.display(), "Sim");
  ASSERT_TRUE(window.ok());
  // us: no "µ" and no "€" (0x80 in the code page): nothing is typed for them
  sender.SendKeysTo("Sim", bytes({'X', 0xb5, 0x80, 'Y'}));
  EXPECT_THAT(window.keys(), ElementsAre("Shift_L", "X", "Shift_L", "Y"));
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_THAT(reports[0], HasSubstr("has no key for \"µ€\""));

  ASSERT_TRUE(xvfb.set_layout("de"));
  reports.clear();
  // de: "@", "€" and "µ" on AltGr, "<" a key of its own
  sender.SendKeysTo("Sim", bytes({'@', 0x80, 0xb5, '<', '>', 'z'}));
  EXPECT_THAT(window.keys(), ElementsAre("ISO_Level3_Shift", "@", "ISO_Level3_Shift", "EuroSign",
                                         "ISO_Level3_Shift", "µ", "<", "Shift_L", ">", "z"));
  EXPECT_TRUE(reports.empty());
}

TEST_F(KeysOnX, ALostDisplayIsLoggedOnceAndNeverEndsTheServer) {
  {
    test::KeyWindow window(xvfb.display(), "Sim");
    sender.SendKeysTo("Sim", "A");
    EXPECT_THAT(window.keys(), ElementsAre("Shift_L", "A"));
  }
  xvfb.stop();
  // A parallel test's Xvfb may take the freed display number; a screen it never has
  // keeps the display gone for good, as after a real loss.
  setenv("DISPLAY", (xvfb.display() + ".7").c_str(), 1);
  sender.SendKeysTo("Sim", "A");
  sender.SendKeysTo("Sim", "A");
  EXPECT_THAT(log, ::testing::Contains(HasSubstr("the X display was lost")));
  EXPECT_THAT(log, ::testing::Contains(HasSubstr("key outputs type nothing")));
  EXPECT_LE(log.size(), 2u);
}

TEST_F(KeysOnX, WithoutADisplayKeyOutputsLogOnce) {
  unsetenv("DISPLAY");
  sender.SendKeysTo("Sim", "A");
  sender.SendKeysTo("Sim", "B");
  EXPECT_THAT(log, ElementsAre("Keys: no X display (DISPLAY is not set); key outputs type nothing"));
}

}  // namespace
}  // namespace kovo
