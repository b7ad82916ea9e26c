// TIMER, DELAY and TOGGLE worked off tick by tick.
#include <gtest/gtest.h>

#include "test_support.h"

namespace kovo::test {
namespace {

struct EngineTimed : ::testing::Test, EngineFixture {
  Tnodo* root = nullptr;
  void SetUp() override { root = script.var(1); }
  Tnodo* add(const c_lin& l) { return script.add(root, l); }
  // Values of variable n after each of `ticks` ticks.
  std::vector<int32_t> ticks(int32_t n, int count) {
    std::vector<int32_t> seen;
    for (int i = 0; i < count; ++i) {
      engine.RunTimedAssignments();
      seen.push_back(v(n).valor);
    }
    return seen;
  }
};

using Values = std::vector<int32_t>;

struct RampCase {
  const char* name;
  int32_t start, final_value, step, every;
  Values expected;  // after each tick
  size_t left;      // entries still listed at the end
};

class EngineRamp : public ::testing::TestWithParam<RampCase> {};

TEST_P(EngineRamp, StepsUntilTheFinalValueIsReachedOrPassed) {
  const RampCase& c = GetParam();
  EngineFixture f;
  Tnodo* n = f.script.var(1);
  f.script.add(n, fn(V(10), FN_TIMER, K(c.final_value), K(c.step), K(c.every)));
  f.v(10).valor = c.start;
  f.set(1, 1);
  Values seen;
  for (size_t i = 0; i < c.expected.size(); ++i) {
    f.engine.RunTimedAssignments();
    seen.push_back(f.v(10).valor);
  }
  EXPECT_EQ(seen, c.expected);
  EXPECT_EQ(f.engine.timed_assignments().size(), c.left);
}

const RampCase kRamps[] = {
    {"up_by_3_every_5", 0, 10, 3, 5,
     {0, 0, 0, 0, 3, 3, 3, 3, 3, 6, 6, 6, 6, 6, 9, 9, 9, 9, 9, 12, 12, 12, 12, 12, 12}, 0},
    {"down", 10, 4, -3, 1, {7, 4, 4}, 0},
    {"already_beyond", 20, 10, 1, 1, {21, 21}, 0},
    {"step_0_below_final_keeps_firing", 0, 10, 0, 1, {0, 0, 0}, 1},
    {"step_0_at_final_ends", 10, 10, 0, 1, {10, 10}, 0},
    {"zero_ticks_never_fire", 0, 10, 1, 0, {0, 0, 0}, 1},
    {"negative_ticks_never_fire", 0, 10, 1, -5, {0, 0, 0}, 1},
    {"wraps_at_32_bits", INT32_MAX, INT32_MAX, 1, 1, {INT32_MIN, INT32_MIN + 1}, 1},
};
INSTANTIATE_TEST_SUITE_P(EngineTimer, EngineRamp, ::testing::ValuesIn(kRamps),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineTimed, DelayAssignsOnceAfterItsTicks) {
  add(fn(V(10), FN_DELAY, K(5), K(1)));
  add(fn(V(11), FN_DELAY, K(6), K(3)));
  set(1, 1);
  EXPECT_EQ(ticks(10, 1), Values{5});
  EXPECT_EQ(ticks(11, 3), (Values{0, 6, 6}));
  EXPECT_TRUE(engine.timed_assignments().empty());
}

TEST_F(EngineTimed, TwoTimersOnOneVariableAreIndependent) {
  add(fn(V(10), FN_TIMER, K(100), K(1), K(1)));
  add(fn(V(10), FN_TIMER, K(100), K(10), K(2)));
  set(1, 1);
  EXPECT_EQ(ticks(10, 4), (Values{1, 12, 13, 24}));
}

TEST_F(EngineTimed, EntriesQueuedDuringATickWaitForTheNext) {
  Tnodo* chain = script.var(10);
  script.add(chain, fn(V(11), FN_DELAY, K(7), K(1)));
  add(fn(V(10), FN_DELAY, K(1), K(1)));
  set(1, 1);
  EXPECT_EQ(ticks(11, 1), Values{0});
  EXPECT_EQ(ticks(11, 1), Values{7});
}

TEST_F(EngineTimed, ErrorInOneEntryIsReportedAndTheOthersRun) {
  Tnodo* bad = script.var(20);
  script.add(bad, fn(V(21), FN_DIV, K(1), K(0)));
  add(fn(V(20), FN_DELAY, K(1), K(1)));   // its lines fail
  add(fn(V(20), FN_TIMER, K(5), K(2), K(1)));  // a ramp whose lines fail too
  add(fn(V(22), FN_DELAY, K(3), K(1)));
  add(fn(V(23), FN_TOGGLE, K(0)));
  Tnodo* bad_pulse = script.var(24);
  script.add(bad_pulse, fn(V(21), FN_MOD, K(1), K(0)));
  add(fn(V(24), FN_TOGGLE, K(1)));  // setting the bit fails already
  engine.set_toggle_delay(1);
  set(1, 1);  // V24's lines fail while the TOGGLE sets its bit
  log.clear();
  now_ms = 10000;
  engine.RunTimedAssignments();
  EXPECT_EQ(log, std::vector<std::string>{"Script error: EDivByZero: Division by zero"});
  EXPECT_EQ(v(22).valor, 3);
  EXPECT_EQ(v(23).valor, 0);  // pulse cleared
  EXPECT_EQ(v(24).valor, 0);
  EXPECT_EQ(v(20).valor, 3);  // the delay's 1, then the ramp's step
  engine.RunTimedAssignments();
  EXPECT_EQ(v(20).valor, 5);  // the ramp went on despite its errors, and ended
  EXPECT_TRUE(engine.timed_assignments().empty());
  EXPECT_TRUE(engine.pulse_ring().empty());
}

TEST_F(EngineTimed, TogglePulsesTheBit) {
  Tnodo* watched = script.var(10);
  script.add(watched, assign(V(11), V(11), OP_ADD, K(1)));  // counts the changes
  add(fn(V(10), FN_TOGGLE, K(0)));
  set(1, 1);
  EXPECT_EQ(v(10).valor, 1);
  EXPECT_EQ(ticks(10, 3), (Values{1, 0, 0}));
  EXPECT_EQ(v(11).valor, 2);
  EXPECT_TRUE(engine.pulse_ring().empty());
}

TEST_F(EngineTimed, SecondToggleWhilePendingSetsTheBitButQueuesNothing) {
  add(fn(V(10), FN_TOGGLE, V(2)));
  v(2).valor = 0;
  set(1, 1);
  v(2).valor = 3;
  set(1, 2);
  EXPECT_EQ(v(10).valor, 9);
  EXPECT_EQ(ticks(10, 3), (Values{9, 8, 8}));
}

TEST_F(EngineTimed, ToggleDelayZeroClearsAtTheNextTick) {
  engine.set_toggle_delay(0);
  add(fn(V(10), FN_TOGGLE, K(4)));
  set(1, 1);
  EXPECT_EQ(v(10).valor, 16);
  EXPECT_EQ(ticks(10, 1), Values{0});
  EXPECT_TRUE(engine.pulse_ring().empty());
}

TEST_F(EngineTimed, RingWrapsPastItsEnd) {
  // 302 pulses one after the other: the last takes index 0 again and head follows it.
  engine.set_toggle_delay(1);
  add(fn(V(10), FN_TOGGLE, K(0)));
  for (int i = 0; i < 302; ++i) {
    set(1, i + 1);
    ASSERT_EQ(v(10).valor, 1);
    engine.RunTimedAssignments();
    ASSERT_EQ(v(10).valor, 0) << i;
  }
  EXPECT_EQ(engine.pulse_ring().head, 1);
  EXPECT_EQ(engine.pulse_ring().tail, 1);
}

TEST_F(EngineTimed, FullRingRefusesTheNewPulse) {
  // 300 variables with a pending pulse fill the ring; the 301st is refused, not lost.
  for (int n = 100; n < 401; ++n) {
    EXPECT_EQ(engine.QueuePulse(n, 0),
              n < 400 ? ScriptEngine::Pulse::Queued : ScriptEngine::Pulse::Refused)
        << n;
  }
  EXPECT_EQ(engine.pulse_ring().pending(), 300);
  EXPECT_EQ(log, std::vector<std::string>{
                     "Script error: EPulseRingFull: 300 TOGGLE pulses pending, new pulse refused"});
  for (int n = 100; n < 400; ++n) v(n).valor = 1;
  engine.RunTimedAssignments();
  engine.RunTimedAssignments();
  EXPECT_TRUE(engine.pulse_ring().empty());
  EXPECT_EQ(v(399).valor, 0);
}

TEST_F(EngineTimed, ARefusedToggleSetsNoBit) {
  // With the ring full, the TOGGLE's pulse is refused: its bit is not set either, since
  // nothing would ever clear it. The variable keeps its value and runs no lines.
  add(fn(V(10), FN_TOGGLE, K(2)));
  script.add(script.var(10), assign(V(11), V(11), OP_ADD, K(1)));
  for (int n = 100; n < 400; ++n) ASSERT_EQ(engine.QueuePulse(n, 0), ScriptEngine::Pulse::Queued);
  v(10).valor = 1;
  set(1, 1);
  EXPECT_EQ(v(10).valor, 1);
  EXPECT_EQ(v(11).valor, 0);
  EXPECT_EQ(log, std::vector<std::string>{
                     "Script error: EPulseRingFull: 300 TOGGLE pulses pending, new pulse refused"});
  EXPECT_EQ(ticks(10, 3), (Values{1, 1, 1}));
  // Once the ring has room the same TOGGLE pulses as usual.
  set(1, 2);
  EXPECT_EQ(v(10).valor, 5);
  EXPECT_EQ(ticks(10, 2), (Values{5, 1}));
}

TEST_F(EngineTimed, StepTimesThatNeverFireAreBoundedApartAndNeverBlockWorkThatFires) {
  // A peer that keeps setting a TIMER's step time to 0 or less: each set queues an entry
  // that never fires. They cost no tick, the oldest go beyond their own bound (logged at
  // most once a second with the count), and work that can fire is still taken.
  add(fn(V(10), FN_TIMER, K(100), K(1), V(2)));
  const size_t kept = TimedAssignmentTable::kMaxDormant;
  const size_t changes = kept + 2000;
  for (size_t i = 0; i < changes; ++i) {
    v(2).valor = i % 2 == 0 ? 0 : -1;
    set(1, int32_t(i + 1));
  }
  const TimedAssignmentTable& table = engine.timed_assignments();
  EXPECT_EQ(table.dormant().size(), kept);
  EXPECT_EQ(table.dropped(), changes - kept);
  EXPECT_TRUE(table.live().empty());  // nothing for a tick to walk
  // The oldest went: the entry queued last is kept.
  EXPECT_EQ(table.dormant().back().tiempo, int32_t((changes - 1) % 2 == 0 ? 0 : -1));
  const std::string text = " TIMER/DELAY entries with a step time of 0 or less (never firing) "
                           "dropped since the load; the latest 1000 are kept";
  EXPECT_EQ(log, std::vector<std::string>{"Timed work: 1" + text});
  // A second later the tick writes the rest with its count.
  now_ms += 1000;
  v(2).valor = 1;
  set(1, 1);  // a ramp that fires
  EXPECT_EQ(ticks(10, 100).back(), 100);
  EXPECT_EQ(log, (std::vector<std::string>{"Timed work: 1" + text,
                                           "Timed work: 2000" + text +
                                               " [1998 similar lines not shown]"}));
  // A reload empties the table and the count.
  engine.reset();
  EXPECT_TRUE(table.empty());
  EXPECT_EQ(table.dropped(), 0u);
}

TEST_F(EngineTimed, PendingWorkThatFiresIsBoundedAndAFullTableRefusesMore) {
  add(fn(V(10), FN_DELAY, K(7), K(1000000)));
  const size_t cap = TimedAssignmentTable::kMaxEntries;
  for (size_t i = 0; i < cap + 10; ++i) set(1, int32_t(i + 1));
  EXPECT_EQ(engine.timed_assignments().live().size(), cap);
  EXPECT_EQ(log, std::vector<std::string>{"Script error: ETimedTableFull: 50000 TIMER and "
                                          "DELAY entries pending, new entry refused"});
  // A reload empties the table; the same line works again.
  engine.reset();
  Tnodo* root2 = script.var(1);
  script.add(root2, fn(V(10), FN_TIMER, K(2), K(1), K(1)));
  set(1, 5);
  EXPECT_EQ(ticks(10, 3), (Values{1, 2, 2}));
  EXPECT_TRUE(engine.timed_assignments().empty());
}

TEST_F(EngineTimed, ResetDropsPendingWork) {
  add(fn(V(10), FN_DELAY, K(5), K(1)));
  add(fn(V(11), FN_TOGGLE, K(0)));
  set(1, 1);
  engine.reset();
  EXPECT_TRUE(engine.timed_assignments().empty());
  EXPECT_TRUE(engine.pulse_ring().empty());
  engine.RunTimedAssignments();
  EXPECT_EQ(v(10).valor, 0);
}

}  // namespace
}  // namespace kovo::test
