// The bounded reader opens nothing but a regular file: a device's open runs its driver
// and a named pipe's open may wait, so both are refused on a look at the path alone.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "named_pipe.h"
#include "pseudo_terminal.h"
#include "readable_file.h"
#include "temp_folder.h"

namespace kovo {
namespace {

namespace fs = std::filesystem;

// Counts the opens of one path, as the kernel reports them.
class OpenWatch {
 public:
  explicit OpenWatch(const std::string& path)
      : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    watch_ = fd_ < 0 ? -1 : ::inotify_add_watch(fd_, path.c_str(), IN_OPEN);
  }
  ~OpenWatch() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return watch_ >= 0; }
  int opens() {
    alignas(inotify_event) char buf[4096];
    int n = 0;
    for (ssize_t got; (got = ::read(fd_, buf, sizeof buf)) > 0;)
      for (ssize_t at = 0; at < got;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
        if (e->mask & IN_OPEN) ++n;
        at += ssize_t(sizeof(inotify_event) + e->len);
      }
    return n;
  }

 private:
  int fd_;
  int watch_ = -1;
};

TEST(ReadableFile, WhatIsNoRegularFileIsRefusedWithoutBeingOpened) {
  test::TempFolder dir;
  // No writer ever comes: a reader that opened it could be held.
  const test::NamedPipe pipe(dir.file("pipe.ini"));
  const test::PseudoTerminal terminal;
  ASSERT_FALSE(terminal.path().empty()) << "no pseudo-terminal on this machine";
  fs::create_symlink(terminal.path(), dir.file("terminal.ini"));
  const struct {
    std::string path;
    std::string watched;
    std::string why;
  } cases[] = {
      {pipe.path(), pipe.path(), "a named pipe, not a regular file"},
      {terminal.path(), terminal.path(), "a character device, not a regular file"},
      {dir.file("terminal.ini"), terminal.path(), "a character device, not a regular file"},
      {"/dev/null", "/dev/null", "a character device, not a regular file"},
  };
  for (const auto& c : cases) {
    OpenWatch watch(c.watched);
    ASSERT_TRUE(watch.ok()) << c.watched;
    std::string why;
    const ReadableFile file(c.path, &why);
    EXPECT_EQ(file.fd(), -1) << c.path;
    EXPECT_EQ(why, "Cannot read " + c.path + ": " + c.why);
    EXPECT_EQ(watch.opens(), 0) << c.path << " was opened";
  }
  // The watch does see a regular file being opened.
  const std::string plain = dir.write("plain.ini", "A=1\n");
  OpenWatch watch(plain);
  std::string why;
  EXPECT_EQ(read_settings_text(plain, &why), "A=1\n");
  EXPECT_EQ(why, "");
  EXPECT_EQ(watch.opens(), 1);
}

TEST(ReadableFile, AFileSwappedAfterTheLookIsNotRead) {
  test::TempFolder dir;
  const std::string path = dir.write("kovo.ini", "LOCAL_IP=NO\n");
  struct stat looked {};
  ASSERT_EQ(::stat(path.c_str(), &looked), 0);
  {
    std::string why;
    const ReadableFile same(path, looked, &why);
    EXPECT_GE(same.fd(), 0) << why;
  }
  // Another file renamed over the name between the look and the open.
  fs::rename(dir.write("other.ini", "LOCAL_IP=YES\n"), path);
  std::string why;
  const ReadableFile swapped(path, looked, &why);
  EXPECT_EQ(swapped.fd(), -1);
  EXPECT_EQ(why, "Cannot read " + path + ": it changed while it was being opened");
  // A device looked at is never opened, whatever the name holds by then.
  struct stat device {};
  ASSERT_EQ(::stat("/dev/null", &device), 0);
  const ReadableFile refused(path, device, &why);
  EXPECT_EQ(refused.fd(), -1);
  EXPECT_EQ(why, "Cannot read " + path + ": a character device, not a regular file");
}

}  // namespace
}  // namespace kovo
