#include "text_cipher.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace kovo {
namespace {

// Worked out from the cipher's definition, independently of this implementation.
TEST(TextCipher, KnownVectors) {
  struct Case {
    std::string key;
    std::string plain;
    std::string letters;
  } cases[] = {
      {"", std::string(1, '\0'), "ge"},
      {"", "A", "cf"},
      {"kovo", "Hello", "ijccpniifp"},
      {"0123456789ABCDEFXYZ", "PANEL 1", "ldlndfebcogiji"},
      {"k", std::string("\xE9\xFF\x00x", 4), "lnikhmkm"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EncryptText(c.key, c.plain), c.letters) << c.key;
    EXPECT_EQ(DecryptText(c.key, c.letters), c.plain) << c.key;
  }
}

TEST(TextCipher, RoundTripsAnyTextWithAnyKey) {
  std::mt19937 rng(1234);
  std::uniform_int_distribution<int> byte(0, 255);
  const auto random_text = [&](size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += static_cast<char>(byte(rng));
    return s;
  };
  for (size_t len = 0; len <= 300; ++len) {
    const std::string key = random_text(len % 24);
    const std::string plain = random_text(len);
    const std::string letters = EncryptText(key, plain);
    ASSERT_EQ(letters.size(), 2 * plain.size());
    for (const char ch : letters) ASSERT_TRUE(ch >= 'a' && ch <= 'p') << letters;
    ASSERT_EQ(DecryptText(key, letters), plain) << "length " << len;
  }
}

TEST(TextCipher, KeyIsItsFirstSixteenBytesUpToAZero) {
  const std::string plain = "VAR 0001 Altimeter";
  const std::string base = EncryptText("ABCDEFGHIJKLMNOP", plain);
  EXPECT_EQ(EncryptText("ABCDEFGHIJKLMNOPQRS", plain), base);
  EXPECT_NE(EncryptText("ABCDEFGHIJKLMNOQ", plain), base);
  // A short key is padded with zero bytes; a zero byte ends the key.
  EXPECT_EQ(EncryptText("AB", plain), EncryptText(std::string("AB\0CD", 5), plain));
  EXPECT_EQ(EncryptText("", plain), EncryptText(std::string(16, '\0'), plain));
  EXPECT_NE(EncryptText("", plain), EncryptText("AB", plain));
}

TEST(TextCipher, NoStateSurvivesACall) {
  const std::string first = EncryptText("key", "same text");
  EncryptText("other key", "something in between");
  EXPECT_EQ(EncryptText("key", "same text"), first);
}

TEST(TextCipher, ShortAndOddLetterTexts) {
  const std::string letters = EncryptText("key", "abc");
  EXPECT_EQ(DecryptText("key", letters + "p"), "abc");
  EXPECT_EQ(DecryptText("key", ""), "");
  EXPECT_EQ(DecryptText("key", "g"), "");
  EXPECT_EQ(EncryptText("key", ""), "");
}

TEST(TextCipher, LettersOutsideTheAlphabetDecipherWithoutError) {
  // Never written by the cipher; reading them must just not misbehave.
  const std::string plain = DecryptText("key", std::string("zz{~!A\xFF\x00", 8));
  EXPECT_EQ(plain.size(), 4u);
}

TEST(TextCipher, EarlierBytesChangeLaterOnes) {
  // The plain text feeds back into the key: a text deciphers only as a whole.
  const std::string a = EncryptText("key", "Xsame");
  const std::string b = EncryptText("key", "Ysame");
  EXPECT_NE(a.substr(2), b.substr(2));
}

}  // namespace
}  // namespace kovo
