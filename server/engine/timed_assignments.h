#pragma once
// Work that command lines leave for later ticks: TIMER ramps and DELAYs (c_cola) and
// the TOGGLE bit pulses (a fixed ring of TPulseEntry). ScriptEngine owns both and
// works them off in RunTimedAssignments.
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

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

// The pending TIMER and DELAY entries. Entries with a step time of 0 or less can never
// fire and nothing can see them: they are kept until the next reload, as before, but
// apart from the live ones, so that a tick walks only entries that can fire, and under
// a bound of their own, so that they never take the place of work that can fire. Beyond
// that bound the oldest of them is dropped, which changes nothing that can be observed.
class TimedAssignmentTable {
 public:
  // Room for a script that keeps a ramp on every variable several times over, small
  // enough that a peer which keeps queuing work cannot grow the server without bound.
  static constexpr size_t kMaxEntries = 50000;
  // Entries that never fire kept at once; far more than a script makes by mistake.
  static constexpr size_t kMaxDormant = 1000;

  enum class Added { Live, Dormant, DormantDroppedOldest, Refused };
  // A live entry is refused (nothing added) when kMaxEntries live entries are pending.
  Added add(const c_cola& c);
  void clear() {
    live_.clear();
    dormant_.clear();
    dropped_ = 0;
  }
  size_t size() const { return live_.size() + dormant_.size(); }
  bool empty() const { return size() == 0; }

  // Entries that count down and fire, in queue order.
  std::vector<c_cola>& live() { return live_; }
  const std::vector<c_cola>& live() const { return live_; }
  // Entries that never fire (step time 0 or less), oldest first.
  const std::deque<c_cola>& dormant() const { return dormant_; }
  // Entries that never fire dropped since the last clear.
  uint64_t dropped() const { return dropped_; }

 private:
  std::vector<c_cola> live_;
  std::deque<c_cola> dormant_;
  uint64_t dropped_ = 0;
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
