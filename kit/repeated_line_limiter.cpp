#include "repeated_line_limiter.h"

#include <charconv>
#include <chrono>

namespace kovo {

RepeatedLineLimiter::RepeatedLineLimiter(LogFn log, ClockFn clock)
    : log_(std::move(log)), clock_(std::move(clock)) {}

int64_t RepeatedLineLimiter::now() const {
  if (clock_) return clock_();
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

namespace {
constexpr std::string_view kNotShown = " similar lines not shown]";
}  // namespace

uint64_t RepeatedLineLimiter::LinesMeant(std::string_view written) {
  const size_t open = written.rfind(" [");
  if (!written.ends_with(kNotShown) || open == std::string_view::npos) return 1;
  const char* first = written.data() + open + 2;
  const char* last = written.data() + written.size() - kNotShown.size();
  uint64_t held = 0;
  const auto [end, error] = std::from_chars(first, last, held);
  return error == std::errc() && end == last ? 1 + held : 1;
}

void RepeatedLineLimiter::write(Kind& k, const std::string& text, int64_t not_shown, int64_t t) {
  k.last_ms = t;
  k.held = 0;
  k.last_text.clear();
  if (!log_) return;
  log_(not_shown > 0 ? text + " [" + std::to_string(not_shown) + std::string(kNotShown) : text);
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
