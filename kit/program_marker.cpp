#include "program_marker.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <cerrno>
#include <system_error>
#include <vector>

namespace kovo {

namespace {

// Closes the descriptor whatever way the search ends.
struct FileDescriptor {
  int fd;
  ~FileDescriptor() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

bool HasVersionMarker(const std::string& path) {
  // Non-blocking: a named pipe in a candidate's place reads as empty instead of waiting.
  FileDescriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
  if (file.fd < 0) throw std::system_error(errno, std::generic_category(), path);

  // Read in blocks; the tail of each block is kept so that a marker across two blocks
  // is found. Executables are a few megabytes, the memory stays one block.
  const size_t keep = kProgramMarker.size() - 1;
  std::vector<char> buffer(size_t(1) << 20);
  size_t held = 0;
  const std::boyer_moore_horspool_searcher searcher(kProgramMarker.begin(), kProgramMarker.end());
  for (;;) {
    const ssize_t n = ::read(file.fd, buffer.data() + held, buffer.size() - held);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), path);
    }
    if (n == 0) return false;
    held += size_t(n);
    const auto end = buffer.begin() + std::ptrdiff_t(held);
    if (std::search(buffer.begin(), end, searcher) != end) return true;
    if (held > keep) {
      std::copy(end - std::ptrdiff_t(keep), end, buffer.begin());
      held = keep;
    }
  }
}

}  // namespace kovo
