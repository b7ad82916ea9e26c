#include "readable_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>

namespace kovo {

namespace {

std::string system_error(const std::string& what, const std::string& path, int err) {
  return what + " " + path + ": " + std::strerror(err);
}

// Why a path that is not a regular file is refused, or empty for a regular file.
std::string refusal(const std::string& path, const struct stat& st) {
  if (S_ISREG(st.st_mode)) return {};
  if (S_ISDIR(st.st_mode)) return system_error("Cannot read", path, EISDIR);
  return "Cannot read " + path + ": " + file_kind(st.st_mode) + ", not a regular file";
}

// The whole file, or empty with `why` when it cannot be read or holds more than `limit`.
std::string read_all(const std::string& path, uint64_t limit,
                     const std::function<std::string(uint64_t size)>& too_large_why,
                     std::string& why) {
  const ReadableFile file(path, &why);
  if (file.fd() < 0) return {};
  const auto too_large = [&](uint64_t size) {
    why = "Cannot read " + path + ": " + too_large_why(size);
    return std::string();
  };
  if (file.size() > limit) return too_large(file.size());
  std::string text;
  // A sparse or still growing file may claim any size: reserve no more than is sure to come.
  text.reserve(static_cast<size_t>(std::min<uint64_t>({file.size(), limit, uint64_t(64) << 20})));
  // A file that grows while it is read is still read only one block past the limit.
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(file.fd(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      why = system_error("Cannot read", path, errno);
      return {};
    }
    if (n == 0) return text;
    text.append(buf, static_cast<size_t>(n));
    if (text.size() > limit) return too_large(text.size());
  }
}

std::string read_all(const std::string& path, uint64_t limit, const char* too_large_why,
                     std::string& why) {
  return read_all(path, limit, [too_large_why](uint64_t) { return std::string(too_large_why); },
                  why);
}

}  // namespace

ReadableFile::ReadableFile(const std::string& path, std::string* error) {
  std::string dummy;
  std::string& why = error ? *error : dummy;
  why.clear();
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    why = system_error("Cannot open", path, errno);
    return;
  }
  open_looked_at(path, st, why);
}

ReadableFile::ReadableFile(const std::string& path, const struct stat& looked_at,
                           std::string* error) {
  std::string dummy;
  open_looked_at(path, looked_at, error ? *error : dummy);
}

void ReadableFile::open_looked_at(const std::string& path, const struct stat& looked_at,
                                  std::string& why) {
  why = refusal(path, looked_at);
  if (!why.empty()) return;
  // Should a device have been swapped in after the look, it still neither becomes the
  // controlling terminal nor holds the reader; the check below then refuses it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    why = system_error("Cannot open", path, errno);
    return;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    why = system_error("Cannot read", path, errno);
  } else if (!S_ISREG(st.st_mode) || st.st_dev != looked_at.st_dev ||
             st.st_ino != looked_at.st_ino) {
    why = "Cannot read " + path + ": it changed while it was being opened";
  } else {
    fd_ = fd;
    size_ = static_cast<uint64_t>(st.st_size);
    return;
  }
  ::close(fd);
}

ReadableFile::~ReadableFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::string read_whole_file(const std::string& path, std::string* error) {
  std::string dummy;
  return read_all(path, UINT64_MAX, "", error ? *error : dummy);
}

std::string read_source_file(const std::string& path, std::string* error) {
  std::string dummy;
  return read_all(path, kMaxSourceBytes, kSourceTooLarge, error ? *error : dummy);
}

std::string read_settings_text(const std::string& path, std::string* error) {
  std::string dummy;
  return read_all(path, kMaxSettingsBytes, kSettingsTooLarge, error ? *error : dummy);
}

std::string read_file_within(const std::string& path, uint64_t limit,
                             const std::function<std::string(uint64_t size)>& too_large,
                             std::string* error) {
  std::string dummy;
  return read_all(path, limit, too_large, error ? *error : dummy);
}

const char* file_kind(mode_t mode) {
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "a special file";
}

}  // namespace kovo
