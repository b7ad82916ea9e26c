// The I/O map's cells, its notices and the messages its controls send.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "card_info.h"
#include "io_map.h"

namespace kovo::monitor {
namespace {

tdev Card(int32_t type, int32_t inputs, int32_t outputs, int32_t first_output, int32_t digits,
          int32_t ncards = 1) {
  tdev d;
  d.device = 12;
  d.type = type;
  d.n_diginputs = inputs;
  d.n_digoutputs = outputs;
  d.n_digoutini = first_output;
  d.n_digits = digits;
  d.ncards = ncards;
  return d;
}

class IoMapTest : public ::testing::Test {
 protected:
  IoMap map;
  std::vector<std::string> sent;
  void SetUp() override { map.set_send([this](const std::string& t) { sent.push_back(t); }); }

  std::string colours(bool output, int from, int to) {
    std::string s;
    for (int i = from; i < to; ++i) {
      const CellColour c = output ? map.output(i) : map.input(i);
      s += c == CellColour::Grey ? 'g' : c == CellColour::White ? 'w' : c == CellColour::Green ? 'G' : 'm';
    }
    return s;
  }
};

TEST_F(IoMapTest, BoardCardHasReservedCellsAndAllOnSendsItsOutputs) {
  map.PreparaForm3(Card(4, 72, 45, 11, 0));
  EXPECT_EQ(colours(false, 0, 72), std::string(72, 'w'));
  EXPECT_EQ(colours(false, 72, 288), std::string(216, 'g'));
  EXPECT_EQ(colours(true, 0, 11), std::string(11, 'm'));
  EXPECT_EQ(colours(true, 11, 56), std::string(45, 'w'));
  EXPECT_EQ(colours(true, 56, 64), std::string(8, 'm'));
  EXPECT_EQ(colours(true, 64, 256), std::string(192, 'g'));
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(map.analog_caption_black(i));
  EXPECT_FALSE(map.analog_caption_black(4));

  map.all_on();
  std::string expected = "SD:12:";
  for (int n = 11; n <= 55; ++n) expected += std::to_string(n) + ",1;";
  EXPECT_EQ(sent, std::vector<std::string>{expected});  // no digits: no "DDP:"
}

TEST_F(IoMapTest, GlowbankCellsShowTheOutputOneBelowTheirPlace) {
  map.PreparaForm3(Card(6, 0, 64, 0, 0));
  // Cell 0 shows no output of the card; output 63 lives in cell 64.
  EXPECT_EQ(map.output_number(0), 0);
  EXPECT_EQ(map.output(0), CellColour::Grey);
  EXPECT_EQ(map.output_number(64), 63);
  EXPECT_EQ(map.output(64), CellColour::White);
  EXPECT_EQ(map.output_number(6), 5);
  map.press_output(6);
  EXPECT_EQ(sent, std::vector<std::string>{"SD:12:5,1;"});
  EXPECT_EQ(map.output(6), CellColour::White);  // only the server's notice changes it
  map.apply_outputs("5,1;");
  EXPECT_EQ(map.output(6), CellColour::Green);
  map.press_output(6);
  EXPECT_EQ(sent.back(), "SD:12:5,0;");
  map.apply_outputs("255,1;");  // would be cell 256: no such cell

  sent.clear();
  map.all_off();
  std::string expected = "SD:12:";
  for (int n = 0; n <= 63; ++n) expected += std::to_string(n) + ",0;";
  EXPECT_EQ(sent, std::vector<std::string>{expected});
}

TEST_F(IoMapTest, GreyAndReservedCellsNeitherSendNorChange) {
  map.PreparaForm3(Card(4, 72, 45, 11, 0));
  map.press_output(3);    // reserved
  map.press_output(100);  // not available
  EXPECT_TRUE(sent.empty());
  map.apply_outputs("3,1;100,1;20,1;");
  EXPECT_EQ(map.output(3), CellColour::Maroon);
  EXPECT_EQ(map.output(100), CellColour::Grey);
  EXPECT_EQ(map.output(20), CellColour::Green);
  // Inputs change whatever their colour.
  map.apply_inputs("200,1;0,1;-1,1;288,1;");
  EXPECT_EQ(map.input(200), CellColour::Green);
  EXPECT_EQ(map.input(0), CellColour::Green);
  map.apply_inputs("200,0;");
  EXPECT_EQ(map.input(200), CellColour::White);
}

TEST_F(IoMapTest, CountsPastTheGridAreClampedToIt) {
  for (const tdev& d : {Card(4, 2147483647, 2147483647, -5, 2147483647, 2147483647),
                        Card(4, -3, -3, 2147483647, -1, -7),
                        Card(11, 100, 2147483647, 200, 0, 1000000),
                        Card(6, 5000, -2147483647 - 1, 5, 0, 3)}) {
    map.PreparaForm3(d);
    map.all_on();
    map.all_off();
    EXPECT_LE(map.digits(), IoMap::kMaxDigits);
  }
  map.PreparaForm3(Card(4, 2147483647, 2147483647, 0, 0, 2147483647));
  EXPECT_EQ(colours(false, 0, 288), std::string(288, 'w'));
  EXPECT_EQ(colours(true, 11, 56), std::string(45, 'w'));
  EXPECT_EQ(colours(true, 256 - 8, 256), std::string(8, 'm'));
}

TEST_F(IoMapTest, DigitEditorsCheckTheirFields) {
  struct Case {
    int digits;
    const char *position, *value;
    const char* sent;  // nullptr: nothing sent
    const char *position_after, *value_after;
  };
  const Case cases[] = {
      {4, "4", "1", nullptr, "0", "1"},
      {4, "3", "15", "DDP:12:3,15;", "3", "15"},
      {4, "1", "16", nullptr, "1", "0"},
      {4, "x", "-1", nullptr, "0", "0"},
      {0, "0", "1", nullptr, "0", "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.position) + " " + c.value);
    map.PreparaForm3(Card(11, 8, 8, 0, c.digits));
    sent.clear();
    map.digit_position = c.position;
    map.digit_value = c.value;
    map.send_digit();
    EXPECT_EQ(sent, c.sent ? std::vector<std::string>{c.sent} : std::vector<std::string>{});
    EXPECT_EQ(map.digit_position, c.position_after);
    EXPECT_EQ(map.digit_value, c.value_after);
  }
}

TEST_F(IoMapTest, NumberEditorChecksPositionAndLength) {
  struct Case {
    int digits;
    const char *position, *number;
    const char* sent;
    const char *position_after, *number_after;
  };
  const Case cases[] = {
      {6, "2", "12345", nullptr, "0", "12345"},
      {6, "1", "12345", "DDN:12:1,12345;", "1", "12345"},
      {6, "0", "1000000", nullptr, "0", "0"},
      {6, "6", "1", nullptr, "0", "1"},
      {0, "0", "1", nullptr, "0", "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.position) + " " + c.number);
    map.PreparaForm3(Card(11, 8, 8, 0, c.digits));
    sent.clear();
    map.number_position = c.position;
    map.number_value = c.number;
    map.send_number();
    EXPECT_EQ(sent, c.sent ? std::vector<std::string>{c.sent} : std::vector<std::string>{});
    EXPECT_EQ(map.number_position, c.position_after);
    EXPECT_EQ(map.number_value, c.number_after);
  }
}

TEST_F(IoMapTest, AllOnAndOffLightEveryDigit) {
  map.PreparaForm3(Card(11, 8, 2, 3, 3));
  EXPECT_EQ(map.digits_range(), "(0-2)");
  map.all_on();
  map.all_off();
  EXPECT_EQ(sent, (std::vector<std::string>{"SD:12:3,1;4,1;", "DDP:12:0,8;1,8;2,8;",
                                            "SD:12:3,0;4,0;", "DDP:12:0,10;1,10;2,10;"}));
}

TEST_F(IoMapTest, AnalogFieldsFollowNoticesUnlessNotShow) {
  map.PreparaForm3(Card(11, 8, 8, 0, 0));
  map.apply_analog("1,100;8,-3;9,5;0,7;");
  EXPECT_EQ(map.analog(0), "100");
  EXPECT_EQ(map.analog(7), "-3");
  map.not_show = true;
  map.apply_analog("1,200;");
  EXPECT_EQ(map.analog(0), "100");
}

TEST(CardInfoTest, ReadsThirteenNumbers) {
  const auto d = ReadDeviceInfo("12:4:72:45:11:4:1:2:3:8:5:6:2:");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->device, 12);
  EXPECT_EQ(d->n_digoutini, 11);
  EXPECT_EQ(d->n_relays, 6);
  EXPECT_EQ(d->ncards, 2);
  EXPECT_FALSE(ReadDeviceInfo("12:4:72:45:11:4:1:2:3:8:5:6:"));
  EXPECT_FALSE(ReadDeviceInfo("12:4:72:45:11:4:1:2:3:8:5:6:9999999999:"));
  EXPECT_TRUE(ReadDeviceInfo(" 12: -4:72:45:11:4:1:2:3:8:5:6:2"));
}

}  // namespace
}  // namespace kovo::monitor
