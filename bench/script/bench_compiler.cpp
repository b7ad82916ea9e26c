// Compile time of generated sources of size n: n variables with five command lines each
// (10000 variables: 50000 command lines). Past the 10000 variable numbers, n = 20000 is
// 10000 variables with ten command lines each. Time should grow linearly with n.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

#include "compiler.h"

namespace {

std::string generate_source(int size) {
  const int variables = std::min(size, int(kovo::kVariableCount));
  const int repeats = size / variables;
  std::string s = "// generated cockpit\n";
  s.reserve(size_t(size) * 260);
  for (int v = 0; v < variables; ++v) {
    const std::string n = std::to_string(v);
    const std::string next = std::to_string((v + 1) % variables);
    switch (v % 4) {
      case 0:
        s += "Var " + n + ", Name N" + n + ", Link FSUIPC_IN, Offset $0BC0, Length 2 // gear\n";
        break;
      case 1:
        s += "Var " + n + ", Link VARDO_OUT, Device 1, Output " + std::to_string(v % 256) + "\n";
        break;
      case 2:
        s += "Var " + n + ", Name N" + n + ", Link SUBRUTINE\n";
        break;
      default:
        s += "Var " + n + ", Value 5 // plain\n";
        break;
    }
    // Five command lines per variable; names refer forwards and backwards.
    s += "{\n";
    for (int r = 0; r < repeats; ++r) {
    s += "  IF V" + n + " > 5\n";
    s += "  {\n";
    s += "    V" + next + " = V" + n + " + 1 // step\n";
    s += "  }\n";
    s += "  ELSE\n";
    s += "  {\n";
    s += "    V" + n + " = TIMER(V" + next + ", 10, 100)\n";
    s += "  }\n";
    s += "  C0 = &N" + std::to_string((v / 4) * 4) + " AND 1\n";
    }
    s += "}\n";
  }
  return s;
}

void BM_CompileSource(benchmark::State& state) {
  const std::string source = generate_source(int(state.range(0)));
  kovo::LanguageStrings lang;
  kovo::VarNames names;
  for (auto _ : state) {
    kovo::ScriptTree tree;
    kovo::ScriptCompiler compiler(tree, names, lang);
    compiler.compile_text(source);
    if (compiler.compile_failed()) {
      state.SkipWithError(compiler.compile_log().back().c_str());
      break;
    }
    benchmark::DoNotOptimize(tree.node_count());
    state.PauseTiming();
    tree.clear();  // freeing the nodes is not part of the compile
    state.ResumeTiming();
  }
  state.counters["lines"] = double(std::count(source.begin(), source.end(), '\n'));
  state.SetComplexityN(state.range(0));
}

BENCHMARK(BM_CompileSource)
    ->Arg(5000)
    ->Arg(10000)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
