#pragma once
// A named pipe (mkfifo) for tests of readers that must refuse one. A reader that waits
// on it instead is let go after a generous time: a writer opens the pipe and closes it,
// so the reader sees an empty file and the test fails instead of hanging.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <thread>

namespace kovo::test {

class NamedPipe {
 public:
  explicit NamedPipe(std::string path, std::chrono::seconds release_after = std::chrono::seconds(30))
      : path_(std::move(path)) {
    if (::mkfifo(path_.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed: " + path_);
    watch_ = std::jthread([this, release_after](std::stop_token stop) {
      std::mutex m;
      std::condition_variable_any cv;
      std::unique_lock lock(m);
      if (cv.wait_for(lock, stop, release_after, [] { return false; }), stop.stop_requested())
        return;
      // Too long: whoever waits on the pipe is released, again and again until the end.
      while (!stop.stop_requested()) {
        const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
        cv.wait_for(lock, stop, std::chrono::milliseconds(10), [] { return false; });
      }
    });
  }
  NamedPipe(const NamedPipe&) = delete;
  NamedPipe& operator=(const NamedPipe&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::jthread watch_;  // stopped and joined first when the pipe goes
};

}  // namespace kovo::test
