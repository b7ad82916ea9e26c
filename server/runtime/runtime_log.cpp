#include "runtime_log.h"

#include <chrono>
#include <cstdio>

#include "text_file.h"
#include "win1252.h"

namespace kovo {

void RuntimeLog::add_observer(Observer observer) {
  std::lock_guard lock(mutex_);
  observers_.push_back(std::move(observer));
}

void RuntimeLog::line(std::string_view text) {
  // Lines are UTF-8; one that is not (a script's 8-bit name in a message) is taken as
  // the system's 8-bit code page, so that no invalid text reaches the output.
  std::string s = IsValidUtf8(text) ? std::string(text) : AnsiToUtf8(text);
  std::vector<Observer> observers;
  {
    std::lock_guard lock(mutex_);
    if (to_stdout_) {
      s.push_back('\n');
      // Flushed per line: whoever reads our output (a terminal, a supervisor, a test)
      // sees each line when it happens.
      std::fwrite(s.data(), 1, s.size(), stdout);
      std::fflush(stdout);
      s.pop_back();
    }
    observers = observers_;
  }
  // Observers run outside the lock so that one may log again.
  for (auto& o : observers) o(s);
}

void RuntimeLog::line_8bit(std::string_view text) { line(AnsiToUtf8(text)); }

RepeatedLineLimiter::RepeatedLineLimiter(LogFn log, ClockFn clock)
    : log_(std::move(log)), clock_(std::move(clock)) {}

int64_t RepeatedLineLimiter::now() const {
  if (clock_) return clock_();
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void RepeatedLineLimiter::write(Kind& k, const std::string& text, int64_t not_shown, int64_t t) {
  k.last_ms = t;
  k.held = 0;
  k.last_text.clear();
  if (!log_) return;
  log_(not_shown > 0 ? text + " [" + std::to_string(not_shown) + " similar lines not shown]"
                     : text);
}

void RepeatedLineLimiter::line(const std::string& kind, const std::string& text) {
  const int64_t t = now();
  auto [it, fresh] = kinds_.try_emplace(kind);
  Kind& k = it->second;
  if (fresh || t - k.last_ms >= kIntervalMs) {
    write(k, text, k.held, t);
    return;
  }
  ++k.held;
  k.last_text = text;
}

void RepeatedLineLimiter::flush() {
  const int64_t t = now();
  for (auto& [kind, k] : kinds_)
    if (k.held > 0 && t - k.last_ms >= kIntervalMs) {
      const std::string text = k.last_text;
      write(k, text, k.held - 1, t);
    }
}

}  // namespace kovo
