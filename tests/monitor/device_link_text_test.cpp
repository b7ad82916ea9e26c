// Reading device-link numbers, pair lists and notices as the monitor receives them.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "device_link_text.h"

namespace kovo::monitor {
namespace {

TEST(DeviceLinkText, PairListsStopAtTheFirstBadNumber) {
  struct Case {
    const char* text;
    std::vector<Pair> pairs;
  };
  const Case cases[] = {
      {"3,1;4,0;", {{3, 1}, {4, 0}}},
      {" 3, -1;4,0", {{3, -1}, {4, 0}}},  // blanks, minus, no last delimiter
      {"3,1;x,0;5,1;", {{3, 1}}},
      {"3,1;4", {{3, 1}}},
      {"3,1;4,2147483648;", {{3, 1}}},
      {"", {}},
      {"1,2:3,4;", {{1, 2}, {3, 4}}},
  };
  for (const Case& c : cases) {
    FieldReader r(c.text);
    EXPECT_EQ(ReadPairs(r), c.pairs) << c.text;
  }
}

TEST(DeviceLinkText, NoticeNamesItsDeviceBeforeTheFirstColon) {
  const auto n = ReadNotice("ED:5:3,1;", 3);
  ASSERT_TRUE(n);
  EXPECT_EQ(n->device, 5);
  EXPECT_EQ(n->body, "3,1;");
  EXPECT_FALSE(ReadNotice("ED:5", 3));
  EXPECT_FALSE(ReadNotice("ED:x:3,1;", 3));
  EXPECT_FALSE(ReadNotice("ED", 3));
}

TEST(DeviceLinkText, FieldIntegers) {
  EXPECT_EQ(ReadFieldInteger(" 12 "), 12);
  EXPECT_EQ(ReadFieldInteger("-7"), -7);
  EXPECT_EQ(ReadFieldInteger(""), std::nullopt);
  EXPECT_EQ(ReadFieldInteger("1 2"), std::nullopt);
  EXPECT_EQ(ReadFieldInteger("$10"), std::nullopt);
  EXPECT_EQ(ReadFieldInteger("99999999999"), std::nullopt);
}

}  // namespace
}  // namespace kovo::monitor
