#pragma once
// Keeps a flood of log lines of one kind from flooding the log: a line of a kind is
// written at most once per interval; those held back meanwhile are counted, and the
// last of them is written with the count once the interval has passed (at the next
// line of that kind, or at flush()). One thread only.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace kovo {

class RepeatedLineLimiter {
 public:
  using LogFn = std::function<void(const std::string&)>;
  using ClockFn = std::function<int64_t()>;  // milliseconds, monotonic

  static constexpr int64_t kIntervalMs = 1000;

  explicit RepeatedLineLimiter(LogFn log, ClockFn clock = nullptr);

  void line(const std::string& kind, const std::string& text);
  // Writes the lines held back of every kind whose interval has passed; call it about
  // once an interval.
  void flush();

  // How many lines a written line stands for: itself and those it says were not shown.
  static uint64_t LinesMeant(std::string_view written);

 private:
  struct Kind {
    int64_t last_ms = 0;     // when a line of this kind was last written
    int64_t held = 0;        // lines not written since
    std::string last_text;   // the latest of them
  };
  void write(Kind& k, const std::string& text, int64_t not_shown, int64_t now);
  int64_t now() const;

  LogFn log_;
  ClockFn clock_;
  std::map<std::string, Kind> kinds_;
};

}  // namespace kovo
