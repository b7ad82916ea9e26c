#include "command_ring.h"

namespace kovo {

bool CommandRing::put(uint8_t command, uint8_t data, uint8_t flag) {
  const int32_t next = (delante_cola + 1) % kSlots;
  if (next == atras_cola) return false;
  cola[std::size_t(delante_cola)] = RingEntry{command, data, flag};
  delante_cola = next;
  return true;
}

void CommandRing::pop() {
  if (!empty()) atras_cola = (atras_cola + 1) % kSlots;
}

}  // namespace kovo
