#pragma once
// The server's log: every line goes to standard output and to each observer (the main
// window, tests). Lines are UTF-8 text without a line end.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "repeated_line_limiter.h"

namespace kovo {

class RuntimeLog {
 public:
  using Observer = std::function<void(const std::string& line)>;

  explicit RuntimeLog(bool to_stdout = true) : to_stdout_(to_stdout) {}

  void add_observer(Observer observer);
  // One line, UTF-8 (bytes that are not UTF-8 are taken as the code page's).
  void line(std::string_view text);
  // One line of 8-bit text in the system's code page (script names, key texts).
  void line_8bit(std::string_view text);

 private:
  std::mutex mutex_;
  bool to_stdout_;
  std::vector<Observer> observers_;
};

}  // namespace kovo
