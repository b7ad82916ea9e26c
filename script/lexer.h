#pragma once
// The words of the script language and the cutting of a source line into tokens,
// plus the readers of numbers, operands and names that the compiler builds on.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kovo {

// Keyword codes of tokens (ttokens.cod).
enum KeywordCode : uint16_t {
  KW_NONE = 0,  // an operand, a number, a name or a type text
  KW_VAR = 1,
  KW_LINK = 2,
  KW_TYPE = 3,
  KW_INPUT = 4,
  KW_OUTPUT = 5,
  KW_IF = 6,
  KW_ELSE = 7,
  KW_STATIC = 8,
  KW_COMMENT = 9,  // "//"
  KW_OPEN = 10,    // "{"
  KW_ASSIGN = 11,
  KW_POSL = 12,
  KW_POSC = 13,
  KW_POSR = 14,
  KW_DIGIT = 15,
  KW_NUMBERS = 16,
  KW_ACELERATION = 17,
  KW_VALUE = 18,
  KW_OFFSET = 19,
  KW_LENGTH = 20,
  KW_NAME = 21,
  KW_DEVICE = 22,
  KW_CALL = 30,
  KW_CLOSE = 100,  // "}"
  KW_PLUS = 101,
  KW_MINUS = 102,
  KW_TIMES = 103,
  KW_DIVIDE = 104,
  KW_AND = 105,
  KW_OR = 106,
  KW_GT = 107,
  KW_LT = 108,
  KW_EQ = 109,
  KW_NE = 110,
  KW_GE = 111,
  KW_LE = 112,
  KW_LINK_FIRST = 200,  // link code = keyword code - 199
  KW_LINK_LAST = 222,
  KW_FUNCTION_FIRST = 301,  // function code = keyword code - 300
  KW_FUNCTION_LAST = 325,
  KW_COMMENT_TEXT = 999,  // the rest of a line after "//"
};

// One token. `nombre` views the line text given to tokenize_line, which must outlive it.
struct ttokens {
  std::string_view nombre;  // as written
  uint16_t cod = KW_NONE;
};

// The token lists of a source, one per line, in line order (line index from 0).
class TokenLines {
 public:
  size_t size() const { return starts_.size(); }
  std::span<const ttokens> line(size_t index) const;
  void clear();
  // Empties the lists but keeps their room, for tokenizing one line after another.
  void reset() {
    tokens_.clear();
    starts_.clear();
  }

  // Used by tokenize_line.
  void begin_line() { starts_.push_back(tokens_.size()); }
  void add(ttokens t) { tokens_.push_back(t); }

 private:
  std::vector<ttokens> tokens_;  // all lines' tokens, back to back
  std::vector<size_t> starts_;   // first token of each line
};

// Separators of the script language: they end a word and a name.
inline bool IsScriptSeparator(char c) {
  return c == ' ' || c == '\t' || c == '(' || c == ')' || c == ',';
}

// Cuts one line (without its line end) into tokens and appends its list to `lines`.
void tokenize_line(std::string_view line, TokenLines& lines);

// Code of an upper-cased token text; 999 while the line's comment state is on.
// Matching "//" switches the comment state on.
uint16_t keyword_code(std::string_view upper_text, bool& comment_state);

// An operand read from a token. `reference` marks a "&name" operand, whose value is
// -(p + 1) for position p of its text in the reference list.
struct Operand {
  int32_t kind = 0;  // OperandKind
  double value = 0;
  bool reference = false;
};

// Reads a token as an operand; appends "&name" references (upper-cased) to `reference_list`.
Operand token_operand(const ttokens& token, std::vector<std::string>& reference_list);

// True when every character may stand in a variable name (0-9, A-Z, a-z, "_").
bool name_is_valid(std::string_view text);

// A decimal number: optional sign, digits, optional fraction after ".", optional exponent.
// Values beyond the range of a double are not numbers; values too small to hold are 0.
std::optional<double> read_decimal(std::string_view text);

// An integer text: optional sign, then decimal digits, or hexadecimal digits after "$",
// "x", "X", "0x" or "0X". Decimal values must fit 32 signed bits, hexadecimal ones 32 bits.
std::optional<int64_t> read_integer_text(std::string_view text);

// Upper-cases the letters a to z only.
std::string upper_ascii(std::string_view text);

}  // namespace kovo
