// Figures of the runtime, shown rather than asserted:
// - TickSchedule: 10 seconds of the 10 ms tick with a Qt main loop taking the ticks, as
//   the server runs it. Reports the largest lateness of the timing thread past its
//   deadline and of the main thread's run past the wake-up, and the ticks counted.
// - IdleServerCpu: the real kovo process with a script that does nothing, measured for
//   10 seconds after its start. Reports its CPU use in percent of one core.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QProcess>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

#include "bench_support.h"
#include "tick_timer.h"

namespace {

using Clock = std::chrono::steady_clock;

QCoreApplication& app() {
  static int argc = 1;
  static char name[] = "bench_runtime";
  static char* argv[] = {name, nullptr};
  static QCoreApplication a(argc, argv);
  return a;
}

void TickSchedule(benchmark::State& state) {
  app();
  for (auto _ : state) {
    QObject main_side;
    std::atomic<int64_t> posted_ns{0};
    int64_t max_main_ns = 0;
    int64_t ticks = 0;
    kovo::TickTimer timer([&] {
      posted_ns = Clock::now().time_since_epoch().count();
      QMetaObject::invokeMethod(
          &main_side,
          [&] {
            const int64_t late = Clock::now().time_since_epoch().count() - posted_ns.load();
            if (late > max_main_ns) max_main_ns = late;
            ticks += timer.take_pending();
          },
          Qt::QueuedConnection);
    });
    const auto t0 = Clock::now();
    timer.start();
    QTimer::singleShot(10000, Qt::PreciseTimer, &app(), &QCoreApplication::quit);
    app().exec();
    timer.stop();
    ticks += timer.take_pending();
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
    state.counters["ticks"] = double(ticks);
    state.counters["max_timer_late_us"] = double(timer.max_lateness_ns()) / 1000.0;
    state.counters["max_main_late_us"] = double(max_main_ns) / 1000.0;
  }
}
BENCHMARK(TickSchedule)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// User plus system CPU time of a process, in clock ticks.
long cpu_ticks(qint64 pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 2));
  std::string f;
  long utime = 0, stime = 0;
  for (int i = 3; fields >> f; ++i) {
    if (i == 14) utime = std::stol(f);
    if (i == 15) {
      stime = std::stol(f);
      break;
    }
  }
  return utime + stime;
}

void IdleServerCpu(benchmark::State& state) {
  app();
  const auto dir = std::filesystem::temp_directory_path() /
                   ("kovo-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  {
    std::ofstream ini(dir / "kovo.ini");
    // A port that was free a moment ago, on loopback only: other servers run here too.
    ini << "KOVP_PORT=" << kovo::bench::FreeLoopbackPort()
        << "\nLOCAL_IP=NO\nKOVP_IP=127.0.0.1\nMONITOR_DISABLE=YES\n"
           "KOVPCLIENT0_DISABLE=YES\nKOVPCLIENT1_DISABLE=YES\n"
           "CANBUS_DISABLE=YES\nCONFIG_FILE=idle.vxs\n";
  }
  for (auto _ : state) {
    QProcess kovo;
    kovo.setStandardOutputFile(QProcess::nullDevice());
    kovo.start(QString(KOVO_BIN_DIR) + "/kovo",
               {QString::fromStdString((dir / "kovo.ini").string())});
    if (!kovo.waitForStarted(10000)) {
      state.SkipWithError("kovo did not start");
      break;
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));  // past the start
    const long hz = sysconf(_SC_CLK_TCK);
    const long before = cpu_ticks(kovo.processId());
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(10));
    const long after = cpu_ticks(kovo.processId());
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    kovo.terminate();
    kovo.waitForFinished(10000);
    state.SetIterationTime(seconds);
    state.counters["cpu_percent"] = 100.0 * double(after - before) / double(hz) / seconds;
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(IdleServerCpu)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
