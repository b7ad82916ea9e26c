// The function library: number routines, function lines by target kind, and the errors
// that end a run.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "function_library.h"
#include "test_support.h"

namespace kovo::test {
namespace {

TEST(EngineNumberRoutines, Bcd) {
  EXPECT_EQ(ToBcd(1234), 0x1234);
  EXPECT_EQ(ToBcd(99999), 0x99999);
  EXPECT_EQ(ToBcd(123456), 0xC3456);  // the top group keeps everything above 9999
  EXPECT_EQ(ToBcd(0), 0);
  EXPECT_EQ(ToBcd(-12), -0x12);
  EXPECT_EQ(FromBcd(0x1234), 1234);
  EXPECT_EQ(FromBcd(0x1A), 20);
  EXPECT_EQ(FromBcd(0x99999), 99999);
  EXPECT_EQ(FromBcd(0x120000), 180000);
  // Extremes stay defined: the top group of the most negative value.
  EXPECT_EQ(ToBcd(INT32_MIN), int32_t(uint32_t(uint64_t(int64_t(INT32_MIN / 10000) * 65536 -
                                                           0x3648))));
}

TEST(EngineNumberRoutines, RotateAndLimit) {
  struct { double value, low, high, step, rotate, limit; } cases[] = {
      {9, 0, 9, 1, 0, 9},
      {0, 0, 9, -1, 9, 0},
      {0, 0, 9, 25, 15, 9},  // one correction only
      {8, 0, 10, 5, 2, 10},
      {5, 0, 10, 0.5, 5.5, 5.5},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RotateValue(c.value, c.low, c.high, c.step), c.rotate) << c.value << " " << c.step;
    EXPECT_EQ(LimitValue(c.value, c.low, c.high, c.step), c.limit) << c.value << " " << c.step;
  }
}

TEST(EngineNumberRoutines, Power) {
  struct { double b, e, r; } cases[] = {
      {0, 0, 1}, {2, 10, 1024}, {-3, 2, 9}, {-2, 3, -8}, {2, -2, 0.25},
      {4, 0.5, 2}, {0, 0.5, 0}, {0, 3e9, 0}, {10, 3e9, INFINITY},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(power(c.b, c.e), c.r) << c.b << "^" << c.e;
  EXPECT_THROW(power(0, -1), ZeroDivideError);
  EXPECT_THROW(power(-4, 0.5), InvalidOpError);
}

TEST(EngineNumberRoutines, CheckedConversions) {
  EXPECT_EQ(round_checked(2.5), 2);
  EXPECT_EQ(round_checked(-3.5), -4);
  EXPECT_EQ(trunc_checked(-2.9), -2);
  EXPECT_EQ(trunc8(2.9999999999), 3);
  EXPECT_EQ(trunc8(2.99999), 2);
  EXPECT_EQ(trunc8(-1.999999999), -2);
  EXPECT_EQ(bit_number(33), 1);
  EXPECT_EQ(bit_number(-1), 31);
  EXPECT_EQ(round_checked(-9223372036854775808.0), INT64_MIN);
  for (double bad : {double(NAN), double(INFINITY), -double(INFINITY), 9223372036854775808.0, -1e19}) {
    EXPECT_THROW(round_checked(bad), InvalidOpError) << bad;
    EXPECT_THROW(trunc_checked(bad), InvalidOpError) << bad;
    EXPECT_THROW(trunc8(bad), InvalidOpError) << bad;
  }
  EXPECT_THROW(div_checked(1, 0), DivByZeroError);
  EXPECT_THROW(mod_checked(1, 0), DivByZeroError);
  EXPECT_THROW(div_checked(INT64_MIN, -1), IntOverflowError);
  EXPECT_EQ(mod_checked(INT64_MIN, -1), 0);
  EXPECT_EQ(div_checked(-7, 2), -3);
  EXPECT_EQ(mod_checked(-7, 2), -1);
}

TEST(EngineNumberRoutines, SoundAttributes) {
  struct { double f, v, p; int32_t F, Vo, P; } cases[] = {
      {0, -1, 0, 0, -1, 0},          // own rate, volume unchanged
      {50, 150, 300, 100, 100, 100},
      {-1, -5, -300, -1, 0, -100},
      {-7, 50, 10, 100, 50, 10},     // negative frequency other than -1 is raised to 100
      {200000, 100, 0, 100000, 100, 0},
  };
  for (const auto& c : cases) {
    const SoundAttributes s = clamp_sound_attributes(3, c.f, c.v, c.p);
    EXPECT_EQ(s.slot, 3);
    EXPECT_EQ(s.frequency, c.F) << c.f;
    EXPECT_EQ(s.volume, c.Vo) << c.v;
    EXPECT_EQ(s.pan, c.P) << c.p;
  }
}

// ---- function lines ----

struct FnCase {
  const char* name;
  int32_t start;  // the target's value before the line (V10, or L0 through a first line)
  c_lin l;
  double expected;
};

class EngineVariableFunction : public ::testing::TestWithParam<FnCase> {};

TEST_P(EngineVariableFunction, StoresTheResult) {
  const FnCase& c = GetParam();
  EngineFixture f;
  Tnodo* n = f.script.var(1);
  f.v(2).valor = -3;
  f.v(3).valor = -4;
  f.v(10).valor = c.start;
  f.script.add(n, c.l);
  f.set(1, 1);
  EXPECT_TRUE(f.log.empty()) << f.log[0];
  EXPECT_EQ(f.v(10).valor, c.expected);
}

const FnCase kVariableCases[] = {
    {"round", 0, fn(V(10), FN_ROUND, K(2.5)), 2},
    {"setbit", 1, fn(V(10), FN_SETBIT, K(3)), 9},
    {"setbit_33", 0, fn(V(10), FN_SETBIT, K(33)), 2},
    {"setbit_minus_1", 0, fn(V(10), FN_SETBIT, K(-1)), INT32_MIN},
    {"setbit_31_turns_negative", 1, fn(V(10), FN_SETBIT, K(31)), INT32_MIN + 1},
    {"clearbit", -1, fn(V(10), FN_CLEARBIT, K(0)), -2},
    {"abs", 0, fn(V(10), FN_ABS, V(2)), 3},
    {"trunc_rounds_8_places_first", 0, fn(V(10), FN_TRUNC, K(2.9999999999)), 3},
    {"testbit_set", 0, fn(V(10), FN_TESTBIT, K(5), K(2)), 1},
    {"testbit_clear", 0, fn(V(10), FN_TESTBIT, K(5), K(1)), 0},
    {"tobcd", 0, fn(V(10), FN_TOBCD, K(1234)), 4660},
    {"tobcd_large", 0, fn(V(10), FN_TOBCD, K(123456)), 799830},
    {"frombcd", 0, fn(V(10), FN_FROMBCD, K(4660)), 1234},
    {"rotate_wraps", 9, fn(V(10), FN_ROTATE, K(0), K(9), K(1)), 0},
    {"rotate_down", 0, fn(V(10), FN_ROTATE, K(0), K(9), K(-1)), 9},
    {"changebit_clear", 7, fn(V(10), FN_CHANGEBIT, K(1), K(0)), 5},
    {"changebit_set", 0, fn(V(10), FN_CHANGEBIT, K(1), K(3)), 2},
    {"changebitn_set", 0, fn(V(10), FN_CHANGEBITN, K(1), K(0)), 2},
    {"changebitn_clear", 7, fn(V(10), FN_CHANGEBITN, K(1), K(1)), 5},
    {"limit", 8, fn(V(10), FN_LIMIT, K(0), K(10), K(5)), 10},
    {"div", 0, fn(V(10), FN_DIV, K(-7.9), K(2)), -3},
    {"mod", 0, fn(V(10), FN_MOD, K(-7), K(2)), -1},
    {"logn", 0, fn(V(10), FN_LOGN, K(std::exp(3.0))), 3},
    {"random_equal_bounds", 0, fn(V(10), FN_RANDOM, K(5), K(5)), 5},
    {"power_of_negative", 0, fn(V(10), FN_POWER, V(2), K(2)), 9},
    {"power_fraction_of_x", 0, fn(V(10), FN_POWER, K(6.25), K(0.5)), 2},  // 2.5 to even
    {"cos", 0, fn(V(10), FN_COS, K(0)), 1},
    {"sin", 0, fn(V(10), FN_SIN, K(M_PI / 2)), 1},
    {"arct", 0, fn(V(10), FN_ARCT, K(1e9)), 2},  // pi/2
    {"not_stores_nothing", 4, fn(V(10), FN_NOT, K(1)), 4},
    {"setsound_stores_nothing", 4, fn(V(10), FN_SETSOUND, K(1), K(1), K(1)), 4},
    {"unknown_code_stores_nothing", 4, fn(V(10), 99, K(1)), 4},
};
INSTANTIATE_TEST_SUITE_P(EngineLines, EngineVariableFunction, ::testing::ValuesIn(kVariableCases),
                         [](const auto& info) { return std::string(info.param.name); });

class EngineRegisterFunction : public ::testing::TestWithParam<FnCase> {};

TEST_P(EngineRegisterFunction, LeavesTheResultInTheRegister) {
  const FnCase& c = GetParam();
  EngineFixture f;
  Tnodo* n = f.script.var(1);
  f.v(2).valor = -3;
  f.script.add(n, assign(L(0), K(c.start)));
  f.script.add(n, c.l);
  f.script.add(n, assign(V(10), L(0), OP_MUL, K(1e6)));  // six decimals survive the store
  f.v(10).valor = 1;
  f.set(1, 1);
  EXPECT_TRUE(f.log.empty()) << f.log[0];
  EXPECT_EQ(f.v(10).valor, std::nearbyint(c.expected * 1e6));
}

const FnCase kRegisterCases[] = {
    {"round", 0, fn(L(0), FN_ROUND, K(3.5)), 4},
    {"setbit", 1, fn(L(0), FN_SETBIT, K(3)), 9},
    {"trunc_without_8_places", 0, fn(L(0), FN_TRUNC, K(2.9999999999)), 2},
    {"testbit", 0, fn(L(0), FN_TESTBIT, K(4), K(34)), 1},
    {"div", 0, fn(L(0), FN_DIV, K(7), K(2)), 3},
    {"power_truncates_x", 0, fn(L(0), FN_POWER, K(2.9), K(3)), 8},
    {"power_negative_base_integral", 0, fn(L(0), FN_POWER, V(2), K(3)), -27},
    {"logn", 0, fn(L(0), FN_LOGN, K(1)), 0},
    {"abs", 0, fn(L(0), FN_ABS, K(-0.25)), 0.25},
    {"rotate_uses_register", 3, fn(L(0), FN_ROTATE, K(0), K(3), K(1)), 0},
    {"limit_uses_register", 3, fn(L(0), FN_LIMIT, K(0), K(3), K(1)), 3},
    {"timer_does_nothing", 5, fn(L(0), FN_TIMER, K(10), K(1), K(1)), 5},
    {"delay_does_nothing", 5, fn(L(0), FN_DELAY, K(10), K(1)), 5},
    {"toggle_does_nothing", 5, fn(L(0), FN_TOGGLE, K(1)), 5},
    {"setsound_keeps_register", 5, fn(L(0), FN_SETSOUND, K(0), K(50), K(0)), 5},
    {"register_3_does_nothing", 5, fn(L(3), FN_ROUND, K(1)), 5},
};
INSTANTIATE_TEST_SUITE_P(EngineLines, EngineRegisterFunction, ::testing::ValuesIn(kRegisterCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(EngineFunctionLines, ClearbitOfNegativeRegisterIsUnsigned) {
  EngineFixture f;
  Tnodo* n = f.script.var(1);
  f.script.add(n, assign(L(0), K(-1)));
  f.script.add(n, fn(L(0), FN_CLEARBIT, K(0)));
  f.script.add(n, assign(C(0), L(0), OP_EQ, K(4294967294.0)));
  Tnodo* iff = f.script.add(n, if_(C(0)));
  f.script.add(iff, assign(V(10), K(1)));
  f.set(1, 1);
  EXPECT_EQ(f.v(10).valor, 1);
}

TEST(EngineFunctionLines, FlagTargets) {
  EngineFixture f;
  Tnodo* n = f.script.var(1);
  f.script.add(n, fn(C(0), FN_NOT, C(0)));            // false -> true
  f.script.add(n, fn(C(1), FN_TESTBIT, K(8), K(3)));  // bit 3 of 8
  f.script.add(n, fn(C(2), FN_TESTBIT, K(8), K(2)));
  f.script.add(n, fn(C(2), FN_ROUND, K(1)));          // other codes: nothing
  Tnodo* iff = f.script.add(n, if_(C(0), CMP_AND, C(1)));
  f.script.add(iff, assign(V(10), K(1)));
  Tnodo* els = f.script.add(n, if_(C(2)));
  f.script.add(els, assign(V(11), K(1)));
  f.set(1, 1);
  EXPECT_EQ(f.v(10).valor, 1);
  EXPECT_EQ(f.v(11).valor, 0);
}

TEST(EngineFunctionLines, RandomStaysInItsRange) {
  EngineFixture f;
  Tnodo* n = f.script.var(1);
  f.script.add(n, fn(V(10), FN_RANDOM, K(6), K(1)));
  std::set<int32_t> seen;
  for (int i = 0; i < 400; ++i) {
    f.set(1, i + 1);
    seen.insert(f.v(10).valor);
  }
  EXPECT_EQ(seen, (std::set<int32_t>{1, 2, 3, 4, 5}));
  // Bounds at the ends of the 64-bit range stay defined.
  EngineFixture g;
  Tnodo* m = g.script.var(1);
  g.script.add(m, fn(L(0), FN_RANDOM, K(-9.2e18), K(9.2e18)));
  g.set(1, 1);
  EXPECT_TRUE(g.log.empty());
}

TEST(EngineFunctionLines, SetSoundReachesTheOutputs) {
  EngineFixture f;
  Tnodo* n = f.script.var(1);
  f.script.add(n, assign(L(1), K(7)));
  f.script.add(n, fn(L(1), FN_SETSOUND, K(50), K(150), K(-20)));
  f.script.add(n, assign(L(2), K(1024)));
  f.script.add(n, fn(L(2), FN_SETSOUND, K(0), K(-1), K(0)));  // slot out of range
  f.set(1, 1);
  EXPECT_EQ(f.out.calls, std::vector<std::string>{"set_sound 7 100 100 -20"});
}

struct ErrorCase {
  const char* name;
  c_lin l;
  const char* log;
};
class EngineFunctionError : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(EngineFunctionError, EndsTheRunWithItsClass) {
  EngineFixture f;
  Tnodo* n = f.script.var(1);
  f.v(2).valor = -4;
  f.script.add(n, GetParam().l);
  f.script.add(n, assign(V(10), K(1)));
  f.set(1, 1);
  ASSERT_EQ(f.log.size(), 1u);
  EXPECT_EQ(f.log[0].rfind(GetParam().log, 0), 0u) << f.log[0];
  EXPECT_EQ(f.v(10).valor, 0);
}

const ErrorCase kErrorCases[] = {
    {"div_by_zero", fn(V(11), FN_DIV, K(5), K(0.5)), "Script error: EDivByZero: Division by zero"},
    {"mod_by_zero", fn(L(0), FN_MOD, K(5), K(0)), "Script error: EDivByZero: Division by zero"},
    {"logn_zero", fn(L(0), FN_LOGN, K(0)), "Script error: EZeroDivide:"},
    {"logn_negative", fn(V(11), FN_LOGN, K(-1)), "Script error: EInvalidOp:"},
    {"power_zero_negative", fn(V(11), FN_POWER, K(0), K(-2)), "Script error: EZeroDivide:"},
    {"power_negative_fraction", fn(V(11), FN_POWER, V(2), K(0.5)), "Script error: EInvalidOp:"},
    {"round_huge", fn(L(0), FN_ROUND, K(1e19)), "Script error: EInvalidOp:"},
    {"setbit_bit_nan", fn(V(11), FN_SETBIT, K(NAN)), "Script error: EInvalidOp:"},
    {"and_of_infinity", assign(L(0), K(INFINITY), OP_AND, K(1)), "Script error: EInvalidOp:"},
    {"variable_gets_too_big", fn(V(11), FN_POWER, K(10), K(400)), "Script error: EInvalidOp:"},
    {"div_overflow", fn(L(0), FN_DIV, K(-9223372036854775808.0), K(-1)),
     "Script error: EIntOverflow:"},
};
INSTANTIATE_TEST_SUITE_P(EngineLines, EngineFunctionError, ::testing::ValuesIn(kErrorCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kovo::test
