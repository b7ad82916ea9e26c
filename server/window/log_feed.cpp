#include "log_feed.h"

namespace kovo {

void LogFeed::Push(const std::string& line) {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    lines_.push_back(line);
    if (lines_.size() > cap_) lines_.pop_front();
    if (!wake_pending_) wake = wake_pending_ = true;
  }
  if (wake && wake_) wake_();
}

std::vector<std::string> LogFeed::Take() {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out(std::make_move_iterator(lines_.begin()),
                               std::make_move_iterator(lines_.end()));
  lines_.clear();
  wake_pending_ = false;
  return out;
}

}  // namespace kovo
