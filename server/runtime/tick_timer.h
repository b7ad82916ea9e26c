#pragma once
// The 10 ms tick: a timing thread that sleeps to absolute 10 ms deadlines, counts the
// ticks that are due and wakes the main thread once per burst. All work runs on the main
// thread, which takes the pending count.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

namespace kovo {

class TickTimer {
 public:
  // `wake` runs on the timing thread when the pending count goes from 0 to 1; it must
  // only post work to the main thread.
  explicit TickTimer(std::function<void()> wake,
                     std::chrono::nanoseconds period = std::chrono::milliseconds(10));
  ~TickTimer();
  TickTimer(const TickTimer&) = delete;
  TickTimer& operator=(const TickTimer&) = delete;

  void start();
  void stop();  // joins the timing thread; safe to call twice
  bool running() const { return thread_.joinable(); }

  // The ticks due since the last call (main thread).
  int32_t take_pending() { return pending_.exchange(0); }

  // Figures for the benchmark: how late the timing thread woke past its deadline.
  int64_t max_lateness_ns() const { return max_lateness_ns_.load(); }
  int64_t deadlines_passed() const { return deadlines_.load(); }

 private:
  void run();

  std::function<void()> wake_;
  std::chrono::nanoseconds period_;
  std::atomic<int32_t> pending_{0};
  std::atomic<bool> stop_{false};
  std::atomic<int64_t> max_lateness_ns_{0};
  std::atomic<int64_t> deadlines_{0};
  std::thread thread_;
};

}  // namespace kovo
