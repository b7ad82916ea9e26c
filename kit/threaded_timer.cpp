#include "threaded_timer.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

namespace kovo {

// What the worker and the main thread share. The tick call holds it too, so that a
// handler may destroy its own timer.
struct TThreadedTimer::Shared {
  std::mutex mutex;
  std::condition_variable wake;
  bool enabled = false;
  bool allow_zero = false;
  uint32_t interval = 1000;
  // An auto-reset event: a property change or the start of destruction. A signal given
  // while the worker is not waiting stays set, so no change is lost.
  bool stop_signalled = false;
  bool terminated = false;
  bool tick_pending = false;
  bool started = false;
  pid_t worker_tid = 0;
  ThreadPriority priority = ThreadPriority::Normal;
};

namespace {

int NiceOf(ThreadPriority p) {
  switch (p) {
    case ThreadPriority::Idle: return 19;
    case ThreadPriority::Lowest: return 10;
    case ThreadPriority::Lower: return 5;
    case ThreadPriority::Normal: return 0;
    case ThreadPriority::Higher: return -5;
    case ThreadPriority::Highest: return -10;
    case ThreadPriority::TimeCritical: return -20;
  }
  return 0;
}

}  // namespace

TThreadedTimer::TThreadedTimer(QObject* owner)
    : QObject(owner), shared_(std::make_shared<Shared>()) {
  worker_ = std::thread([this] { TimerThreadExecute(); });
  // The priority setter needs the worker's thread id.
  std::unique_lock lock(shared_->mutex);
  shared_->wake.wait(lock, [this] { return shared_->started; });
}

TThreadedTimer::~TThreadedTimer() {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->enabled = false;
    shared_->terminated = true;
    shared_->stop_signalled = true;
  }
  on_timer_ = nullptr;
  // The worker also leaves a hand-over wait on termination, so this join never waits
  // for the main thread; a tick still queued is dropped with this object.
  shared_->wake.notify_all();
  worker_.join();
}

bool TThreadedTimer::Enabled() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->enabled;
}

uint32_t TThreadedTimer::Interval() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->interval;
}

bool TThreadedTimer::AllowZero() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->allow_zero;
}

namespace {

template <typename T>
void StoreAndSignal(std::mutex& mutex, std::condition_variable& wake, bool& signalled, T& field,
                    T value) {
  {
    std::lock_guard lock(mutex);
    if (field == value) return;
    field = value;
    signalled = true;
  }
  wake.notify_all();
}

}  // namespace

void TThreadedTimer::SetEnabled(bool enabled) {
  StoreAndSignal(shared_->mutex, shared_->wake, shared_->stop_signalled, shared_->enabled,
                 enabled);
}

void TThreadedTimer::SetInterval(uint32_t interval_ms) {
  StoreAndSignal(shared_->mutex, shared_->wake, shared_->stop_signalled, shared_->interval,
                 interval_ms);
}

void TThreadedTimer::SetAllowZero(bool allow_zero) {
  StoreAndSignal(shared_->mutex, shared_->wake, shared_->stop_signalled, shared_->allow_zero,
                 allow_zero);
}

ThreadPriority TThreadedTimer::GetThreadPriority() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->priority;
}

void TThreadedTimer::SetThreadPriority(ThreadPriority priority) {
  std::lock_guard lock(shared_->mutex);
  if (setpriority(PRIO_PROCESS, static_cast<id_t>(shared_->worker_tid), NiceOf(priority)) == 0)
    shared_->priority = priority;
}

void TThreadedTimer::TimerThreadExecute() {
  // The kernel keeps 15 characters of a thread name.
  const std::string name = std::string("KOVO ThreadedTimer").substr(0, 15);
  pthread_setname_np(pthread_self(), name.c_str());

  Shared& sh = *shared_;
  std::unique_lock lock(sh.mutex);
  sh.worker_tid = gettid();
  sh.started = true;
  sh.wake.notify_all();

  const auto woken = [&sh] { return sh.stop_signalled || sh.terminated; };
  while (!sh.terminated) {
    const bool active = sh.enabled && (sh.interval > 0 || sh.allow_zero);
    if (!active) {
      sh.wake.wait(lock, woken);
      sh.stop_signalled = false;
      continue;
    }
    if (sh.wake.wait_for(lock, std::chrono::milliseconds(sh.interval), woken)) {
      // A property changed (or destruction began): a full new interval follows.
      sh.stop_signalled = false;
      continue;
    }
    sh.tick_pending = true;
    lock.unlock();
    QMetaObject::invokeMethod(this, [this] { RunTick(); }, Qt::QueuedConnection);
    lock.lock();
    sh.wake.wait(lock, [&sh] { return !sh.tick_pending || sh.terminated; });
  }
}

void TThreadedTimer::RunTick() {
  // The handler may destroy this timer: after it returns only the shared state is used.
  const std::shared_ptr<Shared> shared = shared_;
  if (Enabled() && on_timer_) {
    const Handler handler = on_timer_;
    handler(*this);
  }
  {
    std::lock_guard lock(shared->mutex);
    shared->tick_pending = false;
  }
  shared->wake.notify_all();
}

}  // namespace kovo
