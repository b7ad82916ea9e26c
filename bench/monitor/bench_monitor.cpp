// bench_monitor: a server played over loopback UDP sends 2,000 output notices a second
// to the monitor's open I/O map; each notice's time from its send to the paint that
// shows it is measured. The figure to keep: every notice painted within 100 ms.
#include <QApplication>
#include <QElapsedTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "monitor_app.h"
#include "server_peer.h"

using Clock = std::chrono::steady_clock;
using kovo::monitor::CellColour;
using kovo::monitor::MonitorApp;

namespace {

constexpr int kRate = 2000;             // notices a second
constexpr int kSeconds = 5;
constexpr int kNotices = kRate * kSeconds;
constexpr int kCells = 4 * 45;          // the white cells of a four-board card: 11..55 each

int CellOf(int k) { return (k / 45) * 64 + 11 + k % 45; }

template <class F>
bool Turn(F done, int limit_ms = 5000) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > limit_ms) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  MonitorApp monitor;
  std::string error;
  if (!monitor.start(0, &error)) {
    std::fprintf(stderr, "bench_monitor: %s\n", error.c_str());
    return 1;
  }
  monitor.show();
  kovo::bench::ServerPeer server(monitor.port());
  auto& core = monitor.core();

  // Listed once it echoes the monitor's token, as a server does; then its card.
  server.send("KOVO - BENCH - Ver 9.0 B4 #1");
  const bool listed = Turn([&] {
    server.answer_as_server();
    return !core.servers().empty();
  });
  if (listed) server.send("DEVICES:IDX = 0 - Branchbox - Device = 12");
  if (!listed || !Turn([&] { return !core.servers()[0]->cards.empty(); })) {
    std::fprintf(stderr, "bench_monitor: the monitor did not list the server\n");
    return 1;
  }
  core.open_card(core.servers()[0]->id, 0);
  if (!Turn([&] { return server.got("LINKDEVICE 12"); })) return 1;
  server.send("DEVICE_INFO:12:4:72:45:11:4:0:0:0:0:0:0:4:");
  if (!Turn([&] { return core.card_window() == kovo::monitor::CardWindow::IoMap; })) return 1;
  Turn([] { return false; }, 200);  // the window's first paint

  std::vector<Clock::time_point> sent_at(kNotices);
  std::atomic<int> sent{0};
  std::vector<double> latency_ms;
  latency_ms.reserve(kNotices);
  std::vector<int> pending;

  // A cell that changed colour tells which notice arrived: the latest sent one for that
  // cell and value.
  auto& map = core.io_map();
  auto& window = monitor.io_map_window();
  map.set_cell_changed([&](bool output, int cell) {
    window.cell_changed(output, cell);
    if (!output) return;
    const int last = sent.load() - 1;
    const int v = map.output(cell) == CellColour::Green ? 1 : 0;
    const int k = cell / 64 * 45 + cell % 64 - 11;
    int s = last - ((last - k) % kCells + kCells) % kCells;
    if ((s / kCells + 1) % 2 != v) s -= kCells;
    if (s >= 0) pending.push_back(s);
  });
  window.grid()->painted = [&] {
    const auto now = Clock::now();
    for (int s : pending)
      latency_ms.push_back(std::chrono::duration<double, std::milli>(now - sent_at[size_t(s)]).count());
    pending.clear();
  };

  std::thread sender([&] {
    const auto start = Clock::now();
    for (int i = 0; i < kNotices; ++i) {
      std::this_thread::sleep_until(start + std::chrono::microseconds(i * 1000000LL / kRate));
      const int k = i % kCells;
      const std::string text = "SD:12:" + std::to_string(CellOf(k)) + "," +
                               std::to_string((i / kCells + 1) % 2) + ";";  // every notice changes its cell
      sent_at[size_t(i)] = Clock::now();
      sent.store(i + 1);
      server.send(text);
    }
  });
  Turn([&] { return sent.load() == kNotices && int(latency_ms.size()) >= kNotices; },
       (kSeconds + 3) * 1000);
  sender.join();
  Turn([] { return false; }, 200);

  std::sort(latency_ms.begin(), latency_ms.end());
  const size_t n = latency_ms.size();
  double sum = 0;
  for (double v : latency_ms) sum += v;
  const double max = n ? latency_ms.back() : 0;
  std::printf("bench_monitor: %d notices at %d a second to the I/O map: %zu shown; send to paint "
              "mean %.2f ms, p99 %.2f ms, max %.2f ms (limit 100 ms): %s\n",
              kNotices, kRate, n, n ? sum / double(n) : 0.0,
              n ? latency_ms[std::min(n - 1, n * 99 / 100)] : 0.0, max,
              n == size_t(kNotices) && max <= 100.0 ? "within" : "NOT within");
  return 0;
}
