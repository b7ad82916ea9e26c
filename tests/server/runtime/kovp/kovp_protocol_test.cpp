#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "kovp_protocol.h"

namespace kovo::kovp {
namespace {

std::vector<std::string> Tokens(std::string_view payload) {
  std::vector<std::string> out;
  size_t pos = 0;
  std::string_view t;
  while (NextToken(payload, pos, t)) out.emplace_back(t);
  return out;
}

TEST(KovpProtocol, TokensEndAtColonsAndTheLastColonMayBeMissing) {
  struct Case {
    std::string payload;
    std::vector<std::string> tokens;
  } cases[] = {
      {"", {}},
      {"1:2:3:", {"1", "2", "3"}},
      {"1:2:3", {"1", "2", "3"}},
      {"1::3:", {"1", "", "3"}},
      {":", {""}},
      {" 12 :x=", {" 12 ", "x="}},
  };
  for (const auto& c : cases) EXPECT_EQ(Tokens(c.payload), c.tokens) << c.payload;
}

TEST(KovpProtocol, VariableNumbersAreTrimmedIntegersFrom0To9999) {
  struct Case {
    std::string token;
    std::optional<int32_t> number;
  } cases[] = {
      {"0", 0},          {"9999", 9999},     {" 12 ", 12},      {"+7", 7},
      {"10000", {}},     {"-1", {}},         {"", {}},          {"  ", {}},
      {"1a", {}},        {"0x10", {}},       {"99999999999", {}}, {"+-3", {}},
      {"-", {}},         {"1 2", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseVarNumber(c.token), c.number) << c.token;
}

TEST(KovpProtocol, ValuesAreSigned32BitAndEmptyReadsAsZero) {
  struct Case {
    std::string text;
    std::optional<int32_t> value;
  } cases[] = {
      {"", 0},
      {" ", 0},
      {"-3", -3},
      {"2147483647", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"2147483648", {}},
      {"abc", {}},
      {"1.5", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseValue(c.text), c.value) << c.text;
}

TEST(KovpProtocol, ValueLine) {
  EXPECT_EQ(ValueLine(5, -12), "Qor.Resp:5=-12:");
  EXPECT_EQ(ValueLine(0, INT32_MIN), "Qor.Resp:0=-2147483648:");
}


TEST(KovpProtocol, LineReaderSplitsAtLineFeedsAndStopsAtTheLengthCap) {
  const std::string cap(kMaxLineLength, 'x');
  struct Case {
    const char* name;
    std::string input;
    std::vector<std::string> lines;
    bool overlong;
  } cases[] = {
      {"line ends", "a\r\nb\n\r\n\nc", {"a", "b", "", ""}, false},
      {"a CR alone stays", "a\rb\n", {"a\rb"}, false},
      {"longest line", cap + "\r\n", {cap}, false},
      {"longest line, unfinished", cap + "\r", {}, false},
      {"one byte too long", cap + "y\n", {}, true},
      {"too long and unfinished", cap + "yz", {}, true},
      {"lines before a long one", "a\n" + cap + "yy", {"a"}, true},
  };
  for (const auto& c : cases) {
    // Whole, and a byte at a time: the same lines.
    for (size_t step : {c.input.size(), size_t(1)}) {
      LineReader reader;
      std::vector<std::string> got;
      for (size_t pos = 0; pos < c.input.size(); pos += step) {
        reader.Append(std::string_view(c.input).substr(pos, step));
        std::string_view line;
        while (reader.Next(line)) got.emplace_back(line);
      }
      EXPECT_EQ(got, c.lines) << c.name << " step " << step;
      EXPECT_EQ(reader.overlong(), c.overlong) << c.name << " step " << step;
    }
  }
}

}  // namespace
}  // namespace kovo::kovp
