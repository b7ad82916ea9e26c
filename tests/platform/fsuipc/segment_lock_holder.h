#pragma once
// A simulator bridge that takes its segment's lock on a thread of its own and keeps it
// until release() (or the end of the holder), as a stuck bridge would.
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <future>
#include <string>
#include <thread>

#include "shm_segment.h"

namespace kovo::test {

class SegmentLockHolder {
 public:
  explicit SegmentLockHolder(const std::string& segment) {
    fd_ = shm_open(segment.c_str(), O_RDWR, 0);
    if (fd_ < 0) return;
    void* m = mmap(nullptr, kFsuipcSegmentBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
    if (m == MAP_FAILED) return;
    header_ = static_cast<FsuipcSegmentHeader*>(m);
    std::promise<void> locked;
    holder_ = std::thread([this, &locked] {
      pthread_mutex_lock(&header_->lock);
      locked.set_value();
      release_.get_future().wait();
      pthread_mutex_unlock(&header_->lock);
    });
    locked.get_future().wait();
  }
  ~SegmentLockHolder() {
    release();
    if (header_ != nullptr) munmap(header_, kFsuipcSegmentBytes);
    if (fd_ >= 0) close(fd_);
  }
  SegmentLockHolder(const SegmentLockHolder&) = delete;
  SegmentLockHolder& operator=(const SegmentLockHolder&) = delete;

  // True while the lock is held.
  bool holding() const { return holder_.joinable(); }
  void release() {
    if (!holder_.joinable()) return;
    release_.set_value();
    holder_.join();
  }

 private:
  int fd_ = -1;
  FsuipcSegmentHeader* header_ = nullptr;
  std::promise<void> release_;
  std::thread holder_;
};

}  // namespace kovo::test
