#include "frequent_line_limiter.h"

#include <QTimer>

#include <chrono>

namespace kovo {

FrequentLineLimiter::FrequentLineLimiter(LogFn log, ClockFn clock)
    : log_(std::move(log)),
      clock_(clock),
      limited_([this](const std::string& l) { if (log_) log_(l); }, std::move(clock)),
      flush_timer_(std::make_unique<QTimer>()) {
  // A little past the limiter's interval and never early, so that what it held is due.
  flush_timer_->setSingleShot(true);
  flush_timer_->setTimerType(Qt::PreciseTimer);
  flush_timer_->setInterval(int(RepeatedLineLimiter::kIntervalMs) + 10);
  QObject::connect(flush_timer_.get(), &QTimer::timeout, this, [this] {
    flush();
    // Lines held after the timer started may be due only later.
    if (held_) {
      held_ = false;
      flush_timer_->start();
    }
  });
}

FrequentLineLimiter::~FrequentLineLimiter() { flush_timer_->stop(); }

int64_t FrequentLineLimiter::now() const {
  if (clock_) return clock_();
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void FrequentLineLimiter::line(const std::string& kind, const std::string& text) {
  const int64_t t = now();
  Kind& k = kinds_[kind];
  if (t - k.window_ms >= RepeatedLineLimiter::kIntervalMs) {
    // A new second: the flood goes on while the second before it had more than a few.
    k.flooding = k.count > kFewPerSecond && t - k.window_ms < 2 * RepeatedLineLimiter::kIntervalMs;
    k.window_ms = t;
    k.count = 0;
  }
  if (k.count < kFewPerSecond) ++k.count;
  else k.count = kFewPerSecond + 1;
  if (!k.flooding && k.count <= kFewPerSecond) {
    if (log_) log_(text);
    return;
  }
  limited(kind, text);
}

void FrequentLineLimiter::limited(const std::string& kind, const std::string& text) {
  limited_.line(kind, text);
  if (flush_timer_->isActive()) {
    held_ = true;
  } else {
    held_ = false;
    flush_timer_->start();
  }
}

void FrequentLineLimiter::flush() { limited_.flush(); }

}  // namespace kovo
