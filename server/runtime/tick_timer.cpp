#include "tick_timer.h"

#include <cerrno>
#include <ctime>

namespace kovo {

namespace {

constexpr int64_t kNsPerSecond = 1000000000;
// A main thread stuck for long must not let the count grow without bound; far more
// than one wake-up ever runs is enough.
constexpr int32_t kPendingCap = 1000000;

int64_t to_ns(const timespec& t) { return int64_t(t.tv_sec) * kNsPerSecond + t.tv_nsec; }
timespec from_ns(int64_t ns) {
  timespec t;
  t.tv_sec = time_t(ns / kNsPerSecond);
  t.tv_nsec = long(ns % kNsPerSecond);
  return t;
}

}  // namespace

TickTimer::TickTimer(std::function<void()> wake, std::chrono::nanoseconds period)
    : wake_(std::move(wake)), period_(period) {}

TickTimer::~TickTimer() { stop(); }

void TickTimer::start() {
  if (thread_.joinable()) return;
  stop_ = false;
  thread_ = std::thread([this] { run(); });
}

void TickTimer::stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

void TickTimer::run() {
  const int64_t period = period_.count();
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  int64_t deadline = to_ns(now) + period;
  while (!stop_.load(std::memory_order_relaxed)) {
    const timespec until = from_ns(deadline);
    const int rc = clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
    if (rc == EINTR) continue;
    if (stop_.load(std::memory_order_relaxed)) break;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const int64_t late = to_ns(now) - deadline;
    if (late > max_lateness_ns_.load(std::memory_order_relaxed))
      max_lateness_ns_.store(late, std::memory_order_relaxed);
    deadlines_.fetch_add(1, std::memory_order_relaxed);
    // Deadlines stay on the 10 ms grid: a late wake-up shortens the next sleep instead
    // of shifting every later tick.
    deadline += period;
    int32_t prev = pending_.load();
    while (prev < kPendingCap && !pending_.compare_exchange_weak(prev, prev + 1)) {
    }
    if (prev == 0 && wake_) wake_();
  }
}

}  // namespace kovo
