// KOVP figures: the load scenario (delivered value lines per second, round trip of a
// set to its value line) against an in-process server, and the cost of the token rules.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include "in_process_server.h"
#include "kovp_protocol.h"
#include "load_scenario.h"

namespace {

void BM_Load50Clients(benchmark::State& state) {
  kovo::bench::LoadOptions o;
  o.clients = 50;
  o.variables = 100;
  o.window = int(state.range(0));
  o.seconds = 3;
  for (auto _ : state) {
    kovo::bench::InProcessServer server;
    o.port = server.port();
    kovo::bench::LoadResult r;
    server.Run([&] { r = kovo::bench::RunLoad(o); });
    if (!r.ok) {
      state.SkipWithError(r.error.c_str());
      return;
    }
    state.counters["lines_per_s"] = r.lines_per_second;
    state.counters["sets_per_s"] = r.sets_per_second;
    state.counters["rtt_p50_us"] = r.rtt_median_us;
    state.counters["rtt_p99_us"] = r.rtt_p99_us;
  }
}
BENCHMARK(BM_Load50Clients)->Arg(1)->Arg(8)->Arg(32)->Iterations(1)->Unit(benchmark::kSecond);

void BM_ValueLineTokens(benchmark::State& state) {
  const std::string payload = "12=345:7=-8:9999=2147483647:1=:";
  for (auto _ : state) {
    size_t pos = 0;
    std::string_view token;
    int64_t sum = 0;
    while (kovo::kovp::NextToken(payload, pos, token)) {
      const size_t eq = token.find('=');
      if (auto n = kovo::kovp::ParseVarNumber(token.substr(0, eq))) sum += *n;
      if (auto v = kovo::kovp::ParseValue(token.substr(eq + 1))) sum += *v;
    }
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_ValueLineTokens);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
