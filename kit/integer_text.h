#pragma once
// Integer texts as settings, scripts and script files write them: an optional sign, then
// decimal digits, or hexadecimal digits after one of the prefixes the caller accepts.
// Each caller applies its own range rule to the result.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>

namespace kovo {

struct IntegerText {
  bool negative = false;
  bool hexadecimal = false;
  uint64_t magnitude = 0;  // at most 0xFFFFFFFF
};

// Nothing for an empty text, a stray character or a magnitude above 32 bits.
inline std::optional<IntegerText> ReadIntegerText(std::string_view t,
                                                  std::initializer_list<std::string_view>
                                                      hex_prefixes) {
  IntegerText r;
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
    r.negative = t[0] == '-';
    t.remove_prefix(1);
  }
  for (std::string_view p : hex_prefixes) {
    if (t.starts_with(p)) {
      r.hexadecimal = true;
      t.remove_prefix(p.size());
      break;
    }
  }
  if (t.empty()) return std::nullopt;
  const uint64_t base = r.hexadecimal ? 16 : 10;
  for (char c : t) {
    uint64_t d;
    if (c >= '0' && c <= '9') d = uint64_t(c - '0');
    else if (r.hexadecimal && c >= 'A' && c <= 'F') d = uint64_t(c - 'A' + 10);
    else if (r.hexadecimal && c >= 'a' && c <= 'f') d = uint64_t(c - 'a' + 10);
    else return std::nullopt;
    r.magnitude = r.magnitude * base + d;
    if (r.magnitude > 0xFFFFFFFFull) return std::nullopt;
  }
  return r;
}

}  // namespace kovo
