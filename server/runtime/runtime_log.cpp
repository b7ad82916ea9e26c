#include "runtime_log.h"

#include <cstdio>

#include "text_file.h"
#include "win1252.h"

namespace kovo {

void RuntimeLog::add_observer(Observer observer) {
  std::lock_guard lock(mutex_);
  observers_.push_back(std::move(observer));
}

void RuntimeLog::line(std::string_view text) {
  // Lines are UTF-8, but a message may join an 8-bit text (a script's name, a Spanish
  // language line) with UTF-8 paths: only the bytes that are not UTF-8 are taken as the
  // system's 8-bit code page, so that no invalid text reaches the output.
  std::string s = MixedToUtf8(text);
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

}  // namespace kovo
