#pragma once
// The simulator side of the link: creates the shared-memory segment that the server's
// link maps, and reads and writes its offset space. A simulator bridge program uses it;
// tests use it as the simulator.
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "fsuipc_link.h"
#include "shm_segment.h"

namespace kovo {

class FsuipcBridge {
 public:
  // Creates the segment, readable and writable by this user only, with the offset space
  // all zero. A segment of that name left by a bridge that died is replaced. Returns
  // null, with the reason in `error`, when it cannot be created.
  static std::unique_ptr<FsuipcBridge> create(const std::string& name,
                                              uint32_t interface_version,
                                              uint32_t simulator_kind,
                                              std::string* error = nullptr);
  // Marks the segment as gone (open links then fail their next process with SendFailed)
  // and removes its name.
  ~FsuipcBridge();
  FsuipcBridge(const FsuipcBridge&) = delete;
  FsuipcBridge& operator=(const FsuipcBridge&) = delete;

  // False when the bytes do not lie inside the offset space or the lock is not had.
  bool write(uint32_t offset, std::span<const uint8_t> bytes);
  bool read(uint32_t offset, std::span<uint8_t> bytes);

  const std::string& name() const { return name_; }

 private:
  FsuipcBridge(std::string name, int fd, void* mapping);

  std::string name_;
  int fd_;
  void* mapping_;
  FsuipcSegmentHeader* header_;
  uint8_t* space_;
};

}  // namespace kovo
