#include "lexer.h"

#include <gtest/gtest.h>

#include <cmath>

#include "records.h"

namespace kovo {
namespace {

struct Tok {
  std::string text;
  uint16_t cod;
  bool operator==(const Tok&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Tok& t) {
  return os << "{\"" << t.text << "\", " << t.cod << "}";
}

std::vector<Tok> tokens_of(std::string_view line) {
  TokenLines lines;
  tokenize_line(line, lines);
  std::vector<Tok> out;
  for (const auto& t : lines.line(0)) out.push_back({std::string(t.nombre), t.cod});
  return out;
}

TEST(Lexer, CutsLinesIntoClassifiedTokens) {
  struct Case {
    const char* line;
    std::vector<Tok> tokens;
  };
  const Case cases[] = {
      {"V10 = V20 + 1 // add one",
       {{"V10", 0}, {"=", 109}, {"V20", 0}, {"+", 101}, {"1", 0}, {"//", 9}, {"add one", 999}}},
      // Only the one separator after "//" is dropped.
      {"V10 = V20 //  two blanks", {{"V10", 0}, {"=", 109}, {"V20", 0}, {"//", 9}, {" two blanks", 999}}},
      // "//" glued to text is no comment.
      {"V10 = 5 //note", {{"V10", 0}, {"=", 109}, {"5", 0}, {"//note", 0}}},
      {"   // text", {}},
      {"", {}},
      {"     ", {}},
      // A leading tab is no blank: the line is not a comment line.
      {"\t// text", {{"//", 9}, {"text", 999}}},
      {"TIMER(V5,10,100)", {{"TIMER", 306}, {"V5", 0}, {"10", 0}, {"100", 0}}},
      {"timer v5 10 100", {{"timer", 306}, {"v5", 0}, {"10", 0}, {"100", 0}}},
      {"V1=V2", {{"V1=V2", 0}}},
      {"var Var VAR Var5", {{"var", 1}, {"Var", 1}, {"VAR", 1}, {"Var5", 0}}},
      {"{", {{"{", 10}}},
      {"}", {{"}", 100}}},
      {"Link vjoy fsuipc_out", {{"Link", 2}, {"vjoy", 222}, {"fsuipc_out", 200}}},
      {"+ - * / and or > < = <> >= <=",
       {{"+", 101}, {"-", 102}, {"*", 103}, {"/", 104}, {"and", 105}, {"or", 106}, {">", 107},
        {"<", 108}, {"=", 109}, {"<>", 110}, {">=", 111}, {"<=", 112}}},
      {"round arct setsound call assign static",
       {{"round", 301}, {"arct", 325}, {"setsound", 324}, {"call", 30}, {"assign", 11}, {"static", 8}}},
      {"Type Input Output PosL PosC PosR Digit Numbers Aceleration Value Offset Length Name Device",
       {{"Type", 3}, {"Input", 4}, {"Output", 5}, {"PosL", 12}, {"PosC", 13}, {"PosR", 14},
        {"Digit", 15}, {"Numbers", 16}, {"Aceleration", 17}, {"Value", 18}, {"Offset", 19},
        {"Length", 20}, {"Name", 21}, {"Device", 22}}},
      // Letters outside a to z are not folded.
      {"if \xE9lse", {{"if", 6}, {"\xE9lse", 0}}},
      // The comment keeps everything, separators included.
      {"ELSE // a, (b) c", {{"ELSE", 7}, {"//", 9}, {"a, (b) c", 999}}},
  };
  for (const auto& c : cases) EXPECT_EQ(tokens_of(c.line), c.tokens) << c.line;
}

TEST(Lexer, EveryLineGetsItsOwnListInOrder) {
  TokenLines lines;
  tokenize_line("Var 1", lines);
  tokenize_line("// note", lines);
  tokenize_line("{", lines);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines.line(0).size(), 2u);
  EXPECT_TRUE(lines.line(1).empty());
  EXPECT_EQ(lines.line(2)[0].cod, KW_OPEN);
  EXPECT_TRUE(lines.line(3).empty());  // past the end
}

TEST(Lexer, ReadsTokensAsOperands) {
  struct Case {
    const char* text;
    int32_t kind;
    double value;
  };
  const Case cases[] = {
      {"C0", OPERAND_FLAG, 0},       {"c2", OPERAND_FLAG, 2},     {"C1.5", OPERAND_FLAG, 1.5},
      {"C3", OPERAND_NONE, 3},       {"C", OPERAND_NONE, 0},      {"L-1", OPERAND_NONE, -1},
      {"L1", OPERAND_REGISTER, 1},   {"l2", OPERAND_REGISTER, 2}, {"v5", OPERAND_VARIABLE, 5},
      {"V12345", OPERAND_VARIABLE, 12345}, {"V-3", OPERAND_VARIABLE, -3},
      {"Vx", OPERAND_NONE, 0},       {"12.5", OPERAND_CONSTANT, 12.5},
      {"1E3", OPERAND_CONSTANT, 1000}, {"-2e-1", OPERAND_CONSTANT, -0.2},
      {"+7", OPERAND_CONSTANT, 7},   {".5", OPERAND_CONSTANT, 0.5}, {"5.", OPERAND_CONSTANT, 5},
      {"$10", OPERAND_NONE, 0},      {"0x10", OPERAND_NONE, 0},   {"1e", OPERAND_NONE, 0},
      {"-", OPERAND_NONE, 0},        {".", OPERAND_NONE, 0},      {"inf", OPERAND_NONE, 0},
      {"nan", OPERAND_NONE, 0},      {"1e999", OPERAND_NONE, 0},  {"1e-999", OPERAND_CONSTANT, 0},
      {"0.0000000001e-400", OPERAND_CONSTANT, 0}, {"1,5", OPERAND_NONE, 0},
  };
  for (const auto& c : cases) {
    std::vector<std::string> refs;
    const Operand op = token_operand({c.text, KW_NONE}, refs);
    EXPECT_EQ(op.kind, c.kind) << c.text;
    EXPECT_DOUBLE_EQ(op.value, c.value) << c.text;
    EXPECT_FALSE(op.reference) << c.text;
    EXPECT_TRUE(refs.empty()) << c.text;
  }
}

TEST(Lexer, KeywordsAndCommentTextAreNoOperands) {
  std::vector<std::string> refs;
  EXPECT_EQ(token_operand({"V1", KW_COMMENT_TEXT}, refs).kind, OPERAND_NONE);
  EXPECT_EQ(token_operand({"Link", KW_LINK}, refs).kind, OPERAND_NONE);
  EXPECT_TRUE(refs.empty());
}

TEST(Lexer, NameReferencesTakeNewPositionsEveryTime) {
  std::vector<std::string> refs;
  const Operand a = token_operand({"&Gear_Down", KW_NONE}, refs);
  const Operand b = token_operand({"&gear_down", KW_NONE}, refs);
  const Operand bare = token_operand({"&", KW_NONE}, refs);
  EXPECT_EQ(a.kind, OPERAND_VARIABLE);
  EXPECT_EQ(a.value, -1);
  EXPECT_TRUE(a.reference);
  EXPECT_EQ(b.value, -2);
  EXPECT_EQ(bare.value, -3);
  EXPECT_EQ(refs, (std::vector<std::string>{"&GEAR_DOWN", "&GEAR_DOWN", "&"}));
}

TEST(Lexer, NameCharacters) {
  EXPECT_TRUE(name_is_valid("GEAR_1"));
  EXPECT_TRUE(name_is_valid("gear_1"));
  EXPECT_TRUE(name_is_valid(""));
  EXPECT_FALSE(name_is_valid("GEAR-1"));
  EXPECT_FALSE(name_is_valid("G\xC9" "AR"));
  EXPECT_FALSE(name_is_valid("A B"));
}

TEST(Lexer, IntegerTexts) {
  struct Case {
    const char* text;
    std::optional<int64_t> value;
  };
  const Case cases[] = {
      {"3008", 3008},         {"$0BC0", 0x0BC0},   {"x10", 16},          {"X1f", 31},
      {"0x10", 16},           {"0XfF", 255},       {"-$10", -16},        {"+12", 12},
      {"0012", 12},           {"$FFFFFFFF", 0xFFFFFFFFll},               {"2147483647", 2147483647},
      {"-2147483648", -2147483648ll},              {"2147483648", std::nullopt},
      {"$100000000", std::nullopt},                {"$", std::nullopt},  {"0x", std::nullopt},
      {"", std::nullopt},     {"-", std::nullopt}, {"12a", std::nullopt}, {"$G1", std::nullopt},
      {"1.0", std::nullopt},  {"99999999999999999999", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(read_integer_text(c.text), c.value) << c.text;
}

}  // namespace
}  // namespace kovo
