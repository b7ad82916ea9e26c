#include "shm_fsuipc_link.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace kovo {
namespace {

// How long process waits for a bridge that holds the segment's lock. An exchange holds
// it for microseconds; a bridge that keeps it longer only costs that exchange, which is
// skipped, and the main thread goes on.
constexpr std::chrono::milliseconds kLockTimeout{10};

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
  void* mapping = mmap(nullptr, kFsuipcSegmentBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (mapping == MAP_FAILED) {
    ::close(fd);
    return FsuipcResult::ViewFailed;
  }
  auto* header = static_cast<FsuipcSegmentHeader*>(mapping);
  const uint32_t magic = header->magic.load(std::memory_order_acquire);
  FsuipcResult result = FsuipcResult::Ok;
  if (magic == 0) {
    result = FsuipcResult::CannotLink;  // not ready yet, or its bridge has gone
  } else if (magic != kFsuipcSegmentMagic || header->layout != kFsuipcSegmentLayout) {
    result = FsuipcResult::WrongVersion;
  } else if (simulator_kind != kAnySimulator && simulator_kind != header->simulator_kind) {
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
  version_ = header->interface_version;
  simulator_kind_ = header->simulator_kind;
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

  FsuipcResult result = FsuipcResult::Ok;
  // A bridge that shrank the segment would make any access past its new end fault
  // (SIGBUS): a short segment is a lost link, checked before every exchange.
  struct stat st {};
  if (fstat(fd_, &st) != 0 || static_cast<uint64_t>(st.st_size) < kFsuipcSegmentBytes) {
    result = FsuipcResult::SendFailed;
  } else if (header_->magic.load(std::memory_order_acquire) != kFsuipcSegmentMagic) {
    result = FsuipcResult::SendFailed;
  } else {
    switch (LockSegment(*header_, kLockTimeout)) {
      case SegmentLock::Locked:
        for (const Request& r : requests_) {
          if (r.destination != nullptr)
            std::memcpy(r.destination, space_ + r.offset, r.size);
          else
            std::memcpy(space_ + r.offset, write_data_.data() + r.data_start, r.size);
        }
        UnlockSegment(*header_);
        break;
      case SegmentLock::TimedOut:
        result = FsuipcResult::TimedOut;
        break;
      case SegmentLock::Broken:
        result = FsuipcResult::SendFailed;
        break;
    }
  }
  requests_.clear();
  write_data_.clear();
  return result;
}

}  // namespace kovo
