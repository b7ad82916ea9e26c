#include "shm_fsuipc_link.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <csetjmp>
#include <csignal>
#include <cstring>

namespace kovo {
namespace {

// How long process waits for a bridge that holds the segment's lock. An exchange holds
// it for microseconds; a bridge that keeps it longer only costs that exchange, which is
// skipped, and the main thread goes on.
constexpr std::chrono::milliseconds kLockTimeout{10};

// A bridge can cut its segment short at any moment, and touching a mapped page past the
// file's new end raises SIGBUS. Every access to the mapping is therefore guarded: a fault
// inside the guarded range jumps back to the guard, which reports a lost link.
struct FaultGuard {
  sigjmp_buf resume;
  uintptr_t begin;  // the guarded range; begin == end when nothing is guarded
  uintptr_t end;
};
// Thread-local state outside any object, because the signal handler has to reach it.
thread_local FaultGuard t_guard;
// Global because the signal handler passes every other SIGBUS on to this action.
struct sigaction g_previous_bus_action;

void OnBusFault(int signo, siginfo_t* info, void* context) {
  FaultGuard& guard = t_guard;
  const auto address = reinterpret_cast<uintptr_t>(info->si_addr);
  if (address >= guard.begin && address < guard.end) {
    guard.begin = guard.end = 0;
    siglongjmp(guard.resume, 1);
  }
  const struct sigaction& previous = g_previous_bus_action;
  if ((previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction != nullptr) {
    previous.sa_sigaction(signo, info, context);
  } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
    previous.sa_handler(signo);
  } else {
    // Not ours: the process ends by SIGBUS as it would have without this handler.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigaction(SIGBUS, &fallback, nullptr);
    raise(SIGBUS);
  }
}

void InstallBusHandler() {
  static const bool installed = [] {
    sigaction(SIGBUS, nullptr, &g_previous_bus_action);
    struct sigaction action {};
    action.sa_sigaction = OnBusFault;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(SIGBUS, &action, nullptr);
    return true;
  }();
  static_cast<void>(installed);
}

// Runs `access`, whose touches of shared memory stay within [begin, begin + size), and
// returns false when one of them faulted. Locals that `access` changes and the caller
// reads after a fault must be volatile.
template <typename Access>
bool Guarded(const void* begin, size_t size, const Access& access) {
  FaultGuard& guard = t_guard;
  if (sigsetjmp(guard.resume, 1) != 0) return false;
  guard.end = reinterpret_cast<uintptr_t>(begin) + size;
  guard.begin = reinterpret_cast<uintptr_t>(begin);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  access();
  std::atomic_signal_fence(std::memory_order_seq_cst);
  guard.begin = guard.end = 0;
  return true;
}

// The list of robust mutexes that this thread holds, kept by the C library in the thread
// and walked by the kernel when the thread ends; null if the kernel does not say. The
// head stays where it is for the thread's life, so it is asked for once per thread.
robust_list_head* ThreadRobustList() {
  thread_local robust_list_head* const head = [] {
    robust_list_head* h = nullptr;
    size_t length = 0;
    return syscall(SYS_get_robust_list, 0, &h, &length) == 0 ? h : nullptr;
  }();
  return head;
}

}  // namespace

ShmFsuipcLink::ShmFsuipcLink(std::string segment_name) : name_(std::move(segment_name)) {}

ShmFsuipcLink::~ShmFsuipcLink() { close(); }

FsuipcResult ShmFsuipcLink::open(uint32_t simulator_kind) {
  if (is_open()) return FsuipcResult::AlreadyOpen;
  if (!IsValidSegmentName(name_)) return FsuipcResult::CannotLink;

  const int fd = shm_open(name_.c_str(), O_RDWR | O_CLOEXEC, 0);
  if (fd < 0) return FsuipcResult::CannotLink;
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    ::close(fd);
    return FsuipcResult::MappingFailed;
  }
  // A bridge that is still setting the segment up has not sized it yet.
  if (st.st_size == 0) {
    ::close(fd);
    return FsuipcResult::CannotLink;
  }
  if (static_cast<uint64_t>(st.st_size) != kFsuipcSegmentBytes) {
    ::close(fd);
    return FsuipcResult::WrongVersion;
  }
  InstallBusHandler();
  void* mapping = mmap(nullptr, kFsuipcSegmentBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (mapping == MAP_FAILED) {
    ::close(fd);
    return FsuipcResult::ViewFailed;
  }
  auto* header = static_cast<FsuipcSegmentHeader*>(mapping);
  uint32_t magic = 0, layout = 0, version = 0, kind = 0;
  // Cut short since the size check: the bridge is going away, as with no magic.
  const bool intact = Guarded(header, sizeof(FsuipcSegmentHeader), [&] {
    magic = header->magic.load(std::memory_order_acquire);
    layout = header->layout;
    version = header->interface_version;
    kind = header->simulator_kind;
  });
  FsuipcResult result = FsuipcResult::Ok;
  if (!intact || magic == 0) {
    result = FsuipcResult::CannotLink;  // not ready yet, or its bridge has gone
  } else if (magic != kFsuipcSegmentMagic || layout != kFsuipcSegmentLayout) {
    result = FsuipcResult::WrongVersion;
  } else if (simulator_kind != kAnySimulator && simulator_kind != kind) {
    result = FsuipcResult::WrongSimulator;
  }
  if (result != FsuipcResult::Ok) {
    munmap(mapping, kFsuipcSegmentBytes);
    ::close(fd);
    return result;
  }
  fd_ = fd;
  mapping_ = mapping;
  header_ = header;
  space_ = static_cast<uint8_t*>(mapping) + kFsuipcHeaderBytes;
  version_ = version;
  simulator_kind_ = kind;
  return FsuipcResult::Ok;
}

void ShmFsuipcLink::close() {
  requests_.clear();
  write_data_.clear();
  if (mapping_ != nullptr) munmap(mapping_, kFsuipcSegmentBytes);
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  mapping_ = nullptr;
  header_ = nullptr;
  space_ = nullptr;
  version_ = 0;
  simulator_kind_ = 0;
}

FsuipcResult ShmFsuipcLink::queue_room(size_t write_bytes) const {
  if (requests_.size() >= kMaxRequests) return FsuipcResult::QueueFull;
  if (write_data_.size() + write_bytes > kMaxQueuedWriteBytes) return FsuipcResult::QueueFull;
  return FsuipcResult::Ok;
}

FsuipcResult ShmFsuipcLink::read(uint32_t offset, std::span<uint8_t> destination) {
  if (!is_open()) return FsuipcResult::NotOpen;
  if (!InOffsetSpace(offset, destination.size())) return FsuipcResult::BadData;
  if (const FsuipcResult room = queue_room(0); room != FsuipcResult::Ok) return room;
  requests_.push_back({offset, static_cast<uint32_t>(destination.size()), destination.data(), 0});
  return FsuipcResult::Ok;
}

FsuipcResult ShmFsuipcLink::write(uint32_t offset, std::span<const uint8_t> source) {
  if (!is_open()) return FsuipcResult::NotOpen;
  if (!InOffsetSpace(offset, source.size())) return FsuipcResult::BadData;
  if (const FsuipcResult room = queue_room(source.size()); room != FsuipcResult::Ok)
    return room;
  requests_.push_back({offset, static_cast<uint32_t>(source.size()), nullptr, write_data_.size()});
  write_data_.insert(write_data_.end(), source.begin(), source.end());
  return FsuipcResult::Ok;
}

FsuipcResult ShmFsuipcLink::process() {
  if (!is_open()) return FsuipcResult::NotOpen;
  if (requests_.empty()) return FsuipcResult::NoRequests;

  // A short segment is a lost link. Checked first, so that a bridge that has cut its
  // segment costs no fault; a cut after this check is caught by the guarded exchange.
  struct stat st {};
  const FsuipcResult result =
      fstat(fd_, &st) != 0 || static_cast<uint64_t>(st.st_size) < kFsuipcSegmentBytes
          ? FsuipcResult::SendFailed
          : exchange();
  requests_.clear();
  write_data_.clear();
  return result;
}

FsuipcResult ShmFsuipcLink::exchange() {
  robust_list_head* const robust = ThreadRobustList();
  robust_list* const robust_first = robust != nullptr ? robust->list.next : nullptr;
  robust_list* const robust_pending = robust != nullptr ? robust->list_op_pending : nullptr;

  FsuipcResult result = FsuipcResult::Ok;
  volatile bool holding = false;
  const bool intact = Guarded(mapping_, kFsuipcSegmentBytes, [&] {
    if (header_->magic.load(std::memory_order_acquire) != kFsuipcSegmentMagic) {
      result = FsuipcResult::SendFailed;
      return;
    }
    switch (LockSegment(*header_, kLockTimeout)) {
      case SegmentLock::Locked:
        break;
      case SegmentLock::TimedOut:
        result = FsuipcResult::TimedOut;
        return;
      case SegmentLock::Broken:
        result = FsuipcResult::SendFailed;
        return;
    }
    holding = true;
    for (const Request& r : requests_) {
      if (r.destination != nullptr)
        std::memcpy(r.destination, space_ + r.offset, r.size);
      else
        std::memcpy(space_ + r.offset, write_data_.data() + r.data_start, r.size);
    }
    holding = false;
    UnlockSegment(*header_);
  });
  // A cut past the header's page leaves the lock held in a page that is still there:
  // release it, or the bridge could never take it again. A cut through that page took
  // the lock with it; releasing then faults, or meets the blank page of a regrown file.
  if (!intact && holding)
    Guarded(header_, sizeof(FsuipcSegmentHeader), [&] { UnlockSegment(*header_); });
  // The robust mutex was linked into this thread's robust list while it was held. A
  // fault in the middle of locking or releasing, or a lock that vanished with its page,
  // would leave the list naming memory that is gone, which the C library writes to at
  // this thread's next robust lock. Nothing else is held across an exchange, so the list
  // is put back as it was before.
  if (robust != nullptr) {
    robust->list.next = robust_first;
    robust->list_op_pending = robust_pending;
  }
  return intact ? result : FsuipcResult::SendFailed;
}

}  // namespace kovo
