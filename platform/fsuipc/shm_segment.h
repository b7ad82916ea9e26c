#pragma once
// Layout of the shared-memory segment that a simulator bridge creates and the server's
// link maps: a header, then the offset space. Both sides run on one machine, so the
// header is a native struct (it has to hold a process-shared lock anyway).
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fsuipc_link.h"

namespace kovo {

inline constexpr std::string_view kDefaultFsuipcSegment = "/kovo_fsuipc";

struct FsuipcSegmentHeader {
  // kFsuipcSegmentMagic once the bridge has filled the header; 0 once it has gone.
  std::atomic<uint32_t> magic;
  uint32_t layout;
  uint32_t interface_version;
  uint32_t simulator_kind;
  // Robust and process-shared: a bridge that dies holding it does not block the server.
  pthread_mutex_t lock;
};

inline constexpr uint32_t kFsuipcSegmentMagic = 0x46564F4B;  // "KOVF"
inline constexpr uint32_t kFsuipcSegmentLayout = 1;
inline constexpr size_t kFsuipcHeaderBytes = 128;
inline constexpr size_t kFsuipcSegmentBytes = kFsuipcHeaderBytes + kFsuipcOffsetSpaceBytes;
static_assert(sizeof(FsuipcSegmentHeader) <= kFsuipcHeaderBytes);
static_assert(std::atomic<uint32_t>::is_always_lock_free);

// A POSIX shared-memory name: "/" then 1..254 characters, none of them "/" or zero.
bool IsValidSegmentName(std::string_view name);

// True when the segment's offset space starts at `offset` and holds `size` bytes from there.
inline bool InOffsetSpace(uint32_t offset, size_t size) {
  return size >= 1 && size <= kFsuipcOffsetSpaceBytes &&
         offset <= kFsuipcOffsetSpaceBytes - size;
}

enum class SegmentLock { Locked, TimedOut, Broken };

// Takes the segment's lock, waiting at most `timeout`; a lock left by a dead holder is
// taken over.
SegmentLock LockSegment(FsuipcSegmentHeader& header, std::chrono::milliseconds timeout);
void UnlockSegment(FsuipcSegmentHeader& header);

}  // namespace kovo
