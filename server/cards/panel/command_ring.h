#pragma once
// The command ring of the Branchbox models: commands, display pairs and output writes
// waiting for the tick's report. 513 slots hold at most 512 unsent entries; a full ring
// refuses a new entry instead of wrapping onto the unsent ones.
#include <array>
#include <cstddef>
#include <cstdint>

namespace kovo {

struct RingEntry {
  uint8_t command = 0;
  uint8_t data = 0;
  uint8_t flag = 0;  // 0: sent as it is; 1: output write (command = output, data = value)
};

class CommandRing {
 public:
  static constexpr int kSlots = 513;
  static constexpr int kCapacity = kSlots - 1;

  // False (and nothing stored) when 512 entries are already waiting.
  bool put(uint8_t command, uint8_t data, uint8_t flag);
  bool empty() const { return delante_cola == atras_cola; }
  int size() const { return (delante_cola - atras_cola + kSlots) % kSlots; }
  // The oldest unsent entry; only when not empty.
  const RingEntry& front() const { return cola[std::size_t(atras_cola)]; }
  void pop();
  void clear() { delante_cola = atras_cola = 0; }

  std::array<RingEntry, kSlots> cola{};
  int32_t delante_cola = 0;  // next entry to write
  int32_t atras_cola = 0;    // next entry to send
};

}  // namespace kovo
