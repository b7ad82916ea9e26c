#pragma once
// The flight-simulator offset interface: a 65536-byte offset space of the simulator,
// read and written through queued requests that one process call carries out.
#include <cstdint>
#include <span>

namespace kovo {

// Result codes of every call, numbered as the simulator module's client numbers them.
enum class FsuipcResult : uint32_t {
  Ok = 0,
  AlreadyOpen = 1,
  CannotLink = 2,             // no simulator interface to link to
  RegisterMessageFailed = 3,
  AtomFailed = 4,
  MappingFailed = 5,
  ViewFailed = 6,
  WrongVersion = 7,           // not the interface this client speaks
  WrongSimulator = 8,         // the simulator is not of the kind requested
  NotOpen = 9,
  NoRequests = 10,            // process with nothing queued
  TimedOut = 11,
  SendFailed = 12,            // the simulator side went away
  BadData = 13,               // a request outside the offset space
  SimulatorNotRunning = 14,
  QueueFull = 15,             // no room for another request before process
};

constexpr uint32_t kFsuipcOffsetSpaceBytes = 65536;

// Simulator kinds: 0 asks for any simulator on open.
constexpr uint32_t kAnySimulator = 0;

class FsuipcLink {
 public:
  virtual ~FsuipcLink() = default;

  // Opens the link. On success the interface version and the simulator kind are known.
  virtual FsuipcResult open(uint32_t simulator_kind) = 0;
  // Closes the link and drops queued requests; harmless when not open.
  virtual void close() = 0;
  virtual bool is_open() const = 0;

  // Queues a read of destination.size() bytes at `offset`. The destination is filled by
  // the next process call and must stay valid until then (or until close).
  virtual FsuipcResult read(uint32_t offset, std::span<uint8_t> destination) = 0;
  // Queues a write; the bytes are copied now and reach the simulator at process.
  virtual FsuipcResult write(uint32_t offset, std::span<const uint8_t> source) = 0;
  // Carries out every queued request in queue order, in one exchange. The queue is
  // empty afterwards, whatever the result.
  virtual FsuipcResult process() = 0;

  // Four version digits in the top four nibbles, a build number in the low 16 bits.
  virtual uint32_t version() const = 0;
  virtual uint32_t simulator_kind() const = 0;
};

}  // namespace kovo
