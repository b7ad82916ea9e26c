#include "can_fields.h"

#include <charconv>
#include <vector>

#include "host_lookup.h"

namespace kovo {

std::string TrimText(const std::string& text) {
  const char* blanks = " \t\r\n";
  const size_t a = text.find_first_not_of(blanks);
  if (a == std::string::npos) return std::string();
  const size_t b = text.find_last_not_of(blanks);
  return text.substr(a, b - a + 1);
}

std::optional<int64_t> ParseWholeNumber(const std::string& text) {
  if (text.empty()) return std::nullopt;
  size_t start = (text[0] == '+' || text[0] == '-') ? 1 : 0;
  if (start == text.size()) return std::nullopt;
  for (size_t i = start; i < text.size(); ++i)
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
  int64_t v = 0;
  const char* first = text.data() + (text[0] == '+' ? 1 : 0);
  const auto r = std::from_chars(first, text.data() + text.size(), v);
  if (r.ec != std::errc() || v < INT32_MIN || v > INT32_MAX) return std::nullopt;
  return v;
}

FieldCheck CheckIntField(const std::string& label, const std::string& text, int64_t low,
                         int64_t high) {
  const std::string t = TrimText(text);
  const auto v = ParseWholeNumber(t);
  if (v && *v >= low && *v <= high) return {v, {}};
  return {std::nullopt, label + ": \"" + t + "\" is not valid (" + std::to_string(low) + ".." +
                            std::to_string(high) + ")"};
}

AddressCheck CheckControllerAddress(const std::string& host) {
  const std::vector<std::string> found = Ipv4AddressesOf(host);
  if (!found.empty()) return {found.front(), {}};
  return {std::string(), "Controller address \"" + host + "\" not found"};
}

}  // namespace kovo
