#pragma once
// The Linux link to the simulator: maps the shared-memory segment that a simulator
// bridge has created. No such segment: open gives CannotLink. A segment cut short, before
// or during an exchange, gives SendFailed (a lost link); the process installs a SIGBUS
// handler for that on the first open, and passes other faults on to the handler that was
// there before. The segment's lock is waited for only briefly (a bridge that holds it
// gives TimedOut). One object per connection, used from one thread, which holds no other
// robust mutex while it calls process.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "fsuipc_link.h"
#include "shm_segment.h"

namespace kovo {

class ShmFsuipcLink : public FsuipcLink {
 public:
  explicit ShmFsuipcLink(std::string segment_name = std::string(kDefaultFsuipcSegment));
  ~ShmFsuipcLink() override;
  ShmFsuipcLink(const ShmFsuipcLink&) = delete;
  ShmFsuipcLink& operator=(const ShmFsuipcLink&) = delete;

  FsuipcResult open(uint32_t simulator_kind) override;
  void close() override;
  bool is_open() const override { return header_ != nullptr; }

  FsuipcResult read(uint32_t offset, std::span<uint8_t> destination) override;
  FsuipcResult write(uint32_t offset, std::span<const uint8_t> source) override;
  FsuipcResult process() override;

  uint32_t version() const override { return version_; }
  uint32_t simulator_kind() const override { return simulator_kind_; }

  // Bounds of the queue between two process calls; past them a request gives QueueFull.
  static constexpr size_t kMaxRequests = 65536;
  static constexpr size_t kMaxQueuedWriteBytes = 1 << 20;

 private:
  struct Request {
    uint32_t offset;
    uint32_t size;
    uint8_t* destination;  // reads
    size_t data_start;     // writes: where the bytes lie in write_data_
  };

  FsuipcResult queue_room(size_t write_bytes) const;
  // The size-checked segment's magic, lock and copies, guarded against a cut.
  FsuipcResult exchange();

  std::string name_;
  int fd_ = -1;
  void* mapping_ = nullptr;
  FsuipcSegmentHeader* header_ = nullptr;
  uint8_t* space_ = nullptr;
  uint32_t version_ = 0;
  uint32_t simulator_kind_ = 0;
  std::vector<Request> requests_;
  std::vector<uint8_t> write_data_;
};

}  // namespace kovo
