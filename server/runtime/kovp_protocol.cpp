#include "kovp_protocol.h"

#include <charconv>

namespace kovo::kovp {

bool NextToken(std::string_view payload, size_t& pos, std::string_view& token) {
  if (pos >= payload.size()) return false;
  const size_t colon = payload.find(':', pos);
  if (colon == std::string_view::npos) {
    token = payload.substr(pos);
    pos = payload.size();
  } else {
    token = payload.substr(pos, colon - pos);
    pos = colon + 1;
  }
  return true;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
  return text;
}

std::optional<int32_t> ParseInt32(std::string_view text) {
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  int32_t n = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), n);
  if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return std::nullopt;
  return n;
}

std::optional<int32_t> ParseVarNumber(std::string_view token) {
  const auto n = ParseInt32(Trim(token));
  if (!n || *n < 0 || *n > 9999) return std::nullopt;
  return n;
}

std::optional<int32_t> ParseValue(std::string_view text) {
  text = Trim(text);
  if (text.empty()) return 0;
  return ParseInt32(text);
}

std::string ValueLine(int32_t number, int32_t value) {
  char buf[32];
  std::string s(kResp);
  auto r = std::to_chars(buf, buf + sizeof buf, number);
  s.append(buf, r.ptr);
  s += '=';
  r = std::to_chars(buf, buf + sizeof buf, value);
  s.append(buf, r.ptr);
  s += ':';
  return s;
}

}  // namespace kovo::kovp
