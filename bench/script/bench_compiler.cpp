// Compile time of generated sources of size n: n variables with five command lines each
// (10000 variables: 50000 command lines). Past the 10000 variable numbers, n = 20000 is
// 10000 variables with ten command lines each. Time should grow linearly with n.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

#include "compiler.h"
#include "generated_source.h"

namespace {

using kovo::bench::generate_source;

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
