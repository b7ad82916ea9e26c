#include "shm_segment.h"

#include <cerrno>
#include <ctime>

namespace kovo {

bool IsValidSegmentName(std::string_view name) {
  if (name.size() < 2 || name.size() > 255 || name[0] != '/') return false;
  for (size_t i = 1; i < name.size(); ++i)
    if (name[i] == '/' || name[i] == '\0') return false;
  return true;
}

SegmentLock LockSegment(FsuipcSegmentHeader& header, std::chrono::milliseconds timeout) {
  timespec deadline{};
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  const auto ms = timeout.count();
  deadline.tv_sec += static_cast<time_t>(ms / 1000);
  deadline.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  int rc;
  do {
    rc = pthread_mutex_clocklock(&header.lock, CLOCK_MONOTONIC, &deadline);
  } while (rc == EINTR);
  if (rc == 0) return SegmentLock::Locked;
  if (rc == EOWNERDEAD) {
    // The offset space holds plain values; whatever the dead holder half wrote is
    // overwritten by the next exchange.
    pthread_mutex_consistent(&header.lock);
    return SegmentLock::Locked;
  }
  if (rc == ETIMEDOUT) return SegmentLock::TimedOut;
  return SegmentLock::Broken;
}

void UnlockSegment(FsuipcSegmentHeader& header) { pthread_mutex_unlock(&header.lock); }

}  // namespace kovo
