// The keystroke sender's byte code and its rules on the fake keyboard: which keys a
// text presses, the modifier-held rule, and where nothing is typed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fake_keyboard.h"
#include "key_sender.h"

namespace kovo {
namespace {

using ::testing::ElementsAre;

class KeySenderFake : public ::testing::Test {
 protected:
  KeySenderFake() {
    auto kb = std::make_unique<keys::FakeKeyboard>();
    fake = kb.get();
    fake->add_window("Sim", 7);
    opener_result = std::move(kb);
  }
  TSendkeys make() {
    return TSendkeys(
        [this](std::string& why) -> std::unique_ptr<keys::Keyboard> {
          ++opens;
          if (!opener_result) why = "no X display (DISPLAY is not set)";
          return std::move(opener_result);
        },
        [this](const std::string& l) { log.push_back(l); },
        [this](const std::string& r) { reports.push_back(r); });
  }
  std::unique_ptr<keys::FakeKeyboard> opener_result;
  keys::FakeKeyboard* fake = nullptr;
  int opens = 0;
  std::vector<std::string> log, reports;
};

std::string bytes(std::initializer_list<int> b) {
  std::string s;
  for (int v : b) s += char(uint8_t(v));
  return s;
}

TEST_F(KeySenderFake, BytesBecomeKeys) {
  TSendkeys sender = make();
  struct Case {
    std::string text;
    std::vector<std::string> events;
  };
  const std::vector<Case> cases = {
      {"A", {"+Shift", "+a", "-a", "-Shift"}},
      {"a", {"+a", "-a"}},
      // a modifier held by the text: no Shift is added, so this is Ctrl+a
      {bytes({252, 65, 253}), {"+Control", "+a", "-a", "-Control"}},
      // after press and release the flag is clear again
      {bytes({250, 251, 65}), {"+Shift", "-Shift", "+Shift", "+a", "-a", "-Shift"}},
      {bytes({13, 129, 140, 224, 242, 249, 239, 8, 9, 27, 19, 32}),
       {"+Return", "-Return", "+F1", "-F1", "+F12", "-F12", "NumLock", "+KP0", "-KP0", "NumLock",
        "+Up", "-Up", "+Delete", "-Delete", "+KP/", "-KP/", "+BackSpace", "-BackSpace", "+Tab",
        "-Tab", "+Escape", "-Escape", "+Pause", "-Pause", "+space", "-space"}},
      {"<", {"+Shift", "+,", "-,", "-Shift"}},
      {bytes({0xb5}), {"+AltGr", "+m", "-m", "-AltGr"}},
      // bytes with no key: nothing
      {bytes({1, 7, 31}), {}},
      // a modifier the text leaves down is released at its end
      {bytes({254, 'x'}), {"+Alt", "+x", "-x", "-Alt"}},
  };
  for (const Case& c : cases) {
    fake->events.clear();
    sender.SendKeysTo("Sim", c.text);
    EXPECT_EQ(fake->events, c.events) << c.text;
  }
  EXPECT_EQ(fake->activated, 7u);
  EXPECT_TRUE(reports.empty());
}

TEST_F(KeySenderFake, NothingIsTypedWithoutTheWindowOrItsFocus) {
  TSendkeys sender = make();
  sender.SendKeysTo("Other", "A");
  EXPECT_THAT(fake->events, ElementsAre());
  EXPECT_EQ(fake->activated, 0u);
  fake->focus_ok = false;
  sender.SendKeysTo("Sim", "A");
  EXPECT_THAT(fake->events, ElementsAre());
  EXPECT_THAT(reports,
              ElementsAre("no window titled \"Other\", keys not typed",
                          "the window \"Sim\" did not take the focus, keys not typed"));
}

TEST_F(KeySenderFake, ACharacterTheLayoutLacksIsLeftOutAndReported) {
  TSendkeys sender = make();
  sender.SendKeysTo("Sim", "a~b");
  EXPECT_THAT(fake->events, ElementsAre("+a", "-a", "+b", "-b"));
  EXPECT_THAT(reports, ElementsAre("the keyboard layout has no key for \"~\", not typed"));
}

TEST_F(KeySenderFake, ALostDisplayIsOpenedAgainAtTheNextSend) {
  TSendkeys sender = make();
  sender.SendKeysTo("Sim", "a");
  fake->is_connected = false;
  sender.SendKeysTo("Sim", "a");
  EXPECT_THAT(log, ElementsAre("Keys: the X display was lost; it is opened again at the next "
                               "key output"));
  sender.SendKeysTo("Sim", "a");  // the opener has no display to give now
  sender.SendKeysTo("Sim", "a");
  EXPECT_EQ(opens, 3);
  EXPECT_EQ(log.size(), 2u);  // "no X display" once
}

}  // namespace
}  // namespace kovo
