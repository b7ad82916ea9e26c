// KOVP figures: the load scenario (delivered value lines per second, a set to its value
// line at the setter and at the last subscriber) against an in-process server, each
// beside the same figure against a bare fan-out in the same run; and the cost of the
// token rules.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include "floor_server.h"
#include "in_process_server.h"
#include "kovp_protocol.h"
#include "load_scenario.h"

namespace {

// One run of the scenario against the server and one against the floor (a bare fan-out
// on one thread, see floor_server.h), each figure printed beside its floor.
void RunBesideFloor(benchmark::State& state, kovo::bench::LoadOptions o) {
  for (auto _ : state) {
    kovo::bench::LoadResult floor;
    {
      kovo::bench::FloorServer bare;
      o.port = bare.port();
      floor = kovo::bench::RunLoad(o);
    }
    kovo::bench::InProcessServer server;
    o.port = server.port();
    kovo::bench::LoadResult r;
    server.Run([&] { r = kovo::bench::RunLoad(o); });
    if (!r.ok || !floor.ok) {
      state.SkipWithError((r.ok ? floor.error : r.error).c_str());
      return;
    }
    if (o.window == 1) {
      state.counters["rtt_p50_us"] = r.rtt_median_us;
      state.counters["rtt_p99_us"] = r.rtt_p99_us;
      state.counters["floor_rtt_p50_us"] = floor.rtt_median_us;
      state.counters["floor_rtt_p99_us"] = floor.rtt_p99_us;
    }
    if (o.clients > 1) {
      state.counters["last_p50_us"] = r.last_median_us;
      state.counters["last_p99_us"] = r.last_p99_us;
      state.counters["floor_last_p50_us"] = floor.last_median_us;
      state.counters["floor_last_p99_us"] = floor.last_p99_us;
    }
    state.counters["lines_per_s"] = r.lines_per_second;
    state.counters["floor_lines_per_s"] = floor.lines_per_second;
  }
}

// A set to its value line with one subscriber (the setter): the round trip.
void BM_OneSubscriber(benchmark::State& state) {
  kovo::bench::LoadOptions o;
  o.clients = 1;
  o.variables = 100;
  o.window = 1;
  o.seconds = 3;
  RunBesideFloor(state, o);
}
BENCHMARK(BM_OneSubscriber)->Iterations(1)->Unit(benchmark::kSecond);

// 50 subscribers of 100 variables: a set to its value line at the last of them, with one
// set in flight; the delivered lines with 8 and 32 in flight.
void BM_Load50Clients(benchmark::State& state) {
  kovo::bench::LoadOptions o;
  o.clients = 50;
  o.variables = 100;
  o.window = int(state.range(0));
  o.seconds = 3;
  RunBesideFloor(state, o);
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
