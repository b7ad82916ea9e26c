#include "replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace kovo {

namespace {

std::string system_error(const std::string& what, const std::string& path, int err) {
  return what + " " + path + ": " + std::strerror(err);
}

// Read without changing it: setting the mask to learn it would race with other threads.
mode_t current_umask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
  return 022;
}

}  // namespace

FileOutcome replace_file(const std::string& path, std::span<const uint8_t> bytes) {
  // The temporary name carries the final name so a leftover is easy to recognise.
  std::string tmpl = path + ".tmp-XXXXXX";
  const int fd = ::mkstemp(tmpl.data());
  if (fd < 0) return FileOutcome::failure(system_error("Cannot create a file beside", path, errno));
  const std::string tmp = tmpl;

  auto fail = [&](const std::string& what) {
    const int err = errno;
    ::close(fd);
    ::unlink(tmp.c_str());
    return FileOutcome::failure(system_error(what, path, err));
  };

  // mkstemp makes the file private (0600): keep the old file's mode, or give a new file
  // the mode the user's files get.
  struct stat old {};
  ::fchmod(fd, ::stat(path.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0666 & ~current_umask());

  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("Cannot write");
    }
    done += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0) return fail("Cannot write");
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    return FileOutcome::failure(system_error("Cannot write", path, err));
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    return FileOutcome::failure(system_error("Cannot replace", path, err));
  }
  return {};
}

FileOutcome replace_file(const std::string& path, std::string_view text) {
  return replace_file(path, std::span<const uint8_t>(
                                reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

std::string read_whole_file(const std::string& path, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (error) *error = system_error("Cannot open", path, errno);
    return {};
  }
  std::ostringstream out;
  out << in.rdbuf();
  if (in.bad()) {
    if (error) *error = "Cannot read " + path;
    return {};
  }
  if (error) error->clear();
  return std::move(out).str();
}

std::string read_source_file(const std::string& path, std::string* error) {
  std::string dummy;
  std::string& why = error ? *error : dummy;
  why.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    why = system_error("Cannot open", path, errno);
    return {};
  }
  struct stat st {};
  std::string text;
  bool too_large = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                   static_cast<uint64_t>(st.st_size) > kMaxSourceBytes;
  if (!too_large && S_ISREG(st.st_mode)) text.reserve(static_cast<size_t>(st.st_size));
  // Devices and pipes tell no size: read at most one byte past the limit.
  char buf[65536];
  while (!too_large) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      why = system_error("Cannot read", path, errno);
      ::close(fd);
      return {};
    }
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
    too_large = text.size() > kMaxSourceBytes;
  }
  ::close(fd);
  if (too_large) {
    why = "Cannot read " + path + ": " + kSourceTooLarge;
    return {};
  }
  return text;
}

}  // namespace kovo
