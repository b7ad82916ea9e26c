#include "win1252.h"

#include <gtest/gtest.h>

#include <string>

namespace kovo {
namespace {

TEST(Win1252, EveryByteSurvivesARoundTrip) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  const std::string utf8 = AnsiToUtf8(all);
  EXPECT_TRUE(IsValidUtf8(utf8));
  EXPECT_EQ(Utf8ToAnsi(utf8), all);
}

TEST(Win1252, KnownCharacters) {
  struct Case {
    std::string ansi;
    std::string utf8;
  } cases[] = {
      {"abc", "abc"},
      {"\x80", "\u20AC"},          // euro sign
      {"\x9F", "\u0178"},          // Y with diaeresis
      {"\x8A", "\u0160"},          // S with caron
      {"\x92", "\u2019"},          // right single quotation mark
      {"\xA0", "\u00A0"},          // no-break space
      {"\xE9t\xE9", "\u00E9t\u00E9"},
      {"\xFF", "\u00FF"},
      {"\x81", "\u0081"},          // undefined in the code page: kept as its control
      {std::string(1, '\0'), std::string(1, '\0')},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AnsiToUtf8(c.ansi), c.utf8);
    EXPECT_EQ(Utf8ToAnsi(c.utf8), c.ansi);
  }
}

TEST(Win1252, UnmappableAndInvalidBecomeQuestionMarks) {
  struct Case {
    std::string utf8;
    std::string ansi;
  } cases[] = {
      {"\u4E2D", "?"},                   // no byte in the code page
      {"a\U0001F600b", "a?b"},           // four-byte character, one "?"
      {"\u0080", "?"},                   // C1 control that the code page maps elsewhere
      {"\xC3", "?"},                     // truncated sequence at the end
      {"\xC3(", "?("},                   // lead byte without continuation
      {"\xC0\xAF", "??"},                // overlong slash
      {"\xED\xA0\x80", "???"},           // surrogate
      {"\xF4\x90\x80\x80", "????"},      // above U+10FFFF
      {"\x80x", "?x"},                   // stray continuation byte
  };
  for (const Case& c : cases) EXPECT_EQ(Utf8ToAnsi(c.utf8), c.ansi) << c.ansi;
}

TEST(Win1252, MixedTextKeepsUtf8AndReadsOtherBytesInTheCodePage) {
  struct Case {
    std::string mixed;
    std::string utf8;
  } cases[] = {
      {"plain", "plain"},
      {"caf\u00E9/\u4E2D.txt", "caf\u00E9/\u4E2D.txt"},              // all UTF-8: unchanged
      {"L\xEDnea 3: /home/\u00F1u/a.txt", "L\u00EDnea 3: /home/\u00F1u/a.txt"},  // both in a line
      {"\x80\U0001F600\x92", "\u20AC\U0001F600\u2019"},
      {"\xC3(", "\u00C3("},                                          // lead byte alone
      {"\xC3", "\u00C3"},                                            // cut at the end
      {"\xC0\xAF", "\u00C0\u00AF"},                                  // overlong
      {"\xED\xA0\x80", "\u00ED\u00A0\u20AC"},                        // surrogate
      {"\x81\x8D", "\u0081\u008D"},                                  // undefined bytes
  };
  for (const Case& c : cases) {
    const std::string out = MixedToUtf8(c.mixed);
    EXPECT_EQ(out, c.utf8) << c.mixed;
    EXPECT_TRUE(IsValidUtf8(out)) << c.mixed;
  }
}

TEST(Win1252, Utf8Validity) {
  struct Case {
    std::string text;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain ASCII", true},
      {"\xEF\xBB\xBF" "BOM", true},
      {"caf\xC3\xA9", true},
      {"\xE2\x82\xAC", true},
      {"\xF0\x9F\x98\x80", true},
      {"\xF4\x8F\xBF\xBF", true},      // U+10FFFF
      {"caf\xE9", false},              // an 8-bit text
      {"\xE2\x82", false},
      {"\xC1\xBF", false},             // overlong
      {"\xE0\x80\xAF", false},         // overlong
      {"\xED\xBF\xBF", false},         // surrogate
      {"\xF5\x80\x80\x80", false},
      {"\xFF", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsValidUtf8(c.text), c.valid) << c.text;
}

}  // namespace
}  // namespace kovo
