#include "text_cipher.h"

#include <array>
#include <cstdint>

namespace kovo {
namespace {

// The cipher state of one text; every call starts a fresh one, so calls on different
// threads do not disturb each other.
class Pc1Cipher {
 public:
  explicit Pc1Cipher(std::string_view key) { Pc1SetKey(key); }

  std::string Pc1EncryptLetters(std::string_view plain) {
    std::string letters;
    letters.reserve(plain.size() * 2);
    for (const char ch : plain) {
      const uint8_t p = static_cast<uint8_t>(ch);
      Pc1Assemble();
      MixIntoKey(p);
      const uint8_t c = static_cast<uint8_t>(p ^ (k_ >> 8) ^ (k_ & 0xFF));
      letters += static_cast<char>('a' + (c >> 4));
      letters += static_cast<char>('a' + (c & 15));
    }
    return letters;
  }

  std::string Pc1DecryptLetters(std::string_view letters) {
    std::string plain;
    plain.reserve(letters.size() / 2);
    for (size_t i = 0; i + 1 < letters.size(); i += 2) {
      const unsigned hi = static_cast<uint8_t>(letters[i]) - unsigned{'a'};
      const unsigned lo = static_cast<uint8_t>(letters[i + 1]) - unsigned{'a'};
      uint8_t c = static_cast<uint8_t>(16 * hi + lo);
      Pc1Assemble();
      c = static_cast<uint8_t>(c ^ (k_ >> 8) ^ (k_ & 0xFF));
      MixIntoKey(c);
      plain += static_cast<char>(c);
    }
    return plain;
  }

 private:
  void Pc1SetKey(std::string_view key) {
    b_.fill(0);
    for (size_t i = 0; i < key.size() && i < b_.size() && key[i] != '\0'; ++i)
      b_[i] = static_cast<uint8_t>(key[i]);
  }

  // Every product is taken modulo 2^16 in unsigned arithmetic: the promotion of
  // uint16_t to int would overflow.
  static uint16_t Mul(unsigned a, unsigned b) { return static_cast<uint16_t>((a * b) & 0xFFFF); }

  void Pc1CodeStep() {
    const uint16_t w = w_[i_];
    x_ = static_cast<uint16_t>(s_ + Mul(0x4E35, unsigned{x_} + i_) + Mul(0x015A, w));
    s_ = Mul(0x015A, w);
    w_[i_] = static_cast<uint16_t>(Mul(0x4E35, w) + 1);
    r_ = static_cast<uint16_t>(w_[i_] ^ x_);
    ++i_;
  }

  void Pc1Assemble() {
    w_[0] = static_cast<uint16_t>(b_[0] * 256 + b_[1]);
    Pc1CodeStep();
    k_ = r_;
    for (unsigned j = 1; j <= 7; ++j) {
      w_[j] = static_cast<uint16_t>((b_[2 * j] * 256 + b_[2 * j + 1]) ^ w_[j - 1]);
      Pc1CodeStep();
      k_ ^= r_;
    }
    i_ = 0;
  }

  // The plain byte, never the enciphered one, goes back into the key.
  void MixIntoKey(uint8_t p) {
    for (uint8_t& b : b_) b ^= p;
  }

  std::array<uint8_t, 16> b_{};
  std::array<uint16_t, 8> w_{};
  uint16_t x_ = 0, s_ = 0, k_ = 0, r_ = 0;
  uint16_t i_ = 0;
};

}  // namespace

std::string EncryptText(std::string_view key, std::string_view plain) {
  return Pc1Cipher(key).Pc1EncryptLetters(plain);
}

std::string DecryptText(std::string_view key, std::string_view letters) {
  return Pc1Cipher(key).Pc1DecryptLetters(letters);
}

}  // namespace kovo
