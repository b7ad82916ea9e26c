#include "device_link_text.h"

#include "integer_text.h"

namespace kovo::monitor {

namespace {

std::optional<int32_t> ToInt32(std::string_view t) {
  const auto r = ReadIntegerText(t, {});
  if (!r) return std::nullopt;
  const int64_t v = r->negative ? -int64_t(r->magnitude) : int64_t(r->magnitude);
  if (v < INT32_MIN || v > INT32_MAX) return std::nullopt;
  return int32_t(v);
}

}  // namespace

std::optional<int32_t> FieldReader::number() {
  const size_t end = rest_.find_first_of(",;:");
  std::string_view field = rest_.substr(0, end);
  rest_.remove_prefix(end == std::string_view::npos ? rest_.size() : end + 1);
  while (!field.empty() && field.front() == ' ') field.remove_prefix(1);
  return ToInt32(field);
}

std::vector<Pair> ReadPairs(FieldReader& reader) {
  std::vector<Pair> pairs;
  while (!reader.done()) {
    const auto a = reader.number();
    if (!a) break;
    const auto b = reader.number();
    if (!b) break;
    pairs.push_back({*a, *b});
  }
  return pairs;
}

std::optional<Notice> ReadNotice(std::string_view text, size_t prefix_length) {
  if (text.size() < prefix_length) return std::nullopt;
  text.remove_prefix(prefix_length);
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  FieldReader dev(text.substr(0, colon));
  const auto device = dev.number();
  if (!device) return std::nullopt;
  return Notice{*device, text.substr(colon + 1)};
}

std::optional<int32_t> ReadFieldInteger(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return ToInt32(text);
}

}  // namespace kovo::monitor
