#include "can_frame.h"

namespace kovo {

TCanFrame build_can_frame(uint8_t kind, uint32_t identifier, uint8_t dlc,
                          const std::array<uint8_t, 8>& data) {
  TCanFrame f;
  f.fill(0x20);
  f[0] = 0x00;
  f[1] = 0x24;
  f[2] = 0x00;
  f[3] = 0x80;
  f[21] = dlc;
  f[24] = uint8_t(kind | 0x80);
  f[25] = uint8_t(identifier >> 16);
  f[26] = uint8_t(identifier >> 8);
  f[27] = uint8_t(identifier);
  for (size_t i = 0; i < 8; ++i) f[28 + i] = data[i];
  return f;
}

TCanFrame build_node_frame(uint16_t node, uint8_t node_kind, uint8_t dlc,
                           const std::array<uint8_t, 8>& data) {
  return build_can_frame(CAN_KIND_TO_NODE, (uint32_t(node) << 8) | node_kind, dlc, data);
}

TCanFrame build_start_frame(uint8_t net) {
  return build_can_frame(CAN_KIND_START, 0, 2, {0, net, 0, 0, 0, 0, 0, 0});
}

std::optional<CanFrameFields> parse_can_frame(std::span<const uint8_t> d) {
  auto at = [&d](size_t i) -> uint8_t { return i < d.size() ? d[i] : 0; };
  if (at(3) != 0x80) return std::nullopt;
  CanFrameFields f;
  f.kind = at(24) & 3;
  f.node = uint16_t(at(25) << 8 | at(26));
  f.node_kind = at(27);
  f.dlc = at(21);
  for (size_t i = 0; i < 8; ++i) f.data[i] = at(28 + i);
  return f;
}

}  // namespace kovo
