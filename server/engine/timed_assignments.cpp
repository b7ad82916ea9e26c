#include "timed_assignments.h"

#include "script_engine.h"

namespace kovo {

bool TimedAssignmentTable::add(const c_cola& c) {
  if (full()) return false;
  (c.restante > 0 ? live_ : dormant_).push_back(c);
  return true;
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
  if (!timed_.add(c)) {
    ReportScriptError(ScriptError(
        "ETimedTableFull", std::to_string(TimedAssignmentTable::kMaxEntries) +
                               " TIMER and DELAY entries pending, new entry refused"));
  }
}

bool ScriptEngine::QueuePulse(int32_t number, int32_t bit) {
  TVariable* v = find(number);
  if (!v || ring_.listed(number)) return false;
  TPulseEntry e;
  e.bit = bit;
  e.remaining = toggle_delay_;
  e.number = number;
  e.variable = v;
  e.done = false;
  if (!ring_.push(e)) {
    ReportScriptError(ScriptError("EPulseRingFull", std::to_string(PulseRing::kSize - 1) +
                                                        " TOGGLE pulses pending, new pulse refused"));
    return false;
  }
  return true;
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
}

}  // namespace kovo
