#include "question_budget.h"

#include <algorithm>

namespace kovo::monitor {

QuestionBudget::QuestionBudget(int64_t per_second, int64_t burst, int64_t host_per_second,
                               int64_t host_burst)
    : per_second_(per_second),
      burst_(burst),
      host_per_second_(host_per_second),
      host_burst_(host_burst),
      total_{burst * 1000, INT64_MIN} {}

void QuestionBudget::refill(Bucket& b, int64_t per_second, int64_t burst, int64_t now_ms) {
  if (b.at_ms == INT64_MIN || now_ms < b.at_ms) {
    b.at_ms = now_ms;  // the first use, or a clock that went back
    return;
  }
  // Past a whole refill the bucket is full: no product of a long pause can overflow.
  const int64_t elapsed = std::min(now_ms - b.at_ms, int64_t(1000) * burst);
  b.milli = std::min(burst * 1000, b.milli + elapsed * per_second);
  b.at_ms = now_ms;
}

bool QuestionBudget::take(const std::string& host, int64_t now_ms, int64_t keep) {
  refill(total_, per_second_, burst_, now_ms);
  if (total_.milli < (keep + 1) * 1000) return false;
  auto it = hosts_.find(host);
  if (it != hosts_.end()) {
    refill(it->second, host_per_second_, host_burst_, now_ms);
    if (it->second.milli < 1000) return false;
  } else {
    it = hosts_.emplace(host, Bucket{host_burst_ * 1000, now_ms}).first;
  }
  it->second.milli -= 1000;
  it->second.asked_ms = now_ms;
  total_.milli -= 1000;
  return true;
}

int64_t QuestionBudget::last_asked(const std::string& host) const {
  const auto it = hosts_.find(host);
  return it == hosts_.end() ? INT64_MIN : it->second.asked_ms;
}

void QuestionBudget::forget_refilled(int64_t now_ms) {
  for (auto it = hosts_.begin(); it != hosts_.end();) {
    refill(it->second, host_per_second_, host_burst_, now_ms);
    const bool forget = it->second.milli >= host_burst_ * 1000 &&
                        (now_ms < it->second.asked_ms || now_ms - it->second.asked_ms >= kRememberHostMs);
    it = forget ? hosts_.erase(it) : std::next(it);
  }
}

}  // namespace kovo::monitor
