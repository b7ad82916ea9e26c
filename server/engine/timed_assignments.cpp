#include "timed_assignments.h"

#include "script_engine.h"

namespace kovo {

TimedAssignmentTable::Added TimedAssignmentTable::add(const c_cola& c) {
  if (c.restante > 0) {
    if (live_.size() >= kMaxEntries) return Added::Refused;
    live_.push_back(c);
    return Added::Live;
  }
  dormant_.push_back(c);
  if (dormant_.size() <= kMaxDormant) return Added::Dormant;
  dormant_.pop_front();
  ++dropped_;
  return Added::DormantDroppedOldest;
}

bool PulseRing::listed(int32_t number) const {
  for (int32_t i = head; i != tail; i = next(i))
    if (entries[size_t(i)].number == number) return true;
  return false;
}

bool PulseRing::push(const TPulseEntry& e) {
  if (full()) return false;
  entries[size_t(tail)] = e;
  tail = next(tail);
  return true;
}

void ScriptEngine::QueueTimedAssignment(int32_t kind, int32_t number, int32_t final_value,
                                        int32_t step, int32_t ticks) {
  TVariable* v = find(number);
  if (!v) return;
  c_cola c;
  c.Tipo = kind;
  c.numero = number;
  c.valor_final = final_value;
  c.valor_aplicado = step;
  c.tiempo = ticks;
  c.restante = ticks;
  c.variable = v;
  switch (timed_.add(c)) {
    case TimedAssignmentTable::Added::Refused:
      ReportScriptError(ScriptError(
          "ETimedTableFull", std::to_string(TimedAssignmentTable::kMaxEntries) +
                                 " TIMER and DELAY entries pending, new entry refused"));
      break;
    case TimedAssignmentTable::Added::DormantDroppedOldest:
      limited_log_.line("dormant", "Timed work: " + std::to_string(timed_.dropped()) +
                                       " TIMER/DELAY entries with a step time of 0 or less "
                                       "(never firing) dropped since the load; the latest " +
                                       std::to_string(TimedAssignmentTable::kMaxDormant) +
                                       " are kept");
      break;
    case TimedAssignmentTable::Added::Live:
    case TimedAssignmentTable::Added::Dormant:
      break;
  }
}

ScriptEngine::Pulse ScriptEngine::QueuePulse(int32_t number, int32_t bit) {
  TVariable* v = find(number);
  if (!v) return Pulse::Refused;
  if (ring_.listed(number)) return Pulse::AlreadyListed;
  TPulseEntry e;
  e.bit = bit;
  e.remaining = toggle_delay_;
  e.number = number;
  e.variable = v;
  e.done = false;
  if (!ring_.push(e)) {
    ReportScriptError(ScriptError("EPulseRingFull", std::to_string(PulseRing::kSize - 1) +
                                                        " TOGGLE pulses pending, new pulse refused"));
    return Pulse::Refused;
  }
  return Pulse::Queued;
}

namespace {
// Low 32 bits of a 64-bit sum, as the 32-bit value a variable stores.
int32_t wrap32(int64_t v) { return int32_t(uint32_t(uint64_t(v))); }
}  // namespace

void ScriptEngine::RunTimedAssignments() {
  // Timed assignments. Entries appended by this tick's assignments wait for the next.
  // Only live entries are walked: a dormant one (step time 0 or less) never fires.
  std::vector<c_cola>& timed = timed_.live();
  const size_t n = timed.size();
  for (size_t i = 0; i < n; ++i) {
    if (timed[i].borrado) continue;
    if (--timed[i].restante != 0) continue;
    TVariable& var = *timed[i].variable;
    if (timed[i].Tipo == 0) {
      timed[i].restante = timed[i].tiempo;
      const int32_t step = timed[i].valor_aplicado;
      try {
        var.asignar(wrap32(int64_t(var.valor) + step), false, false, false);
      } catch (const std::exception& e) {
        ReportScriptError(e);
      }
      // timed_ may have grown during the assignment: index again.
      c_cola& c = timed[i];
      c.borrado = step >= 0 ? var.valor >= c.valor_final : var.valor <= c.valor_final;
    } else {
      timed[i].borrado = true;  // before the assignment, so an error cannot repeat it
      const int32_t value = timed[i].valor_final;
      try {
        var.asignar(value, false, false, false);
      } catch (const std::exception& e) {
        ReportScriptError(e);
      }
    }
  }
  std::erase_if(timed, [](const c_cola& c) { return c.borrado; });

  // Pulses, including those queued by this tick's own assignments.
  for (int32_t i = ring_.head; i != ring_.tail; i = PulseRing::next(i)) {
    TPulseEntry& e = ring_.entries[size_t(i)];
    if (e.done) continue;
    if (e.remaining > 0) --e.remaining;
    if (e.remaining > 0) continue;
    e.done = true;  // before the assignment, so an error cannot leave it pending
    TVariable& var = *e.variable;
    const int32_t cleared = int32_t(uint32_t(var.valor) & ~(1u << (e.bit & 31)));
    try {
      var.asignar(cleared, false, false, false);
    } catch (const std::exception& ex) {
      ReportScriptError(ex);
    }
  }
  while (ring_.head != ring_.tail && ring_.entries[size_t(ring_.head)].done)
    ring_.head = PulseRing::next(ring_.head);

  // Held-back log lines go out about once a second.
  if (++ticks_since_flush_ >= 100) {
    ticks_since_flush_ = 0;
    limited_log_.flush();
  }
}

}  // namespace kovo
