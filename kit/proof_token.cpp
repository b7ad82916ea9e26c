#include "proof_token.h"

#include <random>
#include <string_view>

namespace kovo {

std::string NewProofToken() {
  static constexpr std::string_view kChars =
      "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  std::random_device system;  // the kernel's generator, not a seeded sequence
  std::uniform_int_distribution<size_t> pick(0, kChars.size() - 1);
  std::string token(kProofTokenLength, '0');
  for (char& c : token) c = kChars[pick(system)];
  return token;
}

}  // namespace kovo
