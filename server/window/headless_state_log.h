#pragma once
// A server without a window tells in its log what the lamps and labels would show: one
// line per part whenever that part's state changes, at most one a second per part. A
// part that changes again within its second waits, and its latest state is written once
// the second has passed (the caller asks again when held_for() says), so a flood of
// connects writes a line a second and the log always ends with where things stand.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "status_lamps.h"

namespace kovo {

class HeadlessStateLog {
 public:
  using ClockFn = std::function<int64_t()>;  // milliseconds, monotonic
  static constexpr int64_t kIntervalMs = 1000;

  explicit HeadlessStateLog(ClockFn clock = nullptr);

  // The lines of the parts that changed since they were last written and may be written
  // now, in a fixed order. Nothing before the runtime first started (its state is not
  // known yet).
  std::vector<std::string> Update(const StatusSnapshot& s);
  // Milliseconds until a part that waits may be written (then call Update again), or -1
  // when none waits.
  int64_t held_for() const;

 private:
  struct Part {
    std::string written;
    std::string latest;
    int64_t written_ms = 0;
    bool ever = false;
  };
  int64_t now() const;

  ClockFn clock_;
  std::map<std::string, Part> parts_;
};

}  // namespace kovo
