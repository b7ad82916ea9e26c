#pragma once
// Work that command lines leave for later ticks: TIMER ramps and DELAYs (c_cola) and
// the TOGGLE bit pulses (a fixed ring of TPulseEntry). ScriptEngine owns both and
// works them off in RunTimedAssignments.
#include <array>
#include <cstdint>

namespace kovo {

class TVariable;

// One pending TIMER (Tipo 0) or DELAY (any other Tipo) assignment.
struct c_cola {
  int32_t Tipo = 0;
  int32_t valor_final = 0;
  int32_t valor_aplicado = 0;  // ramp step; 0 for a delay
  int32_t tiempo = 0;          // ticks between firings
  int32_t restante = 0;        // ticks until the next firing
  int32_t numero = 0;
  bool borrado = false;        // finished; freed at the end of the tick
  TVariable* variable = nullptr;
};

struct TPulseEntry {
  int32_t bit = 0;        // low five bits used
  int32_t remaining = 0;  // ticks until the bit is cleared
  int32_t number = 0;
  TVariable* variable = nullptr;
  bool done = false;
};

// The TOGGLE pulses: 301 entries, head = oldest entry that may be pending, tail = next
// free entry, head == tail when empty. It holds at most 300 pending pulses; a full ring
// refuses a new one rather than wrapping onto its own head.
class PulseRing {
 public:
  static constexpr int32_t kSize = 301;

  void reset() { head = tail = 0; }
  bool empty() const { return head == tail; }
  bool full() const { return next(tail) == head; }
  // Is a pulse listed between head and tail for variable `number`?
  bool listed(int32_t number) const;
  // Appends an entry; false (nothing queued) when the ring is full.
  bool push(const TPulseEntry& e);
  int32_t pending() const { return (tail - head + kSize) % kSize; }

  static int32_t next(int32_t i) { return i == kSize - 1 ? 0 : i + 1; }

  std::array<TPulseEntry, kSize> entries{};
  int32_t head = 0;
  int32_t tail = 0;
};

}  // namespace kovo
