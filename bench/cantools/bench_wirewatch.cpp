// Wirewatch under load: a gateway played on loopback sends 20,000 numbered frames a
// second for 10 s to the real window with logging on. Prints how many reached log.txt,
// how many were lost, and how late the window's event loop ran meanwhile.
#include <QApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTimer>
#include <QUdpSocket>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "can_frame.h"
#include "desktop.h"
#include "help_pages.h"
#include "theme.h"
#include "themed_panel.h"
#include "traffic_recorder.h"
#include "widget_dialogs.h"
#include "wirewatch_window.h"

namespace {

constexpr int kRate = 20000;
constexpr int kSeconds = 10;

}  // namespace

int main(int argc, char* argv[]) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  kovo::Theme theme(app);

  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("bench-wirewatch-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string log_path = (dir / "log.txt").string();
  const uint16_t gateway_port = kovo::bench::FreeLoopbackPort(SOCK_DGRAM);
  const uint16_t port = kovo::bench::FreeLoopbackPort(SOCK_DGRAM);

  kovo::TrafficRecorder recorder(log_path);
  // F1 is never pressed here; the window only needs something to open its help with.
  kovo::QtDesktop desktop;
  kovo::WidgetDialogs dialogs;
  kovo::DocumentOpener documents(dir.string() + "/", desktop, dialogs);
  kovo::WirewatchWindow window(
      recorder, {"127.0.0.1", std::to_string(gateway_port), std::to_string(port), "10"},
      documents);
  window.show();  // listens
  if (!recorder.listening()) {
    std::fprintf(stderr, "bench_wirewatch: %s\n", recorder.status().c_str());
    return 1;
  }
  emit window.findChild<kovo::ThemedPanel*>(QStringLiteral("LogOn"))->clicked();
  if (!recorder.logging()) {
    std::fprintf(stderr, "bench_wirewatch: %s\n", recorder.status().c_str());
    return 1;
  }

  // The window's responsiveness: how late a 10 ms timer fires.
  std::vector<int64_t> lateness_us;
  QElapsedTimer clock;
  clock.start();
  int64_t last = clock.nsecsElapsed();
  QTimer probe;
  probe.setTimerType(Qt::PreciseTimer);
  probe.setInterval(10);
  QObject::connect(&probe, &QTimer::timeout, [&] {
    const int64_t now = clock.nsecsElapsed();
    lateness_us.push_back(std::max<int64_t>(0, (now - last) / 1000 - 10000));
    last = now;
  });
  probe.start();

  std::atomic<int> sent{0};
  std::atomic<bool> done{false};
  std::thread gateway([&] {
    QUdpSocket s;
    s.bind(QHostAddress::LocalHost, gateway_port);
    const auto start = std::chrono::steady_clock::now();
    const int total = kRate * kSeconds;
    const int per_ms = kRate / 1000;
    for (int ms = 0; sent < total; ++ms) {
      std::this_thread::sleep_until(start + std::chrono::milliseconds(ms));
      for (int i = 0; i < per_ms && sent < total; ++i) {
        const uint32_t n = uint32_t(sent.load());
        const kovo::TCanFrame f = kovo::build_can_frame(
            0, (5000u + n % 16) << 8 | 22, 8,
            {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n), 0, 0, 0, 0});
        s.writeDatagram(reinterpret_cast<const char*>(f.data()), qint64(f.size()),
                        QHostAddress::LocalHost, port);
        ++sent;
      }
    }
    done = true;
  });

  const auto wall = std::chrono::steady_clock::now();
  while (!done) app.processEvents(QEventLoop::AllEvents, 5);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
  gateway.join();
  // Let the last datagrams arrive, then close as a user would: the rest is flushed.
  const auto settle = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  while (std::chrono::steady_clock::now() < settle) app.processEvents(QEventLoop::AllEvents, 5);
  probe.stop();
  window.close();

  // Every frame must be in the log once.
  std::vector<bool> seen(size_t(sent.load()), false);
  int64_t lines = 0, duplicates = 0, bad = 0;
  std::ifstream in(log_path, std::ios::binary);
  for (std::string line; std::getline(in, line);) {
    ++lines;
    if (line.empty() || line.back() != '\r') ++bad;
    const size_t colon = line.find(':');
    uint32_t d[4] = {};
    if (colon == std::string::npos ||
        std::sscanf(line.c_str() + colon + 1, "%u,%u,%u,%u", &d[0], &d[1], &d[2], &d[3]) != 4) {
      ++bad;
      continue;
    }
    const uint32_t n = d[0] << 24 | d[1] << 16 | d[2] << 8 | d[3];
    if (n >= seen.size()) {
      ++bad;
    } else if (seen[n]) {
      ++duplicates;
    } else {
      seen[n] = true;
    }
  }
  const int64_t lost = std::count(seen.begin(), seen.end(), false);
  std::sort(lateness_us.begin(), lateness_us.end());
  auto pct = [&](double p) {
    return lateness_us.empty() ? 0.0
                               : double(lateness_us[size_t(p * double(lateness_us.size() - 1))]) / 1000;
  };
  std::printf("bench_wirewatch: %d frames sent in %.2f s (%.0f/s) with logging on\n", sent.load(),
              seconds, sent.load() / seconds);
  std::printf("  log.txt: %lld lines, %lld lost, %lld duplicated, %lld malformed\n",
              (long long)lines, (long long)lost, (long long)duplicates, (long long)bad);
  std::printf("  list: %zu lines in the history, %lld packets counted\n", recorder.history().size(),
              (long long)recorder.packets());
  std::printf("  window event loop lateness over %zu probes: median %.2f ms, 99%% %.2f ms, max %.2f ms\n",
              lateness_us.size(), pct(0.5), pct(0.99), pct(1.0));
  std::filesystem::remove_all(dir);
  return lost == 0 && bad == 0 && duplicates == 0 ? 0 : 2;
}
