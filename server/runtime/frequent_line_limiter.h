#pragma once
// Lines that are normal a few at a time but that a peer can repeat at will (a client
// connected, a card connected or gone): the first few of a kind in a second are written
// as they come; past that the kind goes through the repeated-line limiter (one line a
// second with the count of those not shown) until a second has passed with few again.
// What the limiter holds is written by a timer of its own, so a count never waits for
// the next line of its kind. Main thread only.
#include <QObject>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "repeated_line_limiter.h"

class QTimer;

namespace kovo {

class FrequentLineLimiter : public QObject {
 public:
  using LogFn = RepeatedLineLimiter::LogFn;
  using ClockFn = RepeatedLineLimiter::ClockFn;

  // Lines of one kind written as they come in one second.
  static constexpr int kFewPerSecond = 4;

  explicit FrequentLineLimiter(LogFn log, ClockFn clock = nullptr);
  ~FrequentLineLimiter() override;
  FrequentLineLimiter(const FrequentLineLimiter&) = delete;
  FrequentLineLimiter& operator=(const FrequentLineLimiter&) = delete;

  void line(const std::string& kind, const std::string& text);
  // A kind that is never normal in numbers (a refusal): every line of it goes through the
  // repeated-line limiter.
  void limited(const std::string& kind, const std::string& text);
  // Writes the counts held back whose interval has passed (the timer calls it too).
  void flush();

 private:
  struct Kind {
    int64_t window_ms = 0;   // start of the current second
    int count = 0;           // lines of this kind in it
    bool flooding = false;   // past the few: lines go through the limiter
  };
  int64_t now() const;

  LogFn log_;
  ClockFn clock_;
  RepeatedLineLimiter limited_;
  std::map<std::string, Kind> kinds_;
  std::unique_ptr<QTimer> flush_timer_;
  bool held_ = false;  // the limiter may hold a line
};

}  // namespace kovo
