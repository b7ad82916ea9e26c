#pragma once
// A pseudo-terminal whose far side is a path, for tests of readers that must never open
// a terminal: an open without O_NOCTTY would make it the controlling terminal of a
// session leader that has none.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

namespace kovo::test {

class PseudoTerminal {
 public:
  PseudoTerminal() : master_(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC)) {
    if (master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0)
      if (const char* name = ::ptsname(master_)) path_ = name;
  }
  ~PseudoTerminal() {
    if (master_ >= 0) ::close(master_);
  }
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  // Empty when the machine has no pseudo-terminals.
  const std::string& path() const { return path_; }

 private:
  int master_;
  std::string path_;
};

}  // namespace kovo::test
