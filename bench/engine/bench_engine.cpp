// Cost of an assignment with its command lines: the path every card input, simulator
// value and KOVP line takes.
#include <benchmark/benchmark.h>

#include "script_engine.h"

namespace kovo {
namespace {

c_lin add_one(int32_t target, int32_t source) {
  c_lin l;
  l.activo = true;
  l.tipo = LINE_ASSIGN;
  l.vari = {OPERAND_VARIABLE, OPERAND_VARIABLE, OPERAND_CONSTANT, 0};
  l.valor = {double(target), double(source), 1.0, 0.0};
  l.operador = OP_ADD;
  return l;
}

Tnodo* bind(ScriptEngine& e, int32_t n, int32_t index) {
  c_var c;
  c.activo = true;
  c.nvar = n;
  Tnodo* node = e.tree().add_variable(c, index);
  TVariable& v = e.vari(n);
  v.script = node;
  v.datos = &node->v;
  v.activa = true;
  return node;
}

// One variable with one line (V2 = V1 + 1), nobody subscribed: two assignments, one run.
void BM_AssignWithOneLine(benchmark::State& state) {
  ScriptEngine e;
  Tnodo* n = bind(e, 1, 0);
  e.tree().add_line(add_one(2, 1), 1, n);
  TVariable& v = e.vari(1);
  int32_t i = 0;
  for (auto _ : state) {
    v.asignar(++i);
    benchmark::DoNotOptimize(e.vari(2).valor);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AssignWithOneLine);

// 1000 variables, each assigning the next (V[k+1] = V[k] + 1). Nested assignments are
// limited to ScriptEngine::kMaxDepth, so the chain is four runs of 250 started one after
// the other by a driver variable: 1000 assignments per iteration, 250 deep.
void BM_ChainOf1000(benchmark::State& state) {
  constexpr int32_t kChain = 1000, kSegment = 250;
  ScriptEngine e;
  int32_t index = 0;
  Tnodo* driver = bind(e, 0, index++);
  for (int32_t s = 0; s < kChain; s += kSegment) {
    e.tree().add_line(add_one(1 + s, 0), index++, driver);
  }
  for (int32_t k = 1; k <= kChain; ++k) {
    Tnodo* n = bind(e, k, index++);
    if (k % kSegment != 0) e.tree().add_line(add_one(k + 1, k), index++, n);
  }
  TVariable& v = e.vari(0);
  int32_t i = 0;
  for (auto _ : state) {
    v.asignar(++i);
    benchmark::DoNotOptimize(e.vari(kChain).valor);
  }
  state.SetItemsProcessed(state.iterations() * kChain);
}
BENCHMARK(BM_ChainOf1000);

// Two ticks that work off a DELAY and a TOGGLE pulse (TOGGLE_DELAY 2).
void BM_TicksWithTimedWork(benchmark::State& state) {
  ScriptEngine e;
  int32_t i = 0;
  for (auto _ : state) {
    e.QueueTimedAssignment(1, 2, i, 0, 1);
    e.QueuePulse(3, i & 31);
    e.vari(3).valor = -1;
    e.RunTimedAssignments();
    e.RunTimedAssignments();
    ++i;
  }
  benchmark::DoNotOptimize(e.vari(3).valor);
}
BENCHMARK(BM_TicksWithTimedWork);

}  // namespace
}  // namespace kovo

BENCHMARK_MAIN();
