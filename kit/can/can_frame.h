#pragma once
// The 36-byte CAN frame datagram exchanged with the Ethernet CAN gateway. Plain C++:
// the server and the CAN tools both build and read frames with it.
#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace kovo {

constexpr size_t kCanFrameSize = 36;
using TCanFrame = std::array<uint8_t, kCanFrameSize>;

// Frame kinds (bits 24..25 of the identifier).
enum CanFrameKind : uint8_t {
  CAN_KIND_START = 0,     // server to node 0: discovery
  CAN_KIND_NODE = 1,      // a node about itself: announcement or ping
  CAN_KIND_TO_NODE = 2,   // server to a node
};

// Builds a frame: byte 24 = kind with bit 7 set, bytes 25..27 = the low 24 bits of the
// identifier (big-endian), bytes 28..35 = data.
TCanFrame build_can_frame(uint8_t kind, uint32_t identifier, uint8_t dlc,
                          const std::array<uint8_t, 8>& data);

// A frame to node `node` of kind `node_kind` (identifier = node << 8 | kind).
TCanFrame build_node_frame(uint16_t node, uint8_t node_kind, uint8_t dlc,
                           const std::array<uint8_t, 8>& data);

// The discovery frame to every node of net `net`.
TCanFrame build_start_frame(uint8_t net);

// A received datagram as the registry reads it.
struct CanFrameFields {
  uint8_t kind = 0;        // byte 24 AND 3
  uint16_t node = 0;       // bytes 25..26
  uint8_t node_kind = 0;   // byte 27
  uint8_t dlc = 0;         // byte 21 (not checked)
  std::array<uint8_t, 8> data{};
};

// Reads a datagram; a position beyond its end reads as 0, so a short datagram is read as
// far as it goes. None when byte 3 is not 0x80.
std::optional<CanFrameFields> parse_can_frame(std::span<const uint8_t> datagram);

}  // namespace kovo
