#include "compiler.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include "named_pipe.h"
#include "replace_file.h"
#include "temp_folder.h"

namespace kovo {
namespace {

using ::testing::ElementsAre;
using ::testing::MatchesRegex;

std::string E(int entry) { return "MSG" + std::to_string(entry); }
constexpr const char* kDeviceNeeded = "Device number needed (1..16)";

// Five lines before the line under test, which is line 6, inside the block of Var 10.
std::string B(std::string_view line) {
  return "Var 1\nVar 2\nVar 30, Name SUB1, Link SUBRUTINE\nVar 10\n{\n" + std::string(line) +
         "\n}\n";
}

std::vector<std::string> split(std::string_view s) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos < s.size()) {
    size_t end = s.find('\n', pos);
    if (end == std::string_view::npos) end = s.size();
    out.emplace_back(s.substr(pos, end - pos));
    pos = end + 1;
  }
  return out;
}

class CompilerTest : public ::testing::Test {
 protected:
  CompilerTest() {
    for (int i = 73; i <= 117; ++i) lang.set(i, E(i));
  }

  const std::vector<std::string>& compile(std::string_view source) {
    compiler.compile_text(source, "test.txt");
    return compiler.compile_log();
  }

  std::vector<const ScriptNode*> nodes() const {
    std::vector<const ScriptNode*> out;
    tree.for_each([&](ScriptNode& n, int32_t) { out.push_back(&n); });
    return out;
  }

  LanguageStrings lang;
  ScriptTree tree;
  VarNames names;
  ScriptCompiler compiler{tree, names, lang};
};

// ---- errors of phase 2 ----

struct ErrorCase {
  std::string source;
  std::string message;
  int line;
  const char* token;  // nullptr: found at the line end, no token line
};

std::ostream& operator<<(std::ostream& os, const ErrorCase& c) { return os << c.source; }

class CompileErrors : public CompilerTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(CompileErrors, LogsMessageLineAndToken) {
  const ErrorCase& c = GetParam();
  const auto& log = compile(c.source);
  ASSERT_TRUE(compiler.compile_failed());
  const auto src = split(c.source);
  const std::string line_text = c.line <= int(src.size()) ? src[size_t(c.line - 1)] : "";
  std::vector<std::string> expected = {"ERROR! - " + c.message,
                                       "Line: " + std::to_string(c.line) + " " + line_text};
  if (c.token) expected.push_back(std::string(" ==> ") + c.token);
  ASSERT_GE(log.size(), expected.size());
  const std::vector<std::string> tail(log.end() - long(expected.size()), log.end());
  EXPECT_EQ(tail, expected);
  // Nothing after phase 2 started is logged past the error.
  EXPECT_EQ(std::count(log.begin(), log.end(), "Phase 3"), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CompileErrors,
    ::testing::Values(
        // 73: no keyword and no operand first
        ErrorCase{B("5 = V1"), E(73), 6, "5"}, ErrorCase{B("foo = V1"), E(73), 6, "foo"},
        ErrorCase{B("L5 = V1"), E(73), 6, "L5"},
        // 74: out of place
        ErrorCase{"V1 = V2", E(74), 1, "V1"}, ErrorCase{"IF V1", E(74), 1, "IF"},
        ErrorCase{"ELSE", E(74), 1, "ELSE"}, ErrorCase{"CALL V1", E(74), 1, "CALL"},
        ErrorCase{B("Var 3"), E(74), 6, "3"}, ErrorCase{B("Var"), E(74), 6, nullptr},
        ErrorCase{"Var 1\n{ V1", E(74), 2, "V1"}, ErrorCase{"Var 1\n{\n} V1", E(74), 3, "V1"},
        ErrorCase{"Link x", E(74), 1, "x"},
        ErrorCase{B("\t// tab comment"), E(74), 6, "tab comment"},
        // 75 to 86: header tokens
        ErrorCase{"Var x", E(75), 1, "x"}, ErrorCase{"Var //", E(75), 1, "//"},
        ErrorCase{"Var 1 Foo", E(76), 1, "Foo"}, ErrorCase{"Var 1, 5", E(76), 1, "5"},
        ErrorCase{"Var 1.5", E(77), 1, "1.5"},
        ErrorCase{"Var 1, Link VARDO_OUT, Output 2.5", E(77), 1, "2.5"},
        ErrorCase{"Var 1, Link KOVP, Offset 3.5", E(77), 1, "3.5"},
        ErrorCase{"Var 10000", E(78), 1, "10000"}, ErrorCase{"Var -1", E(78), 1, "-1"},
        ErrorCase{"Var 1 Static Static", E(79), 1, "Static"},
        ErrorCase{"Var 9, Input 3, Output 4", E(79), 1, "Output"},
        ErrorCase{"Var 9, Output 3, Input 4", E(79), 1, "Input"},
        ErrorCase{"Var 1, Name A, Name B", E(79), 1, "Name"},
        ErrorCase{"Var 1, Link FOO", E(80), 1, "FOO"}, ErrorCase{"Var 1, Link 5", E(80), 1, "5"},
        ErrorCase{"Var 1, Link SOUND, Type Link", E(81), 1, "Link"},
        ErrorCase{"Var 1, Link SOUND, Type abc", E(82), 1, "abc"},
        ErrorCase{"Var 1, Name ABCDEFGHIJKLMNO", E(82), 1, "ABCDEFGHIJKLMNO"},
        ErrorCase{"Var 9, Link VARDO_ANALOGIC, Input #5", E(83), 1, "#5"},
        ErrorCase{"Var 9, Link VARDO_ANALOGIC, Input #0", E(83), 1, "#0"},
        ErrorCase{"Var 9, Link VARDO_ANALOGIC, Input #a", E(84), 1, "#a"},
        ErrorCase{"Var 9, Link VARDO_ANALOGIC, Input #12", E(84), 1, "#12"},
        ErrorCase{"Var 9, Link VARDO_OUT, Output V1", E(84), 1, "V1"},
        ErrorCase{"Var 9, Link VARDO_OUT, Output Link", E(84), 1, "Link"},
        ErrorCase{"Var 1, Link KOVP, Offset $G1", E(84), 1, "$G1"},
        ErrorCase{"Var 1, Link VARDO_OUT, Output 256", E(85), 1, "256"},
        ErrorCase{"Var 1, Link VARDO_SW, Input 288", E(85), 1, "288"},
        ErrorCase{"Var 1, Link USB_GAUGEDRIVE, PosC 65536", E(85), 1, "65536"},
        ErrorCase{"Var 1, Link FSUIPC_IN, Offset 65536, Length 2", E(85), 1, "65536"},
        ErrorCase{"Var 1, Link FSUIPC_IN, Offset $10000, Length 2", E(85), 1, "$10000"},
        ErrorCase{"Var 1, Link FSUIPC_IN, Offset -1, Length 2", E(85), 1, "-1"},
        ErrorCase{"Var 1, Link VARDO_OUT, Device 128, Output 1", E(85), 1, "128"},
        ErrorCase{"Var 1, Value 2147483647", E(85), 1, "2147483647"},
        ErrorCase{"Var 1, Value -2147483648", E(85), 1, "-2147483648"},
        ErrorCase{"Var 7, Link KOVP, Offset 12, Device 2", E(85), 1, nullptr},
        ErrorCase{"Var 1, Link FSUIPC_IN, Offset 1, Length 3", E(86), 1, "3"},
        // 87 to 94: command tokens
        ErrorCase{B("V1 = V2 + 3 4"), E(87), 6, "4"}, ErrorCase{B("ELSE x"), E(87), 6, "x"},
        ErrorCase{B("CALL V30 5 6"), E(87), 6, "6"},
        ErrorCase{B("V1 = TIMER V2 10 100 5"), E(87), 6, "5"},
        ErrorCase{B("V1 V2"), E(88), 6, "V2"}, ErrorCase{B("V1 // c"), E(88), 6, "//"},
        ErrorCase{B("CALL 5"), E(89), 6, "5"}, ErrorCase{B("CALL IF"), E(89), 6, "IF"},
        ErrorCase{B("CALL C1"), E(89), 6, "C1"},
        ErrorCase{B("V1 = V2 + IF"), E(90), 6, "IF"},
        ErrorCase{B("V1 = TIMER // c"), E(90), 6, "//"},
        ErrorCase{B("CALL V30 foo"), E(90), 6, "foo"},
        ErrorCase{B("V1 = ROUND V2 foo"), E(90), 6, "foo"},
        ErrorCase{B("V1 = C0"), E(91), 6, "C0"}, ErrorCase{B("L1 = C0"), E(91), 6, "C0"},
        ErrorCase{B("CALL V30 C1"), E(91), 6, "C1"},
        ErrorCase{B("V1 = V2 + C1"), E(91), 6, "C1"},
        ErrorCase{B("V1 = NOT C1"), E(91), 6, nullptr},
        ErrorCase{B("L0 = SETBIT 3"), E(91), 6, nullptr},
        ErrorCase{B("V1 = ROUND C1"), E(91), 6, nullptr},
        ErrorCase{B("V1 = SETSOUND 1 2 3"), E(91), 6, nullptr},
        ErrorCase{B("L1 = TIMER V2 1 2"), E(91), 6, nullptr},
        ErrorCase{B("C1 = DIV V2 1"), E(91), 6, nullptr},
        ErrorCase{B("V1 = foo"), E(92), 6, "foo"}, ErrorCase{B("V1 = V2 3"), E(92), 6, "3"},
        ErrorCase{B("V1 = V2 >"), E(92), 6, ">"}, ErrorCase{B("V1 = V2 &X"), E(92), 6, "&X"},
        ErrorCase{B("C0 = V1 VAR"), E(92), 6, "VAR"}, ErrorCase{B("IF V1 foo"), E(92), 6, "foo"},
        ErrorCase{B("IF V1 ROUND"), E(92), 6, "ROUND"},
        ErrorCase{B("V1 = // text"), E(93), 6, "//"},
        ErrorCase{B("IF ROUND V1"), E(93), 6, "ROUND"}, ErrorCase{B("V1 = LINK"), E(93), 6, "LINK"},
        ErrorCase{B("IF V1 + 2"), E(94), 6, "+"}, ErrorCase{B("IF C0 > C1"), E(94), 6, ">"},
        ErrorCase{B("C0 = V1 * 2"), E(94), 6, "*"}, ErrorCase{B("C0 = C1 = C2"), E(94), 6, "="},
        // 95 to 99: line ends of headers and braces
        ErrorCase{"Var 1, Offset 5", E(95), 1, nullptr},
        ErrorCase{"Var 1, Link FSUIPC_IN, Offset 5", E(95), 1, nullptr},
        ErrorCase{"Var 1, Link FSUIPC_OUT, Offset 5, Length 8, Type 1", E(95), 1, nullptr},
        ErrorCase{"Var 1, Link FSUIPC_OUT, Offset 5, Length 2, Type 2", E(95), 1, nullptr},
        ErrorCase{"Var 1, Link FSUIPC_OUT, Offset 5, Length 2, Numbers 3", E(95), 1, nullptr},
        ErrorCase{"Var 1, Link FSUIPC_IN, Offset 5, Length 2, Value 1", E(95), 1, nullptr},
        ErrorCase{"Var 1, Link VARDO_ANALOGIC, Output 1, PosL 0, PosC 0, PosR 0", E(95), 1, nullptr},
        ErrorCase{"Var 1, Link KEYS, Device 1", E(95), 1, nullptr},
        ErrorCase{"Var 5, Link VJOY, Device 3", E(95), 1, nullptr},
        ErrorCase{"Var 7, Link KOVP, Offset 12000", E(96), 1, nullptr},
        ErrorCase{"Var 1\nVar 1", "1 - " + E(97), 2, nullptr},
        ErrorCase{"Var 3 Static\nVar 3", "3 - " + E(97), 2, nullptr},
        ErrorCase{"Var 1, Name Gear\nVar 2, Name gear", "gear - " + E(97), 2, nullptr},
        ErrorCase{"Var 1\n{\n{", E(98), 3, nullptr}, ErrorCase{"{", E(98), 1, nullptr},
        ErrorCase{"Var 1\n{\n}\n{", E(98), 4, nullptr},
        ErrorCase{"Var 1\n{\nV1 = 2\n{", E(98), 4, nullptr},
        ErrorCase{"Var 1\n}", E(99), 2, nullptr}, ErrorCase{"}", E(99), 1, nullptr},
        ErrorCase{"Var 1\n{\nIF V1\n}", E(99), 4, nullptr},
        ErrorCase{"Var 1\n{\nELSE\n// note\n\n}", E(99), 6, nullptr},
        // 100 to 103
        ErrorCase{B("V1 = TIMER V2 10"), E(100), 6, nullptr},
        ErrorCase{B("V1 = ROUND V2 V1"), E(100), 6, nullptr},
        ErrorCase{B("V1 = SETBIT 1.5"), E(101), 6, nullptr},
        ErrorCase{B("V1 = TIMER V2 10 2.5"), E(101), 6, nullptr},
        ErrorCase{B("V1 = V2 //"), E(102), 6, nullptr}, ErrorCase{B("V1 ="), E(102), 6, nullptr},
        ErrorCase{B("V1"), E(102), 6, nullptr}, ErrorCase{B("IF"), E(102), 6, nullptr},
        ErrorCase{B("CALL"), E(102), 6, nullptr}, ErrorCase{B("V1 = V2 +"), E(102), 6, nullptr},
        ErrorCase{B("V1 = TIMER"), E(102), 6, nullptr},
        ErrorCase{"Var", E(102), 1, nullptr}, ErrorCase{"Var 1, Link", E(102), 1, nullptr},
        ErrorCase{"Var 1\n{", E(103), 3, nullptr},
        ErrorCase{"Var 1\n{\n// note\n", E(103), 4, nullptr},
        // the literal messages and 117
        ErrorCase{"Var 5, Link VJOY, Input 3", kDeviceNeeded, 1, nullptr},
        ErrorCase{"Var 5, Link VJOY, Device 100, Input 3", kDeviceNeeded, 1, "100"},
        // A device given before the link is checked at the line end: no text the system
        // writes of a header puts it there, so the header could not be listed back.
        ErrorCase{"Var 5, Device 100, Link VJOY, Input 3", kDeviceNeeded, 1, nullptr},
        ErrorCase{"Var 5, Device 0, Input 3, Link VJOY", kDeviceNeeded, 1, nullptr},
        ErrorCase{"Var 1, Name Gear-1", E(117), 1, "Gear-1"}));

// ---- errors of phase 3 ----

TEST_F(CompilerTest, UnresolvedOperandsStopPhaseThree) {
  struct Case {
    std::string source;
    int entry;
    std::string detail;
  };
  const Case cases[] = {
      {B("V1 = V99"), 104, " ==> V99"},
      {B("V99 = 1"), 104, " ==> V99"},
      {B("V1 = V-3"), 104, " ==> V-3"},  // a negative number is no name reference
      {B("V1 = V12345"), 104, " ==> V12345"},
      {B("V1 = V-0.5"), 104, " ==> V-0.5"},
      {B("V1 = V7.5"), 104, " ==> V7"},  // the number is the value without its fraction
      {B("V1 = V2 + V9999"), 104, " ==> V9999"},
      {B("V1 = &GEAR"), 116, " ==> &GEAR"},
      {B("V1 = &"), 116, " ==> &"},  // unnamed variables cannot be named
      {B("CALL &sub2"), 116, " ==> &SUB2"},
  };
  for (const auto& c : cases) {
    const auto& log = compile(c.source);
    EXPECT_TRUE(compiler.compile_failed()) << c.source;
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[log.size() - 3], "Phase 3") << c.source;
    EXPECT_EQ(log[log.size() - 2], E(c.entry)) << c.source;
    EXPECT_EQ(log.back(), c.detail) << c.source;
    tree.clear();
  }
}

TEST_F(CompilerTest, NestingDeeperThanTheBlockStackIsRefused) {
  std::string source = "Var 1\n{\n";
  for (size_t i = 1; i < kMaxBlockDepth; ++i) source += "IF V1\n{\n";
  std::string closed = source;
  for (size_t i = 0; i < kMaxBlockDepth; ++i) closed += "}\n";
  compile(closed);
  EXPECT_FALSE(compiler.compile_failed());

  tree.clear();
  const std::string deeper = source + "IF V1\n{\n";
  const auto& log = compile(deeper);
  ASSERT_TRUE(compiler.compile_failed());
  const int line = int(split(deeper).size());
  EXPECT_THAT(std::vector<std::string>(log.end() - 2, log.end()),
              ElementsAre("ERROR! - Blocks nested deeper than 100",
                          "Line: " + std::to_string(line) + " {"));
}

// ---- records ----

struct Op {
  int32_t kind;
  double value;
};

c_lin make_line(int32_t tipo, std::vector<Op> ops, int32_t operador = 0, int32_t funcion = 0,
                std::string comments = {}) {
  c_lin l;
  l.activo = true;
  l.tipo = tipo;
  for (size_t i = 0; i < ops.size(); ++i) {
    l.vari[i] = ops[i].kind;
    l.valor[i] = ops[i].value;
  }
  l.operador = operador;
  l.funcion = funcion;
  l.comments = std::move(comments);
  return l;
}

constexpr Op V(double n) { return {OPERAND_VARIABLE, n}; }
constexpr Op K(double n) { return {OPERAND_CONSTANT, n}; }
constexpr Op C(double n) { return {OPERAND_FLAG, n}; }
constexpr Op L(double n) { return {OPERAND_REGISTER, n}; }

TEST_F(CompilerTest, CommandLinesBecomeRecords) {
  struct Case {
    const char* line;
    c_lin expected;
  };
  const Case cases[] = {
      {"V1 = V2", make_line(LINE_ASSIGN, {V(1), V(2)})},
      {"V1 = V2 + 1", make_line(LINE_ASSIGN, {V(1), V(2), K(1)}, OP_ADD)},
      {"L1 = L2 * V1 // note", make_line(LINE_ASSIGN, {L(1), L(2), V(1)}, OP_MUL, 0, "note")},
      {"v1 = v2 and 12.5", make_line(LINE_ASSIGN, {V(1), V(2), K(12.5)}, OP_AND)},
      {"V1 = -3 OR V2", make_line(LINE_ASSIGN, {V(1), K(-3), V(2)}, OP_OR)},
      {"C0 = V1 > 5", make_line(LINE_ASSIGN, {C(0), V(1), K(5)}, OP_GT)},
      {"C2 = V1 <= V2", make_line(LINE_ASSIGN, {C(2), V(1), V(2)}, OP_LE)},
      {"C1 = C0", make_line(LINE_ASSIGN, {C(1), C(0)})},
      {"C1 = C0 OR C2", make_line(LINE_ASSIGN, {C(1), C(0), C(2)}, OP_OR)},
      {"V1 = &Gear", make_line(LINE_ASSIGN, {V(1), V(2)})},
      {"IF V1 > 5", make_line(LINE_IF, {V(1), K(5)}, CMP_GT)},
      {"IF V1", make_line(LINE_IF, {V(1)})},
      {"IF C0 AND C1", make_line(LINE_IF, {C(0), C(1)}, CMP_AND)},
      {"IF V1 <> 0 // x", make_line(LINE_IF, {V(1), K(0)}, CMP_NE, 0, "x")},
      {"IF &GEAR = V1", make_line(LINE_IF, {V(2), V(1)}, CMP_EQ)},
      {"ELSE", make_line(LINE_ELSE, {})},
      {"ELSE // other", make_line(LINE_ELSE, {}, 0, 0, "other")},
      {"V1 = TIMER(V2, 10, 100)", make_line(LINE_FUNCTION, {V(1), V(2), K(10), K(100)}, 0, FN_TIMER)},
      {"C0 = NOT C1", make_line(LINE_FUNCTION, {C(0), C(1)}, 0, FN_NOT)},
      {"V1 = SETBIT 3", make_line(LINE_FUNCTION, {V(1), K(3)}, 0, FN_SETBIT)},
      {"L0 = ROUND 2.5", make_line(LINE_FUNCTION, {L(0), K(2.5)}, 0, FN_ROUND)},
      {"C1 = TESTBIT V1 7", make_line(LINE_FUNCTION, {C(1), V(1), K(7)}, 0, FN_TESTBIT)},
      {"L0 = SETSOUND 1 L1 V2 // s", make_line(LINE_FUNCTION, {L(0), K(1), L(1), V(2)}, 0, FN_SETSOUND, "s")},
      {"V1 = POWER V2 0.5", make_line(LINE_FUNCTION, {V(1), V(2), K(0.5)}, 0, FN_POWER)},
      {"V1 = ARCT L2", make_line(LINE_FUNCTION, {V(1), L(2)}, 0, FN_ARCT)},
      {"CALL V30", make_line(LINE_CALL, {V(30)})},
      {"CALL &SUB1 5", make_line(LINE_CALL, {V(30), K(5)})},
      {"call &sub1 L0 // c", make_line(LINE_CALL, {V(30), L(0)}, 0, 0, "c")},
      {"V1 = V2 // 0123456789012345678901234567890123456789XYZ",
       make_line(LINE_ASSIGN, {V(1), V(2)}, 0, 0, "0123456789012345678901234567890123456789")},
  };
  for (const auto& c : cases) {
    tree.clear();
    // A line follows, as "}" may not directly follow an IF or ELSE line.
    compile("Var 1\nVar 2, Name Gear\nVar 30, Name SUB1, Link SUBRUTINE\nVar 10\n{\n" +
            std::string(c.line) + "\nV1 = 0\n}\n");
    ASSERT_FALSE(compiler.compile_failed()) << c.line << "\n" << compiler.compile_log().back();
    ASSERT_EQ(tree.variables().back()->children.size(), 2u) << c.line;
    EXPECT_EQ(tree.variables().back()->children[0]->lin, c.expected) << c.line;
  }
}

TEST_F(CompilerTest, HeadersBecomeRecords) {
  const auto var = [](int32_t nvar, auto&& fill) {
    c_var v;
    v.activo = true;
    v.nvar = nvar;
    fill(v);
    return v;
  };
  const auto none = [](c_var&) {};
  struct Case {
    const char* header;
    c_var expected;
  };
  const Case cases[] = {
      {"Var 12", var(12, none)},
      {"Var 12 STATIC", var(-12, none)},
      {"Var 0 STATIC", var(0, none)},
      {"Var 3 // door light", var(3, [](c_var& v) { v.desc = "door light"; })},
      {"Var 3 //", var(3, none)},
      {"VAR 0012, Name gear_1, Static, Value -7",
       var(-12, [](c_var& v) { v.nombre = "gear_1", v.valori = -7, v.valori_b = true; })},
      {"Var 7, Link FSUIPC_IN, Offset $0BC0, Length 2",
       var(7, [](c_var& v) { v.link = 2, v.varl = "$0BC0", v.longitud = 2; })},
      {"Var 7, Link FSUIPC_IN, Offset 3008, Length 2",
       var(7, [](c_var& v) { v.link = 2, v.varl = "$0BC0", v.longitud = 2; })},
      {"Var 7, Link FSUIPC_OUT, Offset x10, Length 8, Numbers 3, Value 2147483646",
       var(7, [](c_var& v) {
         v.link = 1, v.varl = "$0010", v.longitud = 8, v.cifras = 3, v.valori = 2147483646,
         v.valori_b = true;
       })},
      {"Var 7, Link FSUIPC_INOUT, Offset 0xabcd, Length 4, Type 1",
       var(7, [](c_var& v) { v.link = 12, v.varl = "$ABCD", v.longitud = 4, v.tipo = "1"; })},
      {"Var 4, Link KOVP, Offset 9999, Device 1",
       var(4, [](c_var& v) { v.link = 3, v.varl = "9999", v.device = 1; })},
      {"Var 5, Device 16, Link VJOY, Input 3",
       var(5, [](c_var& v) { v.link = 23, v.device = 16, v.entrada = 3; })},
      {"Var 5, Link VJOY, Device 16, Input 3, Type B",
       var(5, [](c_var& v) { v.link = 23, v.device = 16, v.entrada = 3, v.tipo = "B"; })},
      {"Var 9, Link VARDO_ANALOGIC, Input #2, PosL 0, PosC 512, PosR 1023",
       var(9, [](c_var& v) {
         v.link = 8, v.entrada = 2, v.tipo = "U", v.posi = 0, v.posc = 512, v.posd = 1023;
       })},
      {"Var 6, Link VARDO_DISPLAY, Device 127, Digit 255, Numbers 63, Type ab",
       var(6, [](c_var& v) {
         v.link = 6, v.device = 127, v.digito1 = 255, v.cifras = 63, v.tipo = "AB";
       })},
      // A Type letter is stored upper-case, for every link that reads it at run time.
      {"Var 2, Link VJOY, Device 1, Input 2, Type x",
       var(2, [](c_var& v) { v.link = 23, v.device = 1, v.entrada = 2, v.tipo = "X"; })},
      {"Var 2, Link VJOY, Device 1, Input 2, Type b",
       var(2, [](c_var& v) { v.link = 23, v.device = 1, v.entrada = 2, v.tipo = "B"; })},
      {"Var 2, Link SOUND, Type s", var(2, [](c_var& v) { v.link = 17, v.tipo = "S"; })},
      {"Var 2, Link VARDO_SW, Input 4, Type p",
       var(2, [](c_var& v) { v.link = 4, v.entrada = 4, v.tipo = "P"; })},
      {"Var 2, Link VARDO_SERVO, Output 1, PosL 0, PosC 1, PosR 2, Type i",
       var(2, [](c_var& v) { v.link = 9, v.entrada = 1, v.posc = 1, v.posd = 2, v.tipo = "I"; })},
      {"Var 2, Link USB_TILTARM, Output 1, Type i",
       var(2, [](c_var& v) { v.link = 15, v.entrada = 1, v.tipo = "I"; })},
      {"Var 2, Link USB_PUSHPAD, Type k", var(2, [](c_var& v) { v.link = 13, v.tipo = "K"; })},
      {"Var 2, Link VARDO_KEYS, Type k", var(2, [](c_var& v) { v.link = 21, v.tipo = "K"; })},
      {"Var 2, Link USB_GAUGEDRIVE, Output 1, Type h",
       var(2, [](c_var& v) { v.link = 14, v.entrada = 1, v.tipo = "H"; })},
      {"Var 2, Link VARDO_ENCODER, Input 4, Aceleration 1, Type $a",
       var(2, [](c_var& v) { v.link = 7, v.entrada = 4, v.aceleracion = 1, v.tipo = "$A"; })},
      {"Var 8 Link VARDO_ENCODER Input 287 Aceleration 1023",
       var(8, [](c_var& v) { v.link = 7, v.entrada = 287, v.aceleracion = 1023; })},
      {"Var 8, Link USB_GAUGEDRIVE, Output 3, PosC 65535",
       var(8, [](c_var& v) { v.link = 14, v.entrada = 3, v.posc = 65535; })},
      {"Var 9999, Link VARDO_OUT, Output 255, Value -2147483647 // \xE9t\xE9",
       var(9999, [](c_var& v) {
         v.link = 5, v.entrada = 255, v.valori = -2147483647, v.valori_b = true,
         v.desc = "\xE9t\xE9";
       })},
  };
  for (const auto& c : cases) {
    tree.clear();
    compile(c.header);
    ASSERT_FALSE(compiler.compile_failed()) << c.header << "\n" << compiler.compile_log().back();
    ASSERT_EQ(tree.variables().size(), 1u);
    const ScriptNode& node = *tree.variables()[0];
    EXPECT_EQ(node.var, c.expected) << c.header;
    EXPECT_EQ(node.text, cabecera_var(c.expected)) << c.header;
    EXPECT_EQ(node.image, image_for_link(c.expected.link)) << c.header;
  }
}

TEST_F(CompilerTest, EveryLinkAcceptsItsRequiredAttributes) {
  const char* headers[kLinkCodeCount] = {
      "",
      "Link FSUIPC_OUT, Offset 1, Length 1",
      "Link FSUIPC_IN, Offset 1, Length 1",
      "Link KOVP, Offset 1",
      "Link VARDO_SW, Input 1",
      "Link VARDO_OUT, Output 1",
      "Link VARDO_DISPLAY, Digit 1, Numbers 1",
      "Link VARDO_ENCODER, Input 1, Aceleration 1",
      "Link VARDO_ANALOGIC, Input 1, PosL 1, PosC 1, PosR 1",
      "Link VARDO_SERVO, Output 1, PosL 1, PosC 1, PosR 1",
      "Link VARDO_MOTOR, Output 1, Aceleration 1",
      "Link SUBRUTINE",
      "Link FSUIPC_INOUT, Offset 1, Length 1",
      "Link USB_PUSHPAD",
      "Link USB_GAUGEDRIVE",
      "Link USB_TILTARM",
      "Link USB_CLICKBOX",
      "Link SOUND",
      "Link KEYS",
      "Link USB_ANALOGIC",
      "Link USB_SPINWHEEL",
      "Link VARDO_KEYS",
      "Link VARDO_CONFIG, Output 1",
      "Link VJOY, Input 1, Device 1",
  };
  for (int32_t link = 0; link < kLinkCodeCount; ++link) {
    tree.clear();
    compile("Var 1, Name N " + std::string(headers[link]));
    ASSERT_FALSE(compiler.compile_failed()) << headers[link];
    EXPECT_EQ(tree.variables()[0]->var.link, link) << headers[link];
  }
}

// ---- the tree ----

TEST_F(CompilerTest, BlocksNestUnderTheirOwners) {
  const char* source =
      "// cockpit\n"
      "Var 1, Name Gear\n"
      "Var 2\n"
      "\n"
      "{\n"
      "  IF &gear = 1\n"
      "  // the IF's block\n"
      "  {\n"
      "    V2 = 5\n"
      "  }\n"
      "  ELSE\n"
      "  {\n"
      "    V2 = TIMER V1 10 20\n"
      "  }\n"
      "  CALL &Later\n"
      "}\n"
      "Var 3, Name Later, Link SUBRUTINE\n";
  const auto& log = compile(source);
  ASSERT_FALSE(compiler.compile_failed()) << log.back();
  ASSERT_EQ(tree.variables().size(), 3u);
  const ScriptNode& v2 = *tree.variables()[1];
  ASSERT_EQ(v2.children.size(), 3u);
  const ScriptNode& if_line = *v2.children[0];
  const ScriptNode& else_line = *v2.children[1];
  const ScriptNode& call = *v2.children[2];
  EXPECT_EQ(if_line.lin.tipo, LINE_IF);
  ASSERT_EQ(if_line.children.size(), 1u);
  EXPECT_EQ(if_line.children[0]->lin, make_line(LINE_ASSIGN, {V(2), K(5)}));
  EXPECT_EQ(if_line.children[0]->parent, &if_line);
  ASSERT_EQ(else_line.children.size(), 1u);
  EXPECT_EQ(else_line.children[0]->lin.funcion, FN_TIMER);
  EXPECT_EQ(call.lin, make_line(LINE_CALL, {V(3)}));  // declared further down
  EXPECT_TRUE(tree.variables()[2]->children.empty());

  // Texts and images come from the shared text forms and image tables.
  for (const ScriptNode* n : nodes()) {
    if (n->is_variable()) {
      EXPECT_EQ(n->text, cabecera_var(n->var));
      EXPECT_EQ(n->image, image_for_link(n->var.link));
    } else {
      EXPECT_EQ(n->text, cabecera_var2(n->lin, names));
      EXPECT_EQ(n->image, image_for_line(n->lin.tipo));
      EXPECT_EQ(n->lin.padre, 0);
    }
  }
  EXPECT_EQ(if_line.text, "IF &Gear = 1");
  EXPECT_EQ(names[1], "Gear");
  EXPECT_EQ(names[3], "Later");
}

TEST_F(CompilerTest, FailureKeepsTheNodesOfEarlierLines) {
  const char* source =
      "Var 1\n"
      "{\n"
      "  V1 = V1 + 1\n"
      "  V1 = ROUND V1\n"
      "  V1 = V2 3\n"  // line 5 fails
      "}\n";
  compile(source);
  ASSERT_TRUE(compiler.compile_failed());
  const auto all = nodes();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[1]->text, "V0001 = V0001 + 1");
  EXPECT_EQ(all[2]->lin.funcion, FN_ROUND);
  EXPECT_EQ(all[2]->text, "");  // function lines get their text in phase 3
}

TEST_F(CompilerTest, PhaseThreeFailureLeavesLaterLinesUnresolved) {
  const char* source =
      "Var 1, Name A\n"
      "{\n"
      "  V1 = &A\n"
      "  V1 = V7\n"
      "  V1 = &A\n"
      "}\n";
  compile(source);
  ASSERT_TRUE(compiler.compile_failed());
  const auto all = nodes();
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[1]->lin.valor[1], 1);
  EXPECT_EQ(all[1]->text, "&A = &A    ");
  EXPECT_EQ(all[3]->lin.valor[1], -2);  // the second reference, never resolved
  EXPECT_EQ(all[3]->text, cabecera_var2(all[3]->lin, VarNames{}));
}

// The text forms write lines of the language; compiling them again gives the same records.
void write_listing(const ScriptNode& node, std::string& out) {
  out += node.text + "\n";
  if (node.children.empty()) return;
  out += "{\n";
  for (const auto& child : node.children) write_listing(*child, out);
  out += "}\n";
}

TEST_F(CompilerTest, NodeTextsCompileBackToTheSameRecords) {
  const char* source =
      "Var 1, Name Gear, Static, Value -3 // gear lever\n"
      "Var 2, Link FSUIPC_OUT, Offset $0BC0, Length 8, Numbers 4\n"
      "Var 3, Link FSUIPC_INOUT, Offset $66C0, Length 2, Type 1\n"
      "Var 4, Link KOVP, Offset 77, Device 1, Value 9\n"
      "Var 5, Link VARDO_ANALOGIC, Device 2, Input #3, PosL 1, PosC 2, PosR 3\n"
      "Var 6, Link VARDO_SERVO, Output 4, PosL 1, PosC 600, PosR 3, Type x\n"
      "Var 7, Link VJOY, Device 2, Input 5\n"
      "Var 8, Name Sub, Link SUBRUTINE\n"
      "{\n"
      "  V1 = V2\n"
      "  L1 = &gear * 2.5 // scaled\n"
      "  C0 = V1 >= 1E20\n"
      "  C1 = C0 AND C2\n"
      "  IF V1 <> -0.000001\n"
      "  {\n"
      "    IF C1\n"
      "    {\n"
      "      V3 = TIMER V4 10 100\n"
      "    }\n"
      "  }\n"
      "  ELSE\n"
      "  {\n"
      "    C2 = NOT C2\n"
      "    C1 = TESTBIT V1 3\n"
      "    L0 = SETSOUND 1 2 3\n"
      "  }\n"
      "  CALL &Sub\n"
      "  CALL V8 V5\n"
      "  CALL V8 5 // with argument\n"
      "}\n";
  compile(source);
  ASSERT_FALSE(compiler.compile_failed()) << compiler.compile_log().back();
  std::string listing;
  for (const auto& v : tree.variables()) write_listing(*v, listing);

  ScriptTree again;
  ScriptCompiler second(again, names, lang);
  second.compile_text(listing);
  ASSERT_FALSE(second.compile_failed()) << listing << "\n" << second.compile_log().back();
  const auto first_nodes = nodes();
  std::vector<const ScriptNode*> second_nodes;
  again.for_each([&](ScriptNode& n, int32_t) { second_nodes.push_back(&n); });
  ASSERT_EQ(first_nodes.size(), second_nodes.size());
  for (size_t i = 0; i < first_nodes.size(); ++i) {
    EXPECT_EQ(first_nodes[i]->var, second_nodes[i]->var) << first_nodes[i]->text;
    EXPECT_EQ(first_nodes[i]->lin, second_nodes[i]->lin) << first_nodes[i]->text;
    EXPECT_EQ(first_nodes[i]->text, second_nodes[i]->text);
  }
}

// ---- the log ----

TEST_F(CompilerTest, SuccessfulCompileLogsPhasesAndTotals) {
  compile("}");  // a failed compile first: the next one starts a fresh log
  ASSERT_TRUE(compiler.compile_failed());
  tree.clear();
  const auto& log = compile("// only\nVar 1\n{\nV1 = 2\n}\nVar 2\n");
  EXPECT_FALSE(compiler.compile_failed());
  ASSERT_EQ(log.size(), 15u);
  EXPECT_EQ(log[0], kCompilerStatusText);
  EXPECT_EQ(log[1], "Open file \"test.txt\"");
  EXPECT_THAT(log[2], MatchesRegex("[0-9]+:[0-9]+:[0-9]+"));
  const std::vector<std::string> middle(log.begin() + 3, log.end() - 1);
  EXPECT_THAT(middle, ElementsAre("Phase 1", "  .OK.", " ", "Phase 2", "  .OK.", "", "Phase 3",
                                  "  .OK.", "", "Total file lines : 6", "Total KOVO vars  : 2"));
  EXPECT_THAT(log.back(), MatchesRegex("Time = [0-9]+:[0-9]+,[0-9]+"));
}

TEST_F(CompilerTest, EmptySourceCompiles) {
  for (const char* source : {"", "// a\n   // b\n\n", "\r\n\r\n"}) {
    const auto& log = compile(source);
    EXPECT_FALSE(compiler.compile_failed());
    EXPECT_TRUE(tree.empty());
    EXPECT_EQ(log[log.size() - 2], "Total KOVO vars  : 0");
  }
}

class CompilerFileTest : public CompilerTest {
 protected:
  test::TempFolder folder;
  const std::filesystem::path& dir = folder.path();
};

TEST_F(CompilerFileTest, ReadsCrLfSourcesAsBytes) {
  const auto path = (dir / "cockpit.txt").string();
  std::ofstream(path, std::ios::binary)
      << "Var 1, Link VARDO_OUT, Output 3 // l\xE1mpara\r\n{\r\n  V1 = 1\r\n}\r\n";
  int32_t mode = 1;
  std::vector<int32_t> seen;
  compiler.set_compile_mode(&mode);
  compiler.set_event_pump([&] { seen.push_back(mode); });
  compiler.compile_script(path);
  EXPECT_FALSE(compiler.compile_failed()) << compiler.compile_log().back();
  EXPECT_EQ(compiler.compile_log()[1], "Open file \"" + path + "\"");
  ASSERT_EQ(tree.variables().size(), 1u);
  EXPECT_EQ(tree.variables()[0]->var.desc, "l\xE1mpara");
  EXPECT_EQ(tree.variables()[0]->children.size(), 1u);
  EXPECT_EQ(mode, 1);  // put back
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), 2);  // held at 2 while compiling
}

TEST_F(CompilerFileTest, ErrorLineIsReadFromTheSource) {
  const auto path = (dir / "bad.txt").string();
  std::ofstream(path, std::ios::binary) << "Var 1\r\n{\r\n   V1 = V2 3\r\n}\r\n";
  int32_t mode = 1;
  compiler.set_compile_mode(&mode);
  compiler.compile_script(path);
  EXPECT_TRUE(compiler.compile_failed());
  const auto& log = compiler.compile_log();
  EXPECT_THAT(std::vector<std::string>(log.end() - 3, log.end()),
              ElementsAre("ERROR! - " + E(92), "Line: 3    V1 = V2 3", " ==> 3"));
  EXPECT_EQ(mode, 1);
}

TEST_F(CompilerFileTest, UnreadableOrHugeSourceRaisesAnError) {
  int32_t mode = 1;
  compiler.set_compile_mode(&mode);
  // A sparse file past the bound; a named pipe and a device, which would hold a reader
  // for ever or without end.
  const std::string huge = (dir / "huge.txt").string();
  { std::ofstream(huge) << ""; }
  std::filesystem::resize_file(huge, kMaxSourceBytes + 1);
  const test::NamedPipe pipe((dir / "pipe.txt").string());
  const struct {
    std::string path;
    std::string why;
  } cases[] = {
      {(dir / "missing.txt").string(), "No such file or directory"},
      {dir.string(), "Is a directory"},
      {huge, kSourceTooLarge},
      {pipe.path(), "a named pipe, not a regular file"},
      {"/dev/zero", "a character device, not a regular file"},
  };
  for (const auto& [path, why] : cases) {
    try {
      compiler.compile_script(path);
      ADD_FAILURE() << path << " compiled";
    } catch (const std::runtime_error& e) {
      EXPECT_THAT(e.what(), ::testing::StartsWith("Cannot "));
      EXPECT_THAT(e.what(), ::testing::EndsWith(path + ": " + why));
    }
    EXPECT_TRUE(compiler.compile_failed());
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(compiler.compile_log().back(), "Phase 1");
  }
}

// ---- robustness ----

TEST_F(CompilerTest, RandomInputGivesMessagesNeverACrash) {
  const std::vector<std::string> words = {
      "Var", "1", "2", "V1", "V2", "&A", "&", "=", "+", ">", "AND", "IF", "ELSE", "CALL", "{",
      "}", "//", "Link", "VJOY", "Device", "Input", "#2", "Name", "A", "Offset", "$FFFF",
      "Length", "8", "TIMER", "NOT", "C0", "L1", "1.5", "-3", "V-3", "V99999", "1e400",
      "Static", "Type", "\t", ",", "(", "\xFF", "\r", "V1e300", "ROUND", "SETSOUND"};
  std::mt19937 rng(12345);
  for (int round = 0; round < 3000; ++round) {
    std::string source;
    const int lines = int(rng() % 12);
    for (int l = 0; l < lines; ++l) {
      const int n = int(rng() % 7);
      for (int w = 0; w < n; ++w) {
        if (rng() % 10 == 0) source += char(rng() % 256);
        else source += words[rng() % words.size()];
        source += rng() % 4 ? " " : "";
      }
      source += "\n";
    }
    tree.clear();
    const auto& log = compile(source);
    ASSERT_GE(log.size(), 4u) << source;
    if (!compiler.compile_failed()) {
      EXPECT_THAT(log.back(), MatchesRegex("Time = .*")) << source;
      // Every variable operand of a successful compile names a declared variable.
      for (const ScriptNode* n : nodes())
        for (int i = 0; i < 4; ++i)
          if (!n->is_variable() && n->lin.vari[i] == OPERAND_VARIABLE) {
            EXPECT_GE(n->lin.valor[i], 0) << source;
            EXPECT_LT(n->lin.valor[i], kVariableCount) << source;
          }
    }
  }
}

}  // namespace
}  // namespace kovo
