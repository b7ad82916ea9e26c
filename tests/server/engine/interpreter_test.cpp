// Command lines: operators, flags, IF/ELSE, CALL, rounding, and the run's limits.
#include <gtest/gtest.h>

#include <cmath>

#include "test_support.h"

namespace kovo::test {
namespace {

struct EngineInterp : ::testing::Test, EngineFixture {
  // Variable 1 runs the lines; V2 = 7 and V3 = 2 are its inputs.
  Tnodo* root = nullptr;
  void SetUp() override {
    root = script.var(1);
    v(2).valor = 7;
    v(3).valor = 2;
  }
  Tnodo* add(const c_lin& l, Tnodo* parent = nullptr) { return script.add(parent ? parent : root, l); }
  void run() { set(1, v(1).valor + 1); }
};

struct AssignCase {
  const char* name;
  int32_t op;
  Operand a, b;
  int32_t expected;
};

class EngineAssignOperator : public ::testing::TestWithParam<AssignCase> {};

TEST_P(EngineAssignOperator, ComputesInDoublesAndRounds) {
  const AssignCase& c = GetParam();
  EngineFixture f;
  Tnodo* n = f.script.var(1);
  f.v(2).valor = 7;
  f.v(3).valor = 2;
  f.script.add(n, assign(V(10), c.a, c.op, c.b));
  f.v(10).valor = -1;
  f.set(1, 1);
  EXPECT_TRUE(f.log.empty()) << f.log[0];
  EXPECT_EQ(f.v(10).valor, c.expected);
}

const AssignCase kAssignCases[] = {
    {"copy", OP_NONE, V(2), None, 7},
    {"add", OP_ADD, V(2), V(3), 9},
    {"sub", OP_SUB, V(3), V(2), -5},
    {"mul", OP_MUL, V(2), K(1.5), 10},  // 10.5 rounds to even
    {"div", OP_DIV, V(2), V(3), 4},     // 3.5 rounds to 4
    {"div_by_zero_is_zero", OP_DIV, V(2), K(0), 0},
    {"and", OP_AND, K(12), K(10), 8},
    {"or", OP_OR, K(12), K(3), 15},
    {"and_negative", OP_AND, K(-1), K(255), 255},
    {"comparison_in_arithmetic", OP_GT, V(2), V(3), 0},
    {"unknown_operator", 99, V(2), V(3), 0},
    {"round_2_5", OP_NONE, K(2.5), None, 2},
    {"round_3_5", OP_NONE, K(3.5), None, 4},
    {"round_minus_2_5", OP_NONE, K(-2.5), None, -2},
    {"low_32_bits", OP_NONE, K(4294967297.0), None, 1},
    {"low_32_bits_negative", OP_NONE, K(2147483648.0), None, INT32_MIN},
    {"register_out_of_range_reads_0", OP_ADD, L(7), K(3), 3},
    {"register_number_truncates_toward_zero", OP_ADD, L(-0.5), K(3), 3},
    {"flag_operand_reads_0", OP_ADD, C(0), K(3), 3},
};
INSTANTIATE_TEST_SUITE_P(EngineLines, EngineAssignOperator, ::testing::ValuesIn(kAssignCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineInterp, RegistersCarryValuesWithinARunOnly) {
  add(assign(L(0), L(0), OP_ADD, K(5)));
  add(assign(L(1), L(0), OP_DIV, K(0)));
  add(assign(V(10), L(0), OP_ADD, L(1)));
  add(assign(L(9), K(1)));  // dropped
  add(assign(L(-0.5), L(0), OP_ADD, K(1)));  // trunc(-0.5) names L0
  add(assign(V(11), L(0)));
  run();
  run();
  EXPECT_EQ(v(10).valor, 5);
  EXPECT_EQ(v(11).valor, 6);
}

struct FlagCase {
  const char* name;
  c_lin set_flag;
  bool expected;
};

class EngineFlagAssignment : public ::testing::TestWithParam<FlagCase> {};

TEST_P(EngineFlagAssignment, SetsTheFlag) {
  EngineFixture f;
  Tnodo* n = f.script.var(1);
  f.v(2).valor = 7;
  f.v(3).valor = 2;
  f.script.add(n, assign(C(1), K(1), OP_EQ, K(1)));  // C1 := true
  f.script.add(n, GetParam().set_flag);
  Tnodo* iff = f.script.add(n, if_(C(0)));
  f.script.add(iff, assign(V(10), K(1)));
  Tnodo* els = f.script.add(n, else_());
  f.script.add(els, assign(V(10), K(2)));
  f.set(1, 1);
  EXPECT_EQ(f.v(10).valor, GetParam().expected ? 1 : 2);
}

const FlagCase kFlagCases[] = {
    {"greater", assign(C(0), V(2), OP_GT, V(3)), true},
    {"less", assign(C(0), V(2), OP_LT, V(3)), false},
    {"equal", assign(C(0), V(2), OP_EQ, K(7)), true},
    {"not_equal", assign(C(0), V(2), OP_NE, K(7)), false},
    {"greater_equal", assign(C(0), V(3), OP_GE, K(2)), true},
    {"less_equal", assign(C(0), V(2), OP_LE, K(2)), false},
    {"arithmetic_code_gives_true", assign(C(0), V(2), OP_ADD, V(3)), true},
    {"copy_of_flag", assign(C(0), C(2)), false},
    {"flag_and", assign(C(0), C(1), OP_AND, C(2)), false},
    {"flag_or", assign(C(0), C(1), OP_OR, C(2)), true},
    {"flag_other_code_true", assign(C(0), C(2), OP_GT, C(2)), true},
    {"flag_out_of_range_reads_true", assign(C(0), C(5)), true},
};
INSTANTIATE_TEST_SUITE_P(EngineLines, EngineFlagAssignment, ::testing::ValuesIn(kFlagCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct IfCase {
  const char* name;
  c_lin condition;
  bool holds;
};

class EngineIfLine : public ::testing::TestWithParam<IfCase> {};

TEST_P(EngineIfLine, RunsItsBlockWhenTheConditionHolds) {
  EngineFixture f;
  Tnodo* n = f.script.var(1);
  f.v(2).valor = 7;
  f.script.add(n, assign(C(1), K(1), OP_EQ, K(1)));
  Tnodo* iff = f.script.add(n, GetParam().condition);
  f.script.add(iff, assign(V(10), K(1)));
  f.set(1, 1);
  EXPECT_EQ(f.v(10).valor, GetParam().holds ? 1 : 0);
}

const IfCase kIfCases[] = {
    {"greater", if_(V(2), CMP_GT, K(6)), true},
    {"less", if_(V(2), CMP_LT, K(6)), false},
    {"equal", if_(V(2), CMP_EQ, K(7)), true},
    {"not_equal", if_(V(2), CMP_NE, K(7)), false},
    {"greater_equal", if_(V(2), CMP_GE, K(8)), false},
    {"less_equal", if_(V(2), CMP_LE, K(7)), true},
    {"single_operand_always_holds", if_(L(1)), true},
    {"flag_alone", if_(C(0)), false},
    {"flag_and", if_(C(1), CMP_AND, C(0)), false},
    {"flag_or", if_(C(1), CMP_OR, C(0)), true},
    {"flag_other_code", if_(C(0), CMP_EQ, C(0)), true},
};
INSTANTIATE_TEST_SUITE_P(EngineLines, EngineIfLine, ::testing::ValuesIn(kIfCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineInterp, ElseRules) {
  // An ELSE first in a run holds (the IF flag starts false).
  Tnodo* e1 = add(else_());
  add(assign(V(10), K(1)), e1);
  // Failed IF: the first ELSE runs, leaving it sets the flag, the second is skipped.
  Tnodo* iff = add(if_(K(0), CMP_GT, K(1)));
  add(assign(V(11), K(1)), iff);
  Tnodo* e2 = add(else_());
  add(assign(V(12), K(1)), e2);
  Tnodo* e3 = add(else_());
  add(assign(V(13), K(1)), e3);
  // An empty IF that holds is pushed and popped; the ELSE after it is skipped.
  add(if_(K(1), CMP_GT, K(0)));
  Tnodo* e4 = add(else_());
  add(assign(V(14), K(1)), e4);
  run();
  EXPECT_EQ(v(10).valor, 1);
  EXPECT_EQ(v(11).valor, 0);
  EXPECT_EQ(v(12).valor, 1);
  EXPECT_EQ(v(13).valor, 0);
  EXPECT_EQ(v(14).valor, 0);
}

TEST_F(EngineInterp, NestedBlocksResumeAfterTheirParent) {
  Tnodo* outer = add(if_(V(2), CMP_EQ, K(7)));
  Tnodo* inner = add(if_(V(3), CMP_EQ, K(2)), outer);
  add(assign(V(10), K(1)), inner);
  add(assign(V(11), K(1)), outer);
  add(assign(V(12), K(1)));
  run();
  EXPECT_EQ(v(10).valor + v(11).valor + v(12).valor, 3);
}

TEST_F(EngineInterp, CallLines) {
  Tnodo* sub = script.var(40, LINK_SUBRUTINE);
  script.add(sub, assign(V(41), V(41), OP_ADD, K(1)));
  script.var(42);
  add(call(V(40)));          // runs the subroutine again with its own value
  add(call(V(40)));
  add(call(K(42)));          // plain variable, no argument: nothing
  add(call(V(43), K(2.5)));  // with an argument: assigned, rounded
  add(call(V(1)));           // itself: nothing
  run();
  EXPECT_EQ(v(41).valor, 2);
  EXPECT_EQ(v(42).valor, 0);
  EXPECT_EQ(v(43).valor, 2);
  EXPECT_EQ(v(1).valor, 1);
}

TEST_F(EngineInterp, EmptyAndUnknownLineKindsArePassedOver) {
  add(line(LINE_EMPTY, {}));
  add(line(77, {V(10), K(5)}));
  add(line(-3, {}));
  add(assign(V(10), K(3)));
  run();
  EXPECT_EQ(v(10).valor, 3);
  EXPECT_TRUE(log.empty());
}

TEST_F(EngineInterp, AssignmentCycleIsStoppedWithAScriptError) {
  add(assign(V(1), V(1), OP_ADD, K(1)));
  add(assign(V(10), K(1)));
  run();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].rfind("Script error: EStackOverflow: assignments nested deeper than 256", 0),
            0u)
      << log[0];
  EXPECT_EQ(v(1).valor, ScriptEngine::kMaxDepth + 1);
  EXPECT_EQ(v(10).valor, 0);
  // The depth count unwound: the next assignment runs normally again.
  log.clear();
  Tnodo* other = script.var(20);
  script.add(other, assign(V(21), K(4)));
  set(20, 1);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(v(21).valor, 4);
}

TEST_F(EngineInterp, RunsThatMultiplyWithinTheDepthAreStopped) {
  // Subroutine 40 counts its depth in V50 and calls 41 twice, which calls 40 back: each
  // branch ends at depth 60, yet the runs double at every level.
  Tnodo* a = script.var(40, LINK_SUBRUTINE);
  Tnodo* down = script.add(a, if_(V(50), CMP_LT, K(60)));
  script.add(down, assign(V(50), V(50), OP_ADD, K(1)));
  script.add(down, call(V(41)));
  script.add(down, call(V(41)));
  script.add(down, assign(V(50), V(50), OP_SUB, K(1)));
  Tnodo* b = script.var(41, LINK_SUBRUTINE);
  script.add(b, call(V(40)));
  add(call(V(40)));
  add(assign(V(10), K(1)));
  run();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].rfind("Script error: EStackOverflow: more than 100000 runs of command lines "
                         "from one assignment",
                         0),
            0u)
      << log[0];
  EXPECT_EQ(v(10).valor, 0);
  // The count starts again with the next assignment from outside.
  log.clear();
  v(50).valor = 60;
  set(1, v(1).valor + 1);
  EXPECT_TRUE(log.empty()) << log[0];
  EXPECT_EQ(v(10).valor, 1);
}

TEST_F(EngineInterp, BlockNestingBeyondTheStackIsRefused) {
  Tnodo* parent = root;
  for (int i = 0; i < ScriptEngine::kBlockStack + 1; ++i) parent = add(if_(L(0)), parent);
  add(assign(V(10), K(1)), parent);
  run();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0], "Script error: ENestingTooDeep: IF/ELSE blocks nested deeper than 200 in V0001");
  EXPECT_EQ(v(10).valor, 0);
}

TEST_F(EngineInterp, BlockNestingAtTheStackSizeRuns) {
  Tnodo* parent = root;
  for (int i = 0; i < ScriptEngine::kBlockStack; ++i) parent = add(if_(L(0)), parent);
  add(assign(V(10), K(1)), parent);
  run();
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(v(10).valor, 1);
}

struct BadNumberCase {
  const char* name;
  c_lin l;
};
class EngineBadVariableNumber : public ::testing::TestWithParam<BadNumberCase> {};

TEST_P(EngineBadVariableNumber, IsAScriptErrorNotAnOutOfBoundsAccess) {
  EngineFixture f;
  Tnodo* n = f.script.var(1);
  f.script.add(n, GetParam().l);
  f.script.add(n, assign(V(10), K(1)));
  f.set(1, 1);
  ASSERT_EQ(f.log.size(), 1u);
  EXPECT_EQ(f.log[0].rfind("Script error: ERangeError: variable number", 0), 0u) << f.log[0];
  EXPECT_EQ(f.v(10).valor, 0);
}

const BadNumberCase kBadNumbers[] = {
    {"target_10000", assign(V(10000), K(1))},
    {"target_negative", assign(V(-1), K(1))},
    {"source_nan", assign(V(10), V(std::nan("")))},
    {"source_huge", assign(V(10), V(1e300))},
    {"if_operand", if_(V(-0.5 - 1), CMP_GT, K(0))},
    {"call_target", call(K(12345))},
    {"function_target", fn(V(20000), FN_ABS, K(1))},
    {"function_argument", fn(V(10), FN_LIMIT, K(1), V(-7), K(3))},
};
INSTANTIATE_TEST_SUITE_P(EngineLines, EngineBadVariableNumber, ::testing::ValuesIn(kBadNumbers),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineInterp, ErrorInNestedAssignmentEndsEveryEnclosingRun) {
  Tnodo* inner = script.var(30);
  script.add(inner, fn(V(31), FN_DIV, K(1), K(0)));
  add(assign(V(30), K(1)));
  add(assign(V(10), K(1)));
  run();
  EXPECT_EQ(log, std::vector<std::string>{"Script error: EDivByZero: Division by zero"});
  EXPECT_EQ(v(10).valor, 0);
  EXPECT_EQ(v(30).valor, 1);
}

TEST_F(EngineInterp, NanReachingAVariableIsInvalidOp) {
  add(fn(L(0), FN_LOGN, K(-0.0 + 1)));  // 0
  add(assign(L(1), K(0), OP_DIV, K(0)));  // "/" by 0 is 0, never NaN
  add(assign(V(10), L(1)));
  add(fn(L(2), FN_COS, K(INFINITY)));    // NaN
  add(assign(V(11), L(2)));
  run();
  EXPECT_EQ(v(10).valor, 0);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].rfind("Script error: EInvalidOp:", 0), 0u) << log[0];
}

}  // namespace
}  // namespace kovo::test
