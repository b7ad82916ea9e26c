#include "fsuipc_bridge.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

namespace kovo {
namespace {

constexpr std::chrono::milliseconds kLockTimeout{2000};

void SetError(std::string* error, const std::string& text) {
  if (error != nullptr) *error = text;
}

bool InitLock(pthread_mutex_t* lock) {
  pthread_mutexattr_t attr;
  if (pthread_mutexattr_init(&attr) != 0) return false;
  const bool ok = pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED) == 0 &&
                  pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST) == 0 &&
                  pthread_mutex_init(lock, &attr) == 0;
  pthread_mutexattr_destroy(&attr);
  return ok;
}

}  // namespace

std::unique_ptr<FsuipcBridge> FsuipcBridge::create(const std::string& name,
                                                   uint32_t interface_version,
                                                   uint32_t simulator_kind, std::string* error) {
  if (!IsValidSegmentName(name)) {
    SetError(error, "invalid shared-memory name \"" + name + "\"");
    return nullptr;
  }
  int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0 && errno == EEXIST) {
    shm_unlink(name.c_str());
    fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  }
  if (fd < 0) {
    SetError(error, "cannot create " + name + ": " + std::strerror(errno));
    return nullptr;
  }
  const auto fail = [&](const char* what) -> std::unique_ptr<FsuipcBridge> {
    SetError(error, std::string(what) + " " + name + ": " + std::strerror(errno));
    ::close(fd);
    shm_unlink(name.c_str());
    return nullptr;
  };
  if (ftruncate(fd, static_cast<off_t>(kFsuipcSegmentBytes)) != 0) return fail("cannot size");
  void* mapping = mmap(nullptr, kFsuipcSegmentBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (mapping == MAP_FAILED) return fail("cannot map");

  // The segment is fresh (all zero): the header is built in place, magic last.
  auto* header = new (mapping) FsuipcSegmentHeader{};
  if (!InitLock(&header->lock)) {
    munmap(mapping, kFsuipcSegmentBytes);
    return fail("cannot set up the lock of");
  }
  header->layout = kFsuipcSegmentLayout;
  header->interface_version = interface_version;
  header->simulator_kind = simulator_kind;
  header->magic.store(kFsuipcSegmentMagic, std::memory_order_release);
  return std::unique_ptr<FsuipcBridge>(new FsuipcBridge(name, fd, mapping));
}

FsuipcBridge::FsuipcBridge(std::string name, int fd, void* mapping)
    : name_(std::move(name)),
      fd_(fd),
      mapping_(mapping),
      header_(static_cast<FsuipcSegmentHeader*>(mapping)),
      space_(static_cast<uint8_t*>(mapping) + kFsuipcHeaderBytes) {}

FsuipcBridge::~FsuipcBridge() {
  header_->magic.store(0, std::memory_order_release);
  munmap(mapping_, kFsuipcSegmentBytes);
  ::close(fd_);
  shm_unlink(name_.c_str());
}

bool FsuipcBridge::write(uint32_t offset, std::span<const uint8_t> bytes) {
  if (!InOffsetSpace(offset, bytes.size())) return false;
  if (LockSegment(*header_, kLockTimeout) != SegmentLock::Locked) return false;
  std::memcpy(space_ + offset, bytes.data(), bytes.size());
  UnlockSegment(*header_);
  return true;
}

bool FsuipcBridge::read(uint32_t offset, std::span<uint8_t> bytes) {
  if (!InOffsetSpace(offset, bytes.size())) return false;
  if (LockSegment(*header_, kLockTimeout) != SegmentLock::Locked) return false;
  std::memcpy(bytes.data(), space_ + offset, bytes.size());
  UnlockSegment(*header_);
  return true;
}

}  // namespace kovo
