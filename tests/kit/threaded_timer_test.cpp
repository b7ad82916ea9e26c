#include "threaded_timer.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace kovo {
namespace {

using namespace std::chrono_literals;

// Ticks reach the handler only through the event loop of the thread that owns the timer.
class ThreadedTimerTest : public ::testing::Test {
 protected:
  // Serves events until `done` holds or a generous time has passed.
  static bool PumpUntil(const std::function<bool()>& done,
                        std::chrono::milliseconds limit = 10s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }
  static void PumpFor(std::chrono::milliseconds span) {
    PumpUntil([] { return false; }, span);
  }

  int argc_ = 1;
  char name_[16] = "kit_timer_test";
  char* argv_[2] = {name_, nullptr};
  QCoreApplication app_{argc_, argv_};
};

TEST_F(ThreadedTimerTest, NewTimerIsDisabledWithDefaults) {
  TThreadedTimer timer;
  EXPECT_FALSE(timer.Enabled());
  EXPECT_FALSE(timer.AllowZero());
  EXPECT_EQ(timer.Interval(), 1000u);
  EXPECT_FALSE(timer.OnTimer());
  EXPECT_EQ(timer.GetThreadPriority(), ThreadPriority::Normal);

  int ticks = 0;
  timer.SetInterval(1);
  timer.SetOnTimer([&](TThreadedTimer&) { ++ticks; });
  PumpFor(200ms);
  EXPECT_EQ(ticks, 0);
}

TEST_F(ThreadedTimerTest, EnabledTimerTicksRepeatedlyOnTheMainThreadWithItselfAsSender) {
  TThreadedTimer timer;
  int ticks = 0;
  bool right_sender = true;
  bool on_main_thread = true;
  const auto main_thread = std::this_thread::get_id();
  timer.SetInterval(5);
  timer.SetOnTimer([&](TThreadedTimer& sender) {
    ++ticks;
    right_sender = right_sender && &sender == &timer;
    on_main_thread = on_main_thread && std::this_thread::get_id() == main_thread;
  });
  timer.SetEnabled(true);
  EXPECT_TRUE(PumpUntil([&] { return ticks >= 3; }));
  EXPECT_TRUE(right_sender);
  EXPECT_TRUE(on_main_thread);
}

TEST_F(ThreadedTimerTest, ZeroIntervalTicksOnlyWithAllowZero) {
  TThreadedTimer timer;
  int ticks = 0;
  timer.SetOnTimer([&](TThreadedTimer&) { ++ticks; });
  timer.SetInterval(0);
  timer.SetEnabled(true);
  PumpFor(200ms);
  EXPECT_EQ(ticks, 0);

  timer.SetAllowZero(true);
  EXPECT_TRUE(PumpUntil([&] { return ticks >= 20; }));
}

TEST_F(ThreadedTimerTest, SettingTheSameIntervalAgainDoesNotRestartIt) {
  // Were every equal assignment a restart, setting it far more often than the interval
  // would keep the timer from ever ticking.
  TThreadedTimer timer;
  int ticks = 0;
  timer.SetOnTimer([&](TThreadedTimer&) { ++ticks; });
  timer.SetInterval(50);
  timer.SetEnabled(true);
  EXPECT_TRUE(PumpUntil([&] {
    timer.SetInterval(50);
    timer.SetEnabled(true);
    timer.SetAllowZero(false);
    return ticks >= 2;
  }));
}

TEST_F(ThreadedTimerTest, OneShotHandlerRunsOncePerEnabling) {
  TThreadedTimer timer;
  int ticks = 0;
  timer.SetInterval(1);
  timer.SetOnTimer([&](TThreadedTimer& sender) {
    sender.SetEnabled(false);
    ++ticks;
  });
  for (int enabling = 1; enabling <= 2; ++enabling) {
    timer.SetEnabled(true);
    EXPECT_TRUE(PumpUntil([&] { return ticks == enabling; }));
    PumpFor(100ms);
    EXPECT_EQ(ticks, enabling);
  }
}

TEST_F(ThreadedTimerTest, TickHandedOverAfterDisablingDoesNotRunTheHandler) {
  TThreadedTimer timer;
  int ticks = 0;
  timer.SetOnTimer([&](TThreadedTimer&) { ++ticks; });
  timer.SetInterval(1);
  timer.SetEnabled(true);
  std::this_thread::sleep_for(100ms);  // a tick is handed over while nobody serves it
  timer.SetEnabled(false);
  PumpFor(100ms);
  EXPECT_EQ(ticks, 0);
}

TEST_F(ThreadedTimerTest, DestroyingWhileATickIsHandedOverReturnsWithoutCallingIt) {
  int ticks = 0;
  {
    TThreadedTimer timer;
    timer.SetOnTimer([&](TThreadedTimer&) { ++ticks; });
    timer.SetInterval(1);
    timer.SetEnabled(true);
    std::this_thread::sleep_for(100ms);  // the worker now waits for the main thread
  }
  PumpFor(50ms);
  EXPECT_EQ(ticks, 0);
}

TEST_F(ThreadedTimerTest, SlowHandlerNeverHasASecondTickQueuedBehindIt) {
  // The handler serves events itself after outlasting the interval many times: a tick
  // queued meanwhile would run inside it.
  TThreadedTimer timer;
  int depth = 0, deepest = 0, ticks = 0;
  timer.SetInterval(1);
  timer.SetOnTimer([&](TThreadedTimer&) {
    ++depth;
    deepest = std::max(deepest, depth);
    ++ticks;
    std::this_thread::sleep_for(50ms);
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(10ms);
    QCoreApplication::processEvents();
    --depth;
  });
  timer.SetEnabled(true);
  EXPECT_TRUE(PumpUntil([&] { return ticks >= 3; }));
  EXPECT_EQ(deepest, 1);
}

TEST_F(ThreadedTimerTest, HandlerMayDestroyItsOwnTimer) {
  auto timer = std::make_unique<TThreadedTimer>();
  int ticks = 0;
  timer->SetInterval(1);
  timer->SetOnTimer([&](TThreadedTimer&) {
    ++ticks;
    timer.reset();
  });
  timer->SetEnabled(true);
  EXPECT_TRUE(PumpUntil([&] { return timer == nullptr; }));
  PumpFor(50ms);
  EXPECT_EQ(ticks, 1);
}

TEST_F(ThreadedTimerTest, OwnerDestroysTheTimer) {
  auto owner = std::make_unique<QObject>();
  int ticks = 0;
  auto* timer = new TThreadedTimer(owner.get());
  timer->SetInterval(1);
  timer->SetOnTimer([&](TThreadedTimer&) { ++ticks; });
  timer->SetEnabled(true);
  EXPECT_TRUE(PumpUntil([&] { return ticks >= 1; }));
  owner.reset();  // takes the timer and its worker with it
  const int seen = ticks;
  PumpFor(50ms);
  EXPECT_EQ(ticks, seen);
}

TEST_F(ThreadedTimerTest, PriorityCanBeLowered) {
  TThreadedTimer timer;
  timer.SetThreadPriority(ThreadPriority::Lowest);
  EXPECT_EQ(timer.GetThreadPriority(), ThreadPriority::Lowest);
}

}  // namespace
}  // namespace kovo
