// Card notices under load, against the real kovo of this build: a KOVP client's
// set-to-echo delay and the server's UDP bytes out a second (all of which its
// subscribers receive), each load beside the same run without it:
//   (a) 64 subscribers watch the emulated card of four boards (its scan strobes);
//   (b) 63 subscribers watch a virtual card that a peer posing as a lender made, while
//       one of them drives it with ten 280-pair "SD:" datagrams a second;
//   (c) the same subscribers, and one 61 kB "SD:" datagram (about 11,000 pairs).
// Targets: p99 under 20 ms, no gap over 100 ms, notices out within the notice budget.
// Everything stays on loopback and each phase is bounded in time.
//   bench_notices [--seconds S per phase] [--bin FOLDER]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_kovo_process.h"
#include "bench_support.h"
#include "set_to_echo.h"
#include "notice_gatherer.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
using kovo::bench::FreeLoopbackPort;
using kovo::bench::SendAll;
using kovo::bench::Address;
using kovo::bench::ConnectKovp;
using kovo::bench::EchoFigures;
using kovo::bench::TimeSetToEcho;
using kovo::bench::StartKovoIn;

constexpr double kP99TargetMs = 20;
constexpr double kGapTargetMs = 100;

// Subscribers on loopback addresses of their own, read by one thread that answers their
// pings and counts every byte the server sends them.
class Subscribers {
 public:
  explicit Subscribers(uint16_t server) : server_(server) {}
  ~Subscribers() { stop(); }

  // A new subscriber on 127.0.1.<n>; returns its index.
  size_t add(int n) {
    Peer p;
    p.fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    const int buffer = 4 << 20;
    ::setsockopt(p.fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    sockaddr_in a = Address("127.0.1." + std::to_string(n), 0);
    ::bind(p.fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    peers_.push_back(std::make_unique<Peer>(std::move(p)));
    return peers_.size() - 1;
  }
  void send(size_t i, const std::string& text) const {
    const sockaddr_in to = Address("127.0.0.1", server_);
    ::sendto(peers_[i]->fd, text.data(), text.size(), 0, reinterpret_cast<const sockaddr*>(&to),
             sizeof to);
  }
  // Subscribes [from, to) to card n, asking again while the reply budget holds it back.
  bool link(size_t from, size_t to, int n) {
    for (auto until = Clock::now() + std::chrono::seconds(30); Clock::now() < until;) {
      bool all = true;
      for (size_t i = from; i < to; ++i)
        if (!peers_[i]->linked) {
          all = false;
          send(i, "LINKDEVICE " + std::to_string(n));
        }
      if (all) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(700));
    }
    return false;
  }
  void unlink(size_t from, size_t to, int n) {
    for (size_t i = from; i < to; ++i) {
      send(i, "STOPDEVICE " + std::to_string(n) + ":");
      peers_[i]->linked = false;
    }
  }
  void start() {
    thread_ = std::thread([this] { run(); });
  }
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    for (auto& p : peers_) ::close(p->fd);
    peers_.clear();
  }
  std::atomic<long> bytes{0}, datagrams{0}, largest{0};
  std::function<void(size_t, std::string_view)> also;

 private:
  struct Peer {
    int fd = -1;
    std::atomic<bool> linked{false};
    Peer() = default;
    Peer(Peer&& o) noexcept : fd(o.fd), linked(o.linked.load()) {}
  };
  void run() {
    char buf[65536];
    while (!stop_) {
      bool any = false;
      for (size_t i = 0; i < peers_.size(); ++i) {
        for (;;) {
          const ssize_t n = ::recv(peers_[i]->fd, buf, sizeof buf, MSG_DONTWAIT);
          if (n <= 0) break;
          any = true;
          bytes += n;
          ++datagrams;
          if (n > largest) largest = n;
          const std::string_view d(buf, size_t(n));
          if (d.starts_with("PING")) send(i, "PONG" + std::string(d.substr(4)) + ":");
          else if (d.starts_with("DEVICE_INFO:")) peers_[i]->linked = true;
          if (also) also(i, d);
        }
      }
      if (!any) std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  }
  uint16_t server_;
  std::vector<std::unique_ptr<Peer>> peers_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
};

struct Figures : EchoFigures {
  long bytes = 0, datagrams = 0;
};

// One phase: the set-to-echo run, with `load` beside it until the phase ends.
Figures RunPhase(double seconds, int setter, int receiver, uint32_t& value, Subscribers& subs,
                 const std::function<void(const std::atomic<bool>&)>& load) {
  std::atomic<bool> stop{false};
  const long bytes0 = subs.bytes, datagrams0 = subs.datagrams;
  std::thread loader;
  if (load) loader = std::thread([&] { load(stop); });
  Figures fig;
  static_cast<EchoFigures&>(fig) = TimeSetToEcho(seconds, setter, receiver, value);
  stop = true;
  if (loader.joinable()) loader.join();
  fig.bytes = subs.bytes - bytes0;
  fig.datagrams = subs.datagrams - datagrams0;
  return fig;
}

// Writes over outputs 11..55 of the virtual card, round after round.
std::string Writes(size_t bytes, size_t pairs, int parity) {
  std::string text = "SD:1005:";
  for (size_t i = 0; i < pairs && text.size() + 8 < bytes; ++i)
    text += std::to_string(11 + i % 45) + "," + std::to_string((i / 45 + size_t(parity)) % 2) + ";";
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 5;
  std::string bin = KOVO_BIN_DIR;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string k = argv[i];
    if (k == "--seconds") seconds = std::atof(argv[i + 1]);
    else if (k == "--bin") bin = argv[i + 1];
  }
  QCoreApplication app(argc, argv);
  const kovo::NoticeGatherer::Limits limits;

  const uint16_t port = FreeLoopbackPort(SOCK_STREAM);
  const fs::path dir = fs::temp_directory_path() / ("notices-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  {
    std::ofstream script(dir / "bench.txt");
    script << "Var 0001, Name V1\n";
    std::ofstream ini(dir / "kovo.ini");
    ini << "KOVP_PORT=" << port << "\r\nLOCAL_IP=NO\r\nKOVP_IP=127.0.0.1\r\n"
        << "FSUIPCDISABLE=YES\r\nCANBUS_DISABLE=YES\r\nKOVPCLIENT0_DISABLE=YES\r\n"
        << "KOVPCLIENT1_DISABLE=YES\r\nKOVP_TIMEOUT=0\r\nGANTRY=0,0,4,0\r\nVDEVICES_ENABLE=YES\r\n"
        << "CONFIG_FILE=bench.txt\r\n";
  }
  QProcess kovo;
  if (!StartKovoIn(kovo, dir, bin)) {
    std::fprintf(stderr, "kovo did not start\n");
    return 1;
  }
  const int setter = ConnectKovp(port);
  const int receiver = ConnectKovp(port);
  int result = 0;
  Subscribers subs(port);
  // 0..63: watchers of the emulated card; 64: the lender; 65..126: watchers of the
  // virtual card, the first of which drives it.
  for (int i = 0; i < 127; ++i) subs.add(i + 1);
  // The lender echoes its pings as every subscriber does, lists card 5 and lends it
  // when asked.
  std::atomic<bool> listed{false}, asked{false};
  subs.also = [&](size_t i, std::string_view d) {
    if (i == 64 && d == "LISTDEVICES") listed = true;
    if (i == 64 && d == "LINKDEVICE 5") asked = true;
  };
  subs.start();

  const auto report = [&](const char* name, const Figures& f, bool loaded) {
    const double out = double(f.bytes) / f.seconds;
    const double budget = limits.total_rate + limits.total_burst / f.seconds;
    const bool ok = !loaded || (f.p99 < kP99TargetMs && f.gap <= kGapTargetMs &&
                                f.lines == f.sets && out <= budget * 1.05);
    std::printf("%-44s %8.2f %8.2f %8.1f %9.1f %12.0f %12.0f %6ld/%ld%s\n", name, f.p50, f.p99,
                f.max, f.gap, out, double(f.datagrams) / f.seconds, f.lines, f.sets,
                ok ? "" : "  OVER TARGET");
    if (!ok) result = 1;
  };

  if (setter < 0 || receiver < 0) {
    std::fprintf(stderr, "kovo did not come up (see %s)\n", dir.c_str());
    result = 1;
  } else {
    SendAll(receiver, "Qor.Inicio:1:\r\n");
    std::this_thread::sleep_for(std::chrono::seconds(1));
    uint32_t value = 0;
    std::printf("set -> value line of a KOVP client, sets every 1 ms, %.0f s per phase; targets under "
                "load: p99 < %.0f ms, no gap > %.0f ms, notices out <= %.0f B/s (+ %.0f B burst)\n",
                seconds, kP99TargetMs, kGapTargetMs, limits.total_rate, limits.total_burst);
    std::printf("%-44s %8s %8s %8s %9s %12s %12s %11s\n", "phase", "p50 ms", "p99 ms", "max ms",
                "max gap", "UDP B/s out", "datagrams/s", "lines/sets");

    // (a) the emulated card's strobes.
    report("(a) without: no subscriber", RunPhase(seconds, setter, receiver, value, subs, nullptr), false);
    if (!subs.link(0, 64, 0)) {
      std::fprintf(stderr, "the emulated card's subscribers were not all linked\n");
      result = 1;
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    report("(a) 64 subscribers of the emulated card", RunPhase(seconds, setter, receiver, value, subs, nullptr), true);
    subs.unlink(0, 64, 0);
    std::this_thread::sleep_for(std::chrono::seconds(2));

    // (b), (c): a lender's virtual card and its 63 subscribers.
    subs.send(64, "VIRTUALKOVO");
    for (auto until = Clock::now() + std::chrono::seconds(10); !listed && Clock::now() < until;)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    subs.send(64, "DEVICES:IDX = * - USBBranchbox - Device = 5");
    for (auto until = Clock::now() + std::chrono::seconds(10); !asked && Clock::now() < until;)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    subs.send(64, "DEVICE_INFO:5:4:64:64:1:0:0:0:0:0:0:0:1:");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    if (!listed || !subs.link(65, 127, 1005)) {
      std::fprintf(stderr, "the virtual card's subscribers were not all linked\n");
      result = 1;
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    report("(b) without: 63 subscribers, no SD:", RunPhase(seconds, setter, receiver, value, subs, nullptr), false);
    report("(b) ten 280-pair SD: a second",
           RunPhase(seconds, setter, receiver, value, subs, [&](const std::atomic<bool>& stop) {
             const auto start = Clock::now();
             for (int k = 0; !stop; ++k) {
               subs.send(65, Writes(65000, 280, k));
               std::this_thread::sleep_until(start + std::chrono::milliseconds(100 * (k + 1)));
             }
           }),
           true);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    report("(c) without: 63 subscribers, no SD:", RunPhase(seconds, setter, receiver, value, subs, nullptr), false);
    const std::string big = Writes(61000, 100000, 0);
    report(("(c) one " + std::to_string(big.size()) + "-byte SD: (" +
            std::to_string(std::count(big.begin(), big.end(), ';')) + " pairs)")
               .c_str(),
           RunPhase(seconds, setter, receiver, value, subs, [&](const std::atomic<bool>&) {
             std::this_thread::sleep_for(std::chrono::milliseconds(500));
             subs.send(65, big);
           }),
           true);
    std::printf("largest datagram received: %ld bytes (limit %zu)\n", subs.largest.load(),
                limits.datagram_bytes);
    std::printf("server log: %s\n", (dir / "server-output.log").c_str());
  }
  subs.stop();
  if (setter >= 0) ::close(setter);
  if (receiver >= 0) ::close(receiver);
  kovo.terminate();
  if (!kovo.waitForFinished(10000)) kovo.kill();
  return result;
}
