#include "device_link_protocol.h"

namespace kovo::devlink {

namespace {

// Reads one number up to `delimiter` (consumed) or to the end of the text.
std::optional<int32_t> take_number(std::string_view& text, char delimiter) {
  const size_t at = text.find(delimiter);
  const std::string_view field = text.substr(0, at);
  text = at == std::string_view::npos ? std::string_view() : text.substr(at + 1);
  return ParseLinkNumber(field);
}

// "<dev>:" then pairs "<a>,<b>;" until the text is used up.
bool read_pairs(std::string_view text, Message& m) {
  const auto dev = take_number(text, ':');
  if (!dev) return false;
  m.dev = *dev;
  while (!text.empty()) {
    const auto a = take_number(text, ',');
    if (!a) return false;
    const auto b = take_number(text, ';');
    if (!b) return false;
    m.pairs.push_back({*a, *b});
  }
  return true;
}

bool read_groups(std::string_view text, Message& m) {
  const auto dev = take_number(text, ':');
  if (!dev) return false;
  m.dev = *dev;
  while (!text.empty()) {
    std::optional<int32_t> f[5];
    for (int i = 0; i < 5; ++i) {
      f[i] = take_number(text, i < 4 ? ',' : ';');
      if (!f[i]) return false;
    }
    m.groups.push_back({*f[0], *f[1], *f[2], *f[3], *f[4]});
  }
  return true;
}

struct PrefixRule {
  std::string_view word;
  Keyword keyword;
  bool whole;  // the whole text must equal the word
};

// The order of testing: a text is taken by the first rule whose word it starts with.
constexpr PrefixRule kRules[] = {
    {"EA:", Keyword::EA, false},
    {"PONG", Keyword::PONG, false},
    {"PING", Keyword::PING, false},
    {"VIRTUALKOVO", Keyword::VIRTUALKOVO, false},
    {"SD:", Keyword::SD, false},
    {"ED:", Keyword::ED, false},
    {"DDP:", Keyword::DDP, false},
    {"DDN:", Keyword::DDN, false},
    {"SR:", Keyword::SR, false},
    {"SST:", Keyword::SST, false},
    {"SDC:", Keyword::SDC, false},
    {"SSR:", Keyword::SSR, false},
    {"CST:", Keyword::CST, false},
    {"DEVICES:", Keyword::DEVICES, false},
    {"DEVICE_INFO:", Keyword::DEVICE_INFO, false},
    {"RELOAD", Keyword::RELOAD, true},
    {"EMPTY", Keyword::EMPTY, true},
    {"QUIT", Keyword::QUIT, true},
    {"INFO", Keyword::INFO, true},
    {"LISTDEVICES", Keyword::LISTDEVICES, true},
    {"LINKDEVICE", Keyword::LINKDEVICE, false},
    {"STOPDEVICE", Keyword::STOPDEVICE, false},
    {"CDEVICES:", Keyword::CDEVICES, false},
    {"DEVICE:", Keyword::DEVICE, false},
};

}  // namespace

std::string_view KeywordWord(Keyword keyword) {
  for (const PrefixRule& r : kRules)
    if (r.keyword == keyword)
      return r.word.ends_with(':') ? r.word.substr(0, r.word.size() - 1) : r.word;
  return "?";
}

std::optional<int32_t> ParseLinkNumber(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && text[i] == '-') {
    negative = true;
    ++i;
  }
  if (i == text.size()) return std::nullopt;
  int64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return std::nullopt;
    magnitude = magnitude * 10 + (c - '0');
    if (magnitude > 2147483648LL) return std::nullopt;
  }
  const int64_t v = negative ? -magnitude : magnitude;
  if (v > 2147483647LL) return std::nullopt;
  return int32_t(v);
}

std::optional<Message> ParseMessage(std::string_view text) {
  const PrefixRule* rule = nullptr;
  for (const PrefixRule& r : kRules) {
    if (r.whole ? text == r.word : text.starts_with(r.word)) {
      rule = &r;
      break;
    }
  }
  if (rule == nullptr) return std::nullopt;
  Message m;
  m.keyword = rule->keyword;
  std::string_view rest = text.substr(rule->word.size());
  switch (m.keyword) {
    case Keyword::EA: case Keyword::SD: case Keyword::ED: case Keyword::DDP:
    case Keyword::DDN: case Keyword::SR: case Keyword::SST: case Keyword::SDC:
    case Keyword::SSR:
      if (!read_pairs(rest, m)) return std::nullopt;
      return m;
    case Keyword::CST:
      if (!read_groups(rest, m)) return std::nullopt;
      return m;
    case Keyword::PONG: {
      const auto dev = take_number(rest, ':');
      if (!dev) return std::nullopt;
      m.dev = *dev;
      if (rest.ends_with(':')) rest.remove_suffix(1);
      m.token = std::string(rest);
      return m;
    }
    case Keyword::STOPDEVICE: {
      const auto dev = take_number(rest, ':');
      if (!dev) return std::nullopt;
      m.dev = *dev;
      return m;
    }
    case Keyword::PING: {
      m.rest = std::string(rest);
      const size_t colon = rest.find(':');
      if (colon == std::string_view::npos) return m;
      if (const auto card = ParseLinkNumber(rest.substr(0, colon))) {
        m.card_ping = true;
        m.dev = *card;
        m.token = std::string(rest.substr(colon + 1));
      }
      return m;
    }
    case Keyword::LINKDEVICE: {
      const auto n = ParseLinkNumber(rest);
      if (!n) return std::nullopt;
      m.dev = *n;
      return m;
    }
    case Keyword::DEVICES: {
      // A line without "=" names no card.
      const size_t eq = rest.rfind('=');
      if (eq == std::string_view::npos) return std::nullopt;
      const auto n = ParseLinkNumber(rest.substr(eq + 1));
      if (!n) return std::nullopt;
      m.dev = *n;
      return m;
    }
    case Keyword::DEVICE_INFO: {
      const auto dev = take_number(rest, ':');
      if (!dev) return std::nullopt;
      const auto type = take_number(rest, ':');
      if (!type) return std::nullopt;
      m.dev = *dev;
      m.type = *type;
      return m;
    }
    default:
      return m;
  }
}

}  // namespace kovo::devlink
