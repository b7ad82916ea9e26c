// The 10 ms timing thread: it counts due ticks and wakes the main thread once per burst.
#include "tick_timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace kovo {
namespace {

// Waits (without asserting any duration) until `done` holds; the deadline only keeps a
// broken timer from hanging the test.
template <class F>
bool eventually(F done) {
  for (int i = 0; i < 3000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return done();
}

TEST(TickTimer, WakesOncePerBurstAndCountsEveryTick) {
  std::atomic<int> wakes{0};
  TickTimer timer([&] { ++wakes; });
  timer.start();
  ASSERT_TRUE(eventually([&] { return timer.deadlines_passed() >= 5; }));
  // Nobody took the ticks: one wake-up, however many ticks are due.
  EXPECT_EQ(wakes.load(), 1);
  const int32_t first = timer.take_pending();
  EXPECT_GE(first, 5);
  ASSERT_TRUE(eventually([&] { return wakes.load() == 2; }));
  timer.stop();
  EXPECT_FALSE(timer.running());
  const int64_t passed = timer.deadlines_passed();
  EXPECT_EQ(first + timer.take_pending(), passed);
}

TEST(TickTimer, StopsPromptlyAndCanStartAgain) {
  std::atomic<int> wakes{0};
  TickTimer timer([&] { ++wakes; });
  timer.stop();  // harmless before a start
  timer.start();
  timer.start();  // one thread only
  ASSERT_TRUE(eventually([&] { return wakes.load() == 1; }));
  timer.stop();
  timer.stop();
  timer.take_pending();
  timer.start();
  ASSERT_TRUE(eventually([&] { return wakes.load() == 2; }));
}

}  // namespace
}  // namespace kovo
