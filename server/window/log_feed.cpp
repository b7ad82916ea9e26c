#include "log_feed.h"

namespace kovo {

void LogFeed::Push(const std::string& line) {
  std::lock_guard lock(mutex_);
  lines_.push_back(line);
  if (lines_.size() > cap_) lines_.pop_front();
  // Under the lock, so that Detach() cannot return while a wake is on its way.
  if (!wake_pending_ && wake_) {
    wake_pending_ = true;
    wake_();
  }
}

void LogFeed::Detach() {
  std::lock_guard lock(mutex_);
  wake_ = nullptr;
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
