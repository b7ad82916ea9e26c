// A KOVP client's set-to-echo delay while the real kovo's UDP ports are flooded, beside
// the same run without a flood. One connection sets a variable every millisecond, a
// second one registered for it times each value line; between phases the flood stops
// and the server rests. Floods, each from one flooding thread as fast as it can send
// unless paced: "INFO", "LISTDEVICES" and ignored datagrams on the device link,
// "LISTDEVICES" from 64 loopback addresses (what a forged source does, against the total
// reply budget), 10,000 pings a second from 16 addresses the server has heard for over
// 10 s (against the reserve that known senders share), and one-byte junk on the CAN port
// from an address that is not the gateway. Meanwhile a monitor heard before asks for
// INFO twice a second: how many of its answers came is shown. Everything stays on
// loopback and each phase is bounded in time.
//   bench_udp_flood [--seconds S per phase] [--bin FOLDER]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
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
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench_kovo_process.h"
#include "bench_support.h"
#include "set_to_echo.h"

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

struct Flood {
  const char* name;
  uint16_t port = 0;          // 0: no flood
  std::string datagram;
  int senders = 1;            // addresses `block`1 and on
  const char* block = "127.0.1.";
  int per_second = 0;         // 0: as fast as it can
};

// The known flood's addresses, and the monitor's: both heard once at the start.
constexpr const char* kKnownBlock = "127.0.3.";
constexpr int kKnownSenders = 16;
constexpr const char* kMonitor = "127.0.2.1";
// After this long the server takes them as known (its reply budget's rule), with a margin.
constexpr auto kKnownAfter = std::chrono::milliseconds(10500);

struct Figures : EchoFigures {
  long datagrams = 0, replies = 0;
  int infos_asked = 0, infos_got = 0;
};

int BoundUdp(const std::string& ip) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
  sockaddr_in a = Address(ip, 0);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  return fd;
}

void SendTo(int fd, uint16_t port, const std::string& text) {
  const sockaddr_in to = Address("127.0.0.1", port);
  ::sendto(fd, text.data(), text.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

// Floods until `stop`; counts what it sent and what came back.
void RunFlood(const Flood& f, const std::atomic<bool>& stop, Figures& out) {
  std::vector<int> fds;
  for (int i = 0; i < f.senders; ++i)
    fds.push_back(BoundUdp(f.senders == 1 ? "127.0.0.1" : f.block + std::to_string(i + 1)));
  const sockaddr_in to = Address("127.0.0.1", f.port);
  const auto start = Clock::now();
  char buf[2048];
  for (long i = 0; !stop; ++i) {
    if (f.per_second > 0) {
      while (!stop && double(i) >= std::chrono::duration<double>(Clock::now() - start).count() *
                                       f.per_second)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const int fd = fds[size_t(i) % fds.size()];
    if (::sendto(fd, f.datagram.data(), f.datagram.size(), 0,
                 reinterpret_cast<const sockaddr*>(&to), sizeof to) > 0)
      ++out.datagrams;
    if (i % 64 == 0)
      for (int r : fds)
        while (::recv(r, buf, sizeof buf, MSG_DONTWAIT) > 0) ++out.replies;
  }
  for (int r : fds) {
    while (::recv(r, buf, sizeof buf, MSG_DONTWAIT) > 0) ++out.replies;
    ::close(r);
  }
}

// The monitor asks for INFO every 500 ms until `stop`, and counts whole answers.
void RunMonitor(uint16_t port, const std::atomic<bool>& stop, Figures& out) {
  const int fd = BoundUdp(kMonitor);
  char buf[2048];
  auto next = Clock::now();
  for (;;) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0) {
      out.infos_got += std::string_view(buf, size_t(n)).starts_with("INFOC:");
      continue;
    }
    if (stop) break;
    if (Clock::now() >= next) {
      SendTo(fd, port, "INFO");
      ++out.infos_asked;
      next += std::chrono::milliseconds(500);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The last answer.
  for (auto end = Clock::now() + std::chrono::milliseconds(500); Clock::now() < end;) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0) out.infos_got += std::string_view(buf, size_t(n)).starts_with("INFOC:");
    else std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ::close(fd);
}

// One phase: the set-to-echo run, with the flood and the monitor beside it until the
// phase ends.
Figures RunPhase(const Flood& flood, uint16_t port, double seconds, int setter, int receiver,
                 uint32_t& value) {
  Figures fig;
  std::atomic<bool> stop{false};
  std::thread flooder;
  if (flood.port != 0) flooder = std::thread([&] { RunFlood(flood, stop, fig); });
  std::thread monitor([&] { RunMonitor(port, stop, fig); });
  const EchoFigures echo = TimeSetToEcho(seconds, setter, receiver, value);
  stop = true;
  if (flooder.joinable()) flooder.join();
  monitor.join();
  static_cast<EchoFigures&>(fig) = echo;
  return fig;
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

  const uint16_t port = FreeLoopbackPort(SOCK_STREAM);
  const uint16_t can_port = FreeLoopbackPort(SOCK_DGRAM);
  const fs::path dir = fs::temp_directory_path() / ("udp-flood-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  {
    std::ofstream script(dir / "bench.txt");
    script << "Var 0001, Name V1\n";
    std::ofstream ini(dir / "kovo.ini");
    // The gateway is 127.0.0.2: the CAN junk comes from 127.0.0.1.
    ini << "KOVP_PORT=" << port << "\r\nLOCAL_IP=NO\r\nKOVP_IP=127.0.0.1\r\n"
        << "FSUIPCDISABLE=YES\r\nKOVPCLIENT0_DISABLE=YES\r\nKOVPCLIENT1_DISABLE=YES\r\n"
        << "KOVP_TIMEOUT=0\r\nMONITOR_TIME=1\r\nGANTRY=0,0,1,0\r\nCANBUS_HOST=127.0.0.2\r\nCANBUS_PORT="
        << FreeLoopbackPort(SOCK_DGRAM) << "\r\nCANBUS_RPORT=" << can_port
        << "\r\nCONFIG_FILE=bench.txt\r\n";
  }
  QProcess kovo;
  if (!StartKovoIn(kovo, dir, bin)) {
    std::fprintf(stderr, "kovo did not start\n");
    return 1;
  }
  const int setter = ConnectKovp(port);
  const int receiver = ConnectKovp(port);
  int result = 0;
  if (setter < 0 || receiver < 0) {
    std::fprintf(stderr, "kovo did not come up (see %s)\n", dir.c_str());
    result = 1;
  } else {
    SendAll(receiver, "Qor.Inicio:1:\r\n");
    // The monitor and the known flood's addresses are heard once now.
    for (int i = 0; i <= kKnownSenders; ++i) {
      const int fd = BoundUdp(i == 0 ? std::string(kMonitor) : kKnownBlock + std::to_string(i));
      SendTo(fd, port, "PING1");
      ::close(fd);
    }
    const auto known_at = Clock::now() + kKnownAfter;
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const std::string longest_ping = "PING" + std::string(32, '7');
    const Flood floods[] = {
        {"no flood (baseline)", 0, "", 1},
        {"INFO, one sender", port, "INFO", 1},
        {"LISTDEVICES, one sender", port, "LISTDEVICES", 1},
        {"ignored \"xxxx\", one sender", port, "xxxx", 1},
        {"LISTDEVICES, 64 senders", port, "LISTDEVICES", 64},
        {"10,000 PING/s, 16 known senders", port, longest_ping, kKnownSenders, kKnownBlock,
         10000},
        {"CAN port, 1 byte, not the gateway", can_port, "x", 1},
        {"no flood (again)", 0, "", 1},
    };
    uint32_t value = 0;
    std::printf("set -> value line of a KOVP client, sets every 1 ms, %.0f s per phase; target "
                "under a flood: p99 < %.0f ms, no gap > %.0f ms\n",
                seconds, kP99TargetMs, kGapTargetMs);
    std::printf("%-36s %12s %10s %8s %8s %8s %9s %11s %9s\n", "flood", "datagrams/s",
                "replies/s", "p50 ms", "p99 ms", "max ms", "max gap", "lines/sets", "INFO got");
    for (const Flood& f : floods) {
      if (std::string_view(f.block) == kKnownBlock) std::this_thread::sleep_until(known_at);
      const Figures fig = RunPhase(f, port, seconds, setter, receiver, value);
      const bool ok = fig.p99 < kP99TargetMs && fig.gap <= kGapTargetMs && fig.lines == fig.sets;
      std::printf("%-36s %12.0f %10.1f %8.2f %8.2f %8.1f %9.1f %6ld/%ld %6d/%d%s\n", f.name,
                  double(fig.datagrams) / seconds, double(fig.replies) / seconds, fig.p50,
                  fig.p99, fig.max, fig.gap, fig.lines, fig.sets, fig.infos_got, fig.infos_asked,
                  ok ? "" : "  OVER TARGET");
      if (!ok) result = 1;
      std::this_thread::sleep_for(std::chrono::seconds(2));  // the queues drain
    }
    std::printf("server log: %s\n", (dir / "server-output.log").c_str());
  }
  if (setter >= 0) ::close(setter);
  if (receiver >= 0) ::close(receiver);
  kovo.terminate();
  if (!kovo.waitForFinished(10000)) kovo.kill();
  return result;
}
