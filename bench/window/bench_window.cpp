// Figures of the main window, printed rather than asserted (offscreen platform):
// - Under load: 50 KOVP clients on loopback each register variables 0..99 and together
//   set 1000 values a second (every set reaches all 50 clients), for 10 s. A probe on
//   the 10 ms schedule measures how late the main thread takes each tick past its
//   wake-up, with the runtime headless and then with the main window shown.
// - Idle: the server with no clients for 10 s, headless and with the window; the CPU of
//   the whole process in percent of one core.
#include <QApplication>
#include <QMetaObject>
#include <QObject>
#include <QTimer>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <time.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "runtime_log.h"
#include "server_face.h"
#include "server_runtime.h"
#include "shm_fsuipc_link.h"
#include "theme.h"
#include "tick_timer.h"
#include "user_dialogs.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int kClients = 50;
constexpr int kVariables = 100;
constexpr int kSetsPerSecond = 1000;
constexpr double kSeconds = 10.0;

struct LoadFigures {
  bool ok = false;
  uint64_t sets = 0;
  uint64_t bytes_received = 0;
};

// The clients' side, on its own thread: connect, register, then set values on a 1 ms
// schedule, round robin over the clients, while reading everything that comes back.
LoadFigures run_clients(uint16_t port, double seconds, std::atomic<bool>& measuring) {
  LoadFigures f;
  std::vector<int> fds;
  std::string registration = "Qor.Inicio:";
  for (int v = 0; v < kVariables; ++v) registration += std::to_string(v) + ":";
  registration += "\r\n";
  for (int i = 0; i < kClients; ++i) {
    const int fd = kovo::bench::ConnectLoopback(port);
    if (fd < 0 || !kovo::bench::SendAll(fd, registration)) return f;
    fds.push_back(fd);
  }
  std::vector<pollfd> polls;
  for (int fd : fds) polls.push_back({fd, POLLIN, 0});
  char buf[65536];
  // Every client is registered: the paced sets begin, and so does the measurement.
  measuring = true;
  const auto start = Clock::now();
  const auto period = std::chrono::microseconds(1000000 / kSetsPerSecond);
  auto next = start;
  int32_t value = 0;
  while (Clock::now() - start < std::chrono::duration<double>(seconds)) {
    const auto now = Clock::now();
    while (next <= now) {
      const int client = int(f.sets % kClients);
      const std::string line = "Qor.Resp:" + std::to_string(f.sets % kVariables) + "=" +
                               std::to_string(++value) + ":\r\n";
      if (!kovo::bench::SendAll(fds[size_t(client)], line)) return f;
      ++f.sets;
      next += period;
    }
    const int wait_ms = int(std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count());
    if (::poll(polls.data(), polls.size(), std::max(wait_ms, 0)) > 0)
      for (auto& p : polls)
        if (p.revents & POLLIN) {
          const ssize_t n = ::recv(p.fd, buf, sizeof buf, MSG_DONTWAIT);
          if (n > 0) f.bytes_received += uint64_t(n);
        }
  }
  for (int fd : fds) {
    kovo::bench::SendAll(fd, "Qor.Fin:\r\n");
    ::close(fd);
  }
  measuring = false;
  f.ok = true;
  return f;
}

// CPU time of the calling thread.
double thread_cpu_seconds() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

double cpu_seconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Runs the event loop for `seconds` while a probe on the 10 ms schedule records how late
// the main thread takes each wake-up.
struct ProbeFigures {
  int64_t ticks = 0;
  double max_main_late_ms = 0;
  double p99_main_late_ms = 0;
  double max_timer_late_ms = 0;
};

// Only wake-ups while `measuring` holds count.
ProbeFigures run_probe(QApplication& app, double seconds, const std::atomic<bool>& measuring) {
  QObject main_side;
  std::atomic<int64_t> posted_ns{0};
  std::vector<int64_t> lateness;
  lateness.reserve(size_t(seconds * 200));
  int64_t ticks = 0;
  kovo::TickTimer probe([&] {
    posted_ns = Clock::now().time_since_epoch().count();
    QMetaObject::invokeMethod(&main_side, [&] {
      const int64_t late = Clock::now().time_since_epoch().count() - posted_ns.load();
      const int32_t n = probe.take_pending();
      if (!measuring) return;
      lateness.push_back(late);
      ticks += n;
    }, Qt::QueuedConnection);
  });
  probe.start();
  QTimer::singleShot(int(seconds * 1000), Qt::PreciseTimer, &app, [] { QCoreApplication::exit(0); });
  QApplication::exec();
  probe.stop();
  ProbeFigures f;
  f.ticks = ticks;
  f.max_timer_late_ms = double(probe.max_lateness_ns()) / 1e6;
  if (!lateness.empty()) {
    std::sort(lateness.begin(), lateness.end());
    f.max_main_late_ms = double(lateness.back()) / 1e6;
    f.p99_main_late_ms = double(lateness[lateness.size() * 99 / 100]) / 1e6;
  }
  return f;
}

struct Server {
  std::string folder;
  uint16_t port = kovo::bench::FreeLoopbackPort();
  kovo::RuntimeLog log{false};
  kovo::HeadlessDialogs dialogs{nullptr};
  std::unique_ptr<kovo::ServerRuntime> runtime;
  std::unique_ptr<kovo::ServerFace> face;

  Server(const std::string& dir, bool with_window) : folder(dir + "/") {
    fs::create_directories(dir);
    std::ofstream(folder + "kovo.ini")
        << "LOCAL_IP=NO\nKOVP_IP=127.0.0.1\nKOVP_PORT=" << port
        << "\nKOVPCLIENT0_DISABLE=YES\nKOVPCLIENT1_DISABLE=YES\nCANBUS_DISABLE=YES\n"
           "FSUIPCDISABLE=YES\nVARDO_DISABLE=YES\nMINIMIZED=NO\n";
    kovo::ServerRuntime::Options o;
    o.program_folder = folder;
    o.arguments = {folder + "kovo.ini"};
    o.sim = std::make_unique<kovo::ShmFsuipcLink>("/kovo-bench-window-" + std::to_string(getpid()));
    runtime = std::make_unique<kovo::ServerRuntime>(std::move(o), log, dialogs);
    face = std::make_unique<kovo::ServerFace>(*runtime, log, nullptr, dialogs, with_window);
    runtime->Start();
  }
  ~Server() {
    face.reset();
    runtime.reset();
  }
};

void wait_running(QApplication& app, kovo::ServerRuntime& runtime) {
  const auto end = Clock::now() + std::chrono::seconds(10);
  while (!runtime.runtime_running() && Clock::now() < end)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

void under_load(QApplication& app, const std::string& dir, bool with_window) {
  Server server(dir, with_window);
  wait_running(app, *server.runtime);
  LoadFigures load;
  std::atomic<bool> measuring{false};
  std::thread clients([&] { load = run_clients(server.port, kSeconds, measuring); });
  const double main_cpu0 = thread_cpu_seconds();
  const auto t0 = Clock::now();
  const ProbeFigures p = run_probe(app, kSeconds + 2.0, measuring);
  const double main_cpu = (thread_cpu_seconds() - main_cpu0) /
                          std::chrono::duration<double>(Clock::now() - t0).count();
  clients.join();
  std::printf("%-8s under load: %s, %llu sets (%.0f/s), %.1f MB of value lines to %d clients; "
              "%lld ticks; main-thread lateness: largest %.3f ms, 99th percentile %.3f ms; "
              "timing thread's largest %.3f ms; main thread busy %.1f %% of the time\n",
              with_window ? "window" : "headless", load.ok ? "ok" : "FAILED",
              static_cast<unsigned long long>(load.sets), double(load.sets) / kSeconds,
              double(load.bytes_received) / 1e6, kClients, static_cast<long long>(p.ticks),
              p.max_main_late_ms, p.p99_main_late_ms, p.max_timer_late_ms, 100.0 * main_cpu);
}

double idle(QApplication& app, const std::string& dir, bool with_window) {
  Server server(dir, with_window);
  wait_running(app, *server.runtime);
  QTimer::singleShot(1000, &app, [] { QCoreApplication::exit(0); });  // past the start
  QApplication::exec();
  const double cpu0 = cpu_seconds();
  const auto t0 = Clock::now();
  QTimer::singleShot(int(kSeconds * 1000), &app, [] { QCoreApplication::exit(0); });
  QApplication::exec();
  const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  const double percent = 100.0 * (cpu_seconds() - cpu0) / wall;
  std::printf("%-8s idle: %.2f %% of one core\n", with_window ? "window" : "headless", percent);
  return percent;
}

}  // namespace

int main(int argc, char* argv[]) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  kovo::Theme theme(app);
  const std::string dir = (fs::temp_directory_path() / ("kovo-bench-window-" + std::to_string(getpid()))).string();
  double load[3] = {0, 0, 0};
  ::getloadavg(load, 3);
  std::printf("bench_window: %d KOVP clients, %d sets/s, %.0f s per run (aim: lateness under "
              "2 ms, idle window under 2 %% of a core); machine load average %.1f on %ld cores\n",
              kClients, kSetsPerSecond, kSeconds, load[0], sysconf(_SC_NPROCESSORS_ONLN));
  under_load(app, dir + "/a", false);
  under_load(app, dir + "/b", true);
  const double headless = idle(app, dir + "/c", false);
  const double window = idle(app, dir + "/d", true);
  std::printf("the idle window's own cost: %.2f %% of one core\n", window - headless);
  fs::remove_all(dir);
  return 0;
}
