// The datagram reader: keywords in their order of testing, number texts, pair lists and
// the datagrams that do not read whole.
#include "device_link_protocol.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kovo::devlink {
namespace {

TEST(LinkNumber, ReadsIntegerTexts) {
  const struct {
    const char* text;
    std::optional<int32_t> value;
  } cases[] = {
      {"12", 12},          {"  12", 12},        {"-5", -5},        {" -2147483648", INT32_MIN},
      {"2147483647", INT32_MAX}, {"2147483648", std::nullopt}, {"-2147483649", std::nullopt},
      {"99999999999999999999", std::nullopt},  {"", std::nullopt}, {" ", std::nullopt},
      {"-", std::nullopt}, {"+1", std::nullopt}, {"12 ", std::nullopt}, {"1a", std::nullopt},
      {"- 1", std::nullopt}, {"$10", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseLinkNumber(c.text), c.value) << c.text;
}

TEST(LinkMessage, KeywordsAndTheirFields) {
  auto m = ParseMessage("SD:5:3,1;4,0;");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->keyword, Keyword::SD);
  EXPECT_EQ(m->dev, 5);
  EXPECT_EQ(m->pairs, (std::vector<std::array<int32_t, 2>>{{3, 1}, {4, 0}}));

  m = ParseMessage("CST:9:2,1,6,4,200;1,0,0,0,0");
  ASSERT_TRUE(m);
  ASSERT_EQ(m->groups.size(), 2u);
  EXPECT_EQ(m->groups[0].motor, 2);
  EXPECT_EQ(m->groups[0].speed, 6);
  EXPECT_EQ(m->groups[0].max_step, 4);
  EXPECT_EQ(m->groups[0].steps_rev, 200);

  m = ParseMessage("PING hello:");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->rest, " hello:");

  m = ParseMessage("DEVICES:IDX = 3 - CanBusTZ19 - Device = 5012");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->keyword, Keyword::DEVICES);
  EXPECT_EQ(m->dev, 5012);

  m = ParseMessage("DEVICE_INFO:12:19:24:16:0:0:0:0:0:0:0:0:1:");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->dev, 12);
  EXPECT_EQ(m->type, 19);

  // "SDC:" is not "SD:", and "PONG" is tested before "PING".
  EXPECT_EQ(ParseMessage("SDC:1:1,5;")->keyword, Keyword::SDC);
  EXPECT_EQ(ParseMessage("PONG-9:")->dev, -9);
  EXPECT_EQ(ParseMessage("VIRTUALKOVO")->keyword, Keyword::VIRTUALKOVO);
  EXPECT_EQ(ParseMessage("STOPDEVICE 12:")->dev, 12);
  EXPECT_EQ(ParseMessage("STOPDEVICE 12")->dev, 12);
  EXPECT_EQ(ParseMessage("SD:5:")->pairs.size(), 0u);
}

TEST(LinkMessage, ACardsPingIsToldFromAMonitorsQuestion) {
  // A card number and ':' make a subscription's ping; a monitor's token has no ':'.
  const struct {
    const char* text;
    bool card_ping;
    int32_t card;
    const char* token;
  } cases[] = {
      {"PING5012:Ab3xxxxxxxxxxxxx", true, 5012, "Ab3xxxxxxxxxxxxx"},
      {"PING-9:tok", true, -9, "tok"},
      {"PING 7:", true, 7, ""},
      {"PING12Ab3xxxxxxxxxxx", false, 0, ""},
      {"PING7", false, 0, ""},
      {"PING", false, 0, ""},
      {"PING hello:", false, 0, ""},
      {"PING1x:tok", false, 0, ""},
  };
  for (const auto& c : cases) {
    const auto m = ParseMessage(c.text);
    ASSERT_TRUE(m) << c.text;
    EXPECT_EQ(m->keyword, Keyword::PING) << c.text;
    EXPECT_EQ(m->card_ping, c.card_ping) << c.text;
    EXPECT_EQ(m->dev, c.card) << c.text;
    EXPECT_EQ(m->token, c.token) << c.text;
  }
  // The emulated card's line of a card list is a keyword of its own.
  EXPECT_EQ(ParseMessage("DEVICE:IDX = 0 - Gantry Shadow - Device = $000")->keyword,
            Keyword::DEVICE);
}

TEST(LinkMessage, DatagramsThatDoNotReadWholeAreIgnored) {
  for (const char* text :
       {"", "sd:5:1,1;", "SD:", "SD::1,1;", "SD:5:1;", "SD:5:1,1;;", "SD:5:1,1;2", "SD:5:1,x;",
        "CST:9:1,1,1,1;", "PONG:", "PONG", "LINKDEVICE", "LINKDEVICE 1 2", "DEVICES:no number",
        "DEVICES:IDX = * - X - Device = ", "DEVICE_INFO:12", "DEVICE_INFO:12:x:", "INFO ",
        "RELOADX", "STOPDEVICE :", "EA:1:1,99999999999;", "CDEVICE"})
    EXPECT_FALSE(ParseMessage(text)) << '"' << text << '"';
}

}  // namespace
}  // namespace kovo::devlink
