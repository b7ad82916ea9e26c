#pragma once
// Reading the monitor's side of device-link texts: numbers ended by ",", ";" or ":",
// pair lists, and the integer fields that the windows check before sending.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kovo::monitor {

// Walks a message from left to right. A number runs up to its delimiter ("," ";" or
// ":"), or to the end of the text when there is none, and the delimiter goes with it.
class FieldReader {
 public:
  explicit FieldReader(std::string_view text) : rest_(text) {}
  bool done() const { return rest_.empty(); }
  // Leading blanks and a minus sign are accepted; anything else that is not a 32-bit
  // decimal integer gives nothing (the rest of the message is then not read).
  std::optional<int32_t> number();

 private:
  std::string_view rest_;
};

struct Pair {
  int32_t a = 0;
  int32_t b = 0;
  bool operator==(const Pair&) const = default;
};

// Pairs «<a>,<b>;» until the text is used up. Stops at the first number that cannot be
// read; the pairs before it are kept.
std::vector<Pair> ReadPairs(FieldReader& reader);

// A notice «<prefix><dev>:<body>»: the device number and the body after its ":".
struct Notice {
  int32_t device = 0;
  std::string_view body;
};
std::optional<Notice> ReadNotice(std::string_view text, size_t prefix_length);

// An entry field as an integer: optional blanks around it and an optional sign.
std::optional<int32_t> ReadFieldInteger(std::string_view text);

}  // namespace kovo::monitor
