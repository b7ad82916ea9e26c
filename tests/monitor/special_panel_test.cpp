// The special-card panel: which groups a card enables and what its controls send.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "card_info.h"
#include "special_panel.h"

namespace kovo::monitor {
namespace {

tdev Card(int32_t type, int32_t analog = 0) {
  tdev d;
  d.device = 30;
  d.type = type;
  d.n_anainputs = analog;
  d.ncards = 1;
  return d;
}

class SpecialPanelTest : public ::testing::Test {
 protected:
  SpecialPanel panel;
  std::vector<std::string> sent;
  void SetUp() override { panel.set_send([this](const std::string& t) { sent.push_back(t); }); }
};

TEST_F(SpecialPanelTest, EachCardEnablesItsGroupAndAnalogFields) {
  struct Case {
    int32_t type, analog;
    int fields;  // analog fields enabled, from #1
  };
  for (const Case& c : {Case{90, 3, 3}, Case{91, 0, 0}, Case{92, 4, 4}, Case{92, 5, 8},
                        Case{93, 5, 5}, Case{94, 5, 5}}) {
    SCOPED_TRACE(c.type);
    panel.PreparaForm4(Card(c.type, c.analog));
    for (int i = 0; i < SpecialPanel::kAnalogFields; ++i)
      EXPECT_EQ(panel.analog_enabled(i), i < c.fields) << i;
    EXPECT_EQ(panel.stepper_enabled(), c.type == 90);
    EXPECT_EQ(panel.keys_enabled(), c.type == 91);
    EXPECT_EQ(panel.servo_enabled(5), c.type == 92);
    EXPECT_FALSE(panel.servo_enabled(6));
    EXPECT_EQ(panel.relays_enabled(), c.type == 93);
    EXPECT_EQ(panel.dc_enabled(), c.type == 94);
    EXPECT_EQ(panel.lamp(0), c.type == 93 ? LampColour::White : LampColour::Grey);
  }
}

TEST_F(SpecialPanelTest, RelayButtonAsksAndOnlyTheNoticeSwitchesTheLamp) {
  panel.PreparaForm4(Card(93, 5));
  panel.press_relay(2);
  panel.press_relay(2);  // before the notice: the same again
  EXPECT_EQ(sent, (std::vector<std::string>{"SR:30:3,1;", "SR:30:3,1;"}));
  EXPECT_EQ(panel.lamp(2), LampColour::White);
  panel.apply_relays("3,1;8,1;0,1;");
  EXPECT_EQ(panel.lamp(2), LampColour::Red);
  panel.press_relay(2);
  EXPECT_EQ(sent.back(), "SR:30:3,0;");
  panel.apply_relays("3,0;");
  EXPECT_EQ(panel.lamp(2), LampColour::White);
}

TEST_F(SpecialPanelTest, ShowingAServoCardZeroesItsBarsAndBanksKeepPositions) {
  panel.PreparaForm4(Card(92, 4));
  std::vector<std::string> expected;
  for (int s = 1; s <= 6; ++s) expected.push_back("SSR:30:" + std::to_string(s) + ",0;");
  EXPECT_EQ(sent, expected);  // the bars stood at 512; slots 7 and 8 never send

  sent.clear();
  panel.move_servo_bar(1, 300);  // servo 2 in bank "1 to 8"
  panel.apply_bank(1);
  EXPECT_EQ(panel.servo_bar(1), 0);
  panel.move_servo_bar(1, 700);
  EXPECT_EQ(sent, (std::vector<std::string>{"SSR:30:2,300;", "SSR:30:10,0;", "SSR:30:10,700;"}));
  sent.clear();
  panel.apply_bank(0);
  EXPECT_EQ(panel.servo_bar(1), 300);
  EXPECT_EQ(sent, std::vector<std::string>{"SSR:30:2,300;"});
  sent.clear();
  panel.zero_servo(1);
  panel.zero_servo(1);
  EXPECT_EQ(sent, std::vector<std::string>{"SSR:30:2,0;"});

  // Shown again: positions start from 0 once more.
  panel.move_servo_bar(0, 40);
  sent.clear();
  panel.PreparaForm4(Card(92, 4));
  EXPECT_EQ(sent, std::vector<std::string>{"SSR:30:1,0;"});
}

TEST_F(SpecialPanelTest, DcMotorCentreSendsOnlyWhenTheBarMoves) {
  panel.PreparaForm4(Card(94, 5));
  panel.centre_dc(3);
  EXPECT_TRUE(sent.empty());
  panel.move_dc_bar(3, 40);
  panel.centre_dc(3);
  EXPECT_EQ(sent, (std::vector<std::string>{"SDC:30:4,40;", "SDC:30:4,129;"}));
  // A card of another kind: its disabled bars send nothing.
  panel.PreparaForm4(Card(93, 5));
  sent.clear();
  panel.move_dc_bar(0, 10);
  panel.move_servo_bar(0, 10);
  panel.press_relay(9);
  EXPECT_TRUE(sent.empty());
}

TEST_F(SpecialPanelTest, StepperTargetAndInitializeCheckTheirFields) {
  panel.PreparaForm4(Card(90, 3));
  panel.target[1] = "-250";
  panel.send_target(1);
  panel.target[2] = "abc";
  panel.send_target(2);
  EXPECT_EQ(panel.target[2], "0");
  EXPECT_EQ(sent, std::vector<std::string>{"SST:30:2,-250;"});

  struct Case {
    const char *hf, *spd, *max, *steps;
    const char* sent;
    const char *hf_after, *spd_after, *max_after, *steps_after;
  };
  const Case cases[] = {
      {"F", "10", "5", "400", "CST:30:3,0,10,5,400;", "F", "10", "5", "400"},
      {"H", "0", "255", "65535", "CST:30:3,1,0,255,65535;", "H", "0", "255", "65535"},
      {"F", "10", "300", "400", nullptr, "F", "10", "4", "400"},
      {"h", "10", "5", "400", nullptr, "H", "10", "5", "400"},
      {"F", "-1", "300", "400", nullptr, "F", "6", "300", "400"},  // the first failure ends it
      {"F", "1", "1", "65536", nullptr, "F", "1", "1", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.hf) + c.spd + " " + c.max + " " + c.steps);
    sent.clear();
    panel.half_full = c.hf;
    panel.speed = c.spd;
    panel.max_step = c.max;
    panel.steps_per_turn = c.steps;
    panel.initialize(2);
    EXPECT_EQ(sent, c.sent ? std::vector<std::string>{c.sent} : std::vector<std::string>{});
    EXPECT_EQ(panel.half_full, c.hf_after);
    EXPECT_EQ(panel.speed, c.spd_after);
    EXPECT_EQ(panel.max_step, c.max_after);
    EXPECT_EQ(panel.steps_per_turn, c.steps_after);
  }
}

TEST_F(SpecialPanelTest, KeysAndAnalogNotices) {
  panel.PreparaForm4(Card(91));
  panel.apply_keys("12;40;");
  EXPECT_EQ(panel.keys(), (std::deque<std::string>{" Key [12]", " Key [40]"}));
  panel.apply_analog("1,512;9,1;");
  EXPECT_EQ(panel.analog(0), "512");
  panel.not_show = true;
  panel.apply_analog("1,3;");
  EXPECT_EQ(panel.analog(0), "512");
  panel.PreparaForm4(Card(91));
  EXPECT_TRUE(panel.keys().empty());
}

// A key card linked for hours: the list keeps the newest keys only.
TEST_F(SpecialPanelTest, KeyListKeepsTheNewest) {
  panel.PreparaForm4(Card(91));
  for (size_t i = 0; i < SpecialPanel::kMaxKeys + 5; ++i) panel.apply_keys(std::to_string(i) + ";");
  ASSERT_EQ(panel.keys().size(), SpecialPanel::kMaxKeys);
  EXPECT_EQ(panel.keys().front(), " Key [5]");
  EXPECT_EQ(panel.keys().back(), " Key [" + std::to_string(SpecialPanel::kMaxKeys + 4) + "]");
  EXPECT_EQ(panel.keys_received(), SpecialPanel::kMaxKeys + 5);
}

}  // namespace
}  // namespace kovo::monitor
