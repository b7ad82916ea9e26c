#pragma once
// Log lines on their way to the log view. The server logs from its main thread and,
// now and then, from others; lines wait here until the window's thread takes them in
// one batch. The view keeps the newest kLogViewLines lines, so nothing older than that
// is worth keeping here either: the feed drops its oldest lines past the same cap.
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace kovo {

inline constexpr size_t kLogViewLines = 10000;

class LogFeed {
 public:
  // `wake` is called (from the pushing thread, under the feed's lock) when a line
  // arrives in an empty feed; it must only arrange one Take() on the window's thread.
  explicit LogFeed(std::function<void()> wake, size_t cap = kLogViewLines)
      : wake_(std::move(wake)), cap_(cap) {}

  void Push(const std::string& line);
  // No more wakes: the window is going. Lines still pushed stay within the cap.
  void Detach();
  // Every waiting line, oldest first; the feed is empty afterwards.
  std::vector<std::string> Take();

 private:
  std::function<void()> wake_;
  size_t cap_;
  std::mutex mutex_;
  std::deque<std::string> lines_;
  bool wake_pending_ = false;
};

}  // namespace kovo
