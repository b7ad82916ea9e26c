#include "lexer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <iterator>
#include <utility>

#include "records.h"
#include "integer_text.h"

namespace kovo {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
char upper_char(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

// Every word is looked up here, so the table is an open-addressed one of our own with a
// cheap hash: the general hash map cost the compiler a tenth of its time.
class KeywordTable {
 public:
  size_t longest = 0;

  KeywordTable() {
    static constexpr std::pair<std::string_view, uint16_t> fixed[] = {
        {"VAR", KW_VAR},         {"LINK", KW_LINK},       {"TYPE", KW_TYPE},
        {"INPUT", KW_INPUT},     {"OUTPUT", KW_OUTPUT},   {"IF", KW_IF},
        {"ELSE", KW_ELSE},       {"STATIC", KW_STATIC},   {"//", KW_COMMENT},
        {"{", KW_OPEN},          {"ASSIGN", KW_ASSIGN},   {"POSL", KW_POSL},
        {"POSC", KW_POSC},       {"POSR", KW_POSR},       {"DIGIT", KW_DIGIT},
        {"NUMBERS", KW_NUMBERS}, {"ACELERATION", KW_ACELERATION},
        {"VALUE", KW_VALUE},     {"OFFSET", KW_OFFSET},   {"LENGTH", KW_LENGTH},
        {"NAME", KW_NAME},       {"DEVICE", KW_DEVICE},   {"CALL", KW_CALL},
        {"}", KW_CLOSE},         {"+", KW_PLUS},          {"-", KW_MINUS},
        {"*", KW_TIMES},         {"/", KW_DIVIDE},        {"AND", KW_AND},
        {"OR", KW_OR},           {">", KW_GT},            {"<", KW_LT},
        {"=", KW_EQ},            {"<>", KW_NE},           {">=", KW_GE},
        {"<=", KW_LE},
    };
    // At most half full, so that every probe ends at an empty slot soon.
    static_assert(std::size(fixed) + kLinkCodeCount + kFunctionCount <= kSlots / 2);
    for (const auto& [text, code] : fixed) add(text, code);
    for (int32_t i = 1; i < kLinkCodeCount; ++i) add(kLinkKeywords[i], uint16_t(KW_LINK_FIRST + i - 1));
    for (int32_t i = 1; i <= kFunctionCount; ++i)
      add(kFunctions[i].name, uint16_t(KW_FUNCTION_FIRST + i - 1));
  }

  // The code of a text, KW_NONE when it is no keyword.
  uint16_t find(std::string_view text) const {
    if (text.empty() || text.size() > longest) return KW_NONE;
    for (size_t i = hash(text);; i = (i + 1) & kMask) {
      const Slot& slot = slots_[i];
      if (slot.text.empty()) return KW_NONE;
      if (slot.text == text) return slot.code;
    }
  }

 private:
  static constexpr size_t kSlots = 256;  // a power of two, well above the keyword count
  static constexpr size_t kMask = kSlots - 1;
  struct Slot {
    std::string_view text;
    uint16_t code = KW_NONE;
  };

  static size_t hash(std::string_view text) {
    uint32_t h = 2166136261u;
    for (char c : text) h = (h ^ uint8_t(c)) * 16777619u;
    return (h ^ (h >> 16)) & kMask;
  }

  void add(std::string_view text, uint16_t code) {
    for (size_t i = hash(text);; i = (i + 1) & kMask) {
      Slot& slot = slots_[i];
      if (slot.text == text) return;  // the first entry of a text wins, as in table order
      if (slot.text.empty()) {
        slot = {text, code};
        longest = std::max(longest, text.size());
        return;
      }
    }
  }

  std::array<Slot, kSlots> slots_{};
};

const KeywordTable& keywords() {
  static const KeywordTable table;
  return table;
}

// Classifies a token text as written.
uint16_t classify(std::string_view text, bool& comment_state) {
  if (comment_state) return KW_COMMENT_TEXT;
  std::array<char, 32> buf;
  if (text.size() > keywords().longest || text.size() > buf.size()) return KW_NONE;
  for (size_t i = 0; i < text.size(); ++i) buf[i] = upper_char(text[i]);
  return keyword_code(std::string_view(buf.data(), text.size()), comment_state);
}

// Reads "C<n>" / "L<n>" / "V<n>" style suffixes and whole texts.
std::optional<double> decimal_after(std::string_view upper, size_t skip) {
  return read_decimal(upper.substr(skip));
}

}  // namespace

std::span<const ttokens> TokenLines::line(size_t index) const {
  if (index >= starts_.size()) return {};
  const size_t begin = starts_[index];
  const size_t end = index + 1 < starts_.size() ? starts_[index + 1] : tokens_.size();
  return std::span<const ttokens>(tokens_.data() + begin, end - begin);
}

void TokenLines::clear() {
  std::vector<ttokens>().swap(tokens_);
  std::vector<size_t>().swap(starts_);
}

void tokenize_line(std::string_view line, TokenLines& lines) {
  lines.begin_line();
  size_t pos = 0;
  while (pos < line.size() && line[pos] == ' ') ++pos;
  line.remove_prefix(pos);
  if (line.starts_with("//")) return;  // a comment line

  bool comment_state = false;
  size_t start = 0;  // first character of the current token
  for (size_t i = 0; i < line.size(); ++i) {
    if (!comment_state && IsScriptSeparator(line[i])) {
      if (i > start) {
        const std::string_view text = line.substr(start, i - start);
        lines.add({text, classify(text, comment_state)});
      }
      start = i + 1;
    }
  }
  if (line.size() > start) {
    const std::string_view text = line.substr(start);
    lines.add({text, classify(text, comment_state)});
  }
}

uint16_t keyword_code(std::string_view upper_text, bool& comment_state) {
  if (comment_state) return KW_COMMENT_TEXT;
  const uint16_t code = keywords().find(upper_text);
  if (code == KW_COMMENT) comment_state = true;
  return code;
}

Operand token_operand(const ttokens& token, std::vector<std::string>& reference_list) {
  Operand op;
  if (token.cod != KW_NONE || token.nombre.empty()) return op;
  const std::string upper = upper_ascii(token.nombre);
  switch (upper[0]) {
    case '&':
      reference_list.push_back(upper);
      op.kind = OPERAND_VARIABLE;
      op.value = -double(reference_list.size());  // -(p + 1)
      op.reference = true;
      return op;
    case 'C':
    case 'L': {
      const auto n = decimal_after(upper, 1);
      if (!n) return op;
      op.value = *n;
      if (*n >= 0 && *n <= 2) op.kind = upper[0] == 'C' ? OPERAND_FLAG : OPERAND_REGISTER;
      return op;
    }
    case 'V': {
      const auto n = decimal_after(upper, 1);
      if (!n) return op;
      op.kind = OPERAND_VARIABLE;
      op.value = *n;
      return op;
    }
    default: {
      const auto n = read_decimal(upper);
      if (!n) return op;
      op.kind = OPERAND_CONSTANT;
      op.value = *n;
      return op;
    }
  }
}

bool name_is_valid(std::string_view text) {
  for (char c : text) {
    const char u = upper_char(c);
    if (!(is_digit(u) || (u >= 'A' && u <= 'Z') || u == '_')) return false;
  }
  return true;
}

std::optional<double> read_decimal(std::string_view text) {
  size_t i = 0;
  const bool negative = i < text.size() && text[i] == '-';
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  const size_t mantissa_begin = i;
  size_t int_digits = 0, frac_digits = 0;
  // Position of the first non-zero digit relative to the point, for telling
  // underflow from overflow.
  int64_t magnitude = 0;
  bool nonzero_seen = false;
  while (i < text.size() && is_digit(text[i])) {
    if (text[i] != '0' && !nonzero_seen) nonzero_seen = true;
    if (nonzero_seen) ++magnitude;
    ++i, ++int_digits;
  }
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && is_digit(text[i])) {
      if (!nonzero_seen) {
        if (text[i] != '0') nonzero_seen = true;
        else --magnitude;
      }
      ++i, ++frac_digits;
    }
  }
  if (int_digits + frac_digits == 0) return std::nullopt;
  int64_t exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool exp_negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) exp_negative = text[i++] == '-';
    if (i >= text.size() || !is_digit(text[i])) return std::nullopt;
    while (i < text.size() && is_digit(text[i])) {
      if (exponent < 100000000) exponent = exponent * 10 + (text[i] - '0');
      ++i;
    }
    if (exp_negative) exponent = -exponent;
  }
  if (i != text.size()) return std::nullopt;

  double value = 0;
  const char* first = text.data() + mantissa_begin;
  const char* last = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    if (!nonzero_seen || magnitude + exponent < 0) return 0.0;  // too small: zero
    return std::nullopt;                                           // too large
  }
  if (ec != std::errc() || ptr != last || !std::isfinite(value)) return std::nullopt;
  return negative ? -value : value;
}

std::optional<int64_t> read_integer_text(std::string_view text) {
  const auto r = ReadIntegerText(text, {"$", "x", "X", "0x", "0X"});
  if (!r) return std::nullopt;
  const uint64_t limit =
      r->hexadecimal ? 0xFFFFFFFFull : (r->negative ? 2147483648ull : 2147483647ull);
  if (r->magnitude > limit) return std::nullopt;
  const int64_t value = int64_t(r->magnitude);
  return r->negative ? -value : value;
}

std::string upper_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = upper_char(c);
  return out;
}

}  // namespace kovo
