#pragma once
// A timer whose ticks are timed by a worker thread of its own, while its handler always
// runs on the thread that owns the timer object (the main thread, in every program).
//
// The worker waits the interval, hands one tick to the main thread as a queued call and
// blocks until the main thread has run it; the next interval starts afterwards. So there
// is no catch-up: a busy main thread gets one tick when it is free, and at most one tick
// is ever pending. Changing Enabled, AllowZero or Interval restarts the interval; setting
// the value a property already has changes nothing.
//
// Create, use and destroy it on the main thread, which must run a Qt event loop (or call
// processEvents) for ticks to arrive.
#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

namespace kovo {

enum class ThreadPriority {
  Idle = 0,
  Lowest = 1,
  Lower = 2,
  Normal = 3,
  Higher = 4,
  Highest = 5,
  TimeCritical = 6,
};

class TThreadedTimer : public QObject {
 public:
  using Handler = std::function<void(TThreadedTimer& sender)>;

  // The owner destroys the timer with itself. A new timer is disabled, has no handler
  // and an interval of 1000 ms.
  explicit TThreadedTimer(QObject* owner = nullptr);
  // Returns promptly even while a tick is being handed over; that tick is dropped.
  ~TThreadedTimer() override;

  TThreadedTimer(const TThreadedTimer&) = delete;
  TThreadedTimer& operator=(const TThreadedTimer&) = delete;

  bool Enabled() const;
  void SetEnabled(bool enabled);
  // Milliseconds. 0 ticks only with AllowZero, and then back to back.
  uint32_t Interval() const;
  void SetInterval(uint32_t interval_ms);
  bool AllowZero() const;
  void SetAllowZero(bool allow_zero);

  // Called on a tick when the timer is still enabled at that moment. The handler may
  // change the timer's properties (a one-shot timer disables itself first) or destroy it.
  const Handler& OnTimer() const { return on_timer_; }
  void SetOnTimer(Handler handler) { on_timer_ = std::move(handler); }

  // The worker thread's scheduling priority. Raising it above normal needs privileges
  // that a desktop user usually lacks; then the thread keeps its priority.
  ThreadPriority GetThreadPriority() const;
  void SetThreadPriority(ThreadPriority priority);

 private:
  struct Shared;

  void TimerThreadExecute();
  void RunTick();

  std::shared_ptr<Shared> shared_;
  Handler on_timer_;
  std::thread worker_;
};

}  // namespace kovo
