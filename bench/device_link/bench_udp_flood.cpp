// A KOVP client's set-to-echo delay while the real kovo's UDP ports are flooded, beside
// the same run without a flood. One connection sets a variable every millisecond, a
// second one registered for it times each value line; between phases the flood stops
// and the server rests. Floods, each from one flooding thread as fast as it can send:
// "INFO", "LISTDEVICES" and ignored datagrams on the device link, "LISTDEVICES" from 64
// loopback addresses (what a forged source does, against the total reply budget), and
// one-byte junk on the CAN port from an address that is not the gateway. Everything
// stays on loopback and each phase is bounded in time.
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
  int senders = 1;            // addresses 127.0.1.1 and on
};

struct Figures : EchoFigures {
  long datagrams = 0, replies = 0;
};

// Floods until `stop`; counts what it sent and what came back.
void RunFlood(const Flood& f, const std::atomic<bool>& stop, Figures& out) {
  std::vector<int> fds;
  for (int i = 0; i < f.senders; ++i) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    const std::string ip = f.senders == 1 ? "127.0.0.1" : "127.0.1." + std::to_string(i + 1);
    sockaddr_in a = Address(ip.c_str(), 0);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    fds.push_back(fd);
  }
  const sockaddr_in to = Address("127.0.0.1", f.port);
  char buf[2048];
  for (long i = 0; !stop; ++i) {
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

// One phase: the set-to-echo run, with the flood beside it until the phase ends.
Figures RunPhase(const Flood& flood, double seconds, int setter, int receiver, uint32_t& value) {
  Figures fig;
  std::atomic<bool> stop{false};
  std::thread flooder;
  if (flood.port != 0) flooder = std::thread([&] { RunFlood(flood, stop, fig); });
  const EchoFigures echo = TimeSetToEcho(seconds, setter, receiver, value);
  stop = true;
  if (flooder.joinable()) flooder.join();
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
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const Flood floods[] = {
        {"no flood (baseline)", 0, "", 1},
        {"INFO, one sender", port, "INFO", 1},
        {"LISTDEVICES, one sender", port, "LISTDEVICES", 1},
        {"ignored \"xxxx\", one sender", port, "xxxx", 1},
        {"LISTDEVICES, 64 senders", port, "LISTDEVICES", 64},
        {"CAN port, 1 byte, not the gateway", can_port, "x", 1},
        {"no flood (again)", 0, "", 1},
    };
    uint32_t value = 0;
    std::printf("set -> value line of a KOVP client, sets every 1 ms, %.0f s per phase; target "
                "under a flood: p99 < %.0f ms, no gap > %.0f ms\n",
                seconds, kP99TargetMs, kGapTargetMs);
    std::printf("%-36s %12s %10s %8s %8s %8s %9s %11s\n", "flood", "datagrams/s", "replies/s",
                "p50 ms", "p99 ms", "max ms", "max gap", "lines/sets");
    for (const Flood& f : floods) {
      const Figures fig = RunPhase(f, seconds, setter, receiver, value);
      const bool ok = fig.p99 < kP99TargetMs && fig.gap <= kGapTargetMs && fig.lines == fig.sets;
      std::printf("%-36s %12.0f %10.1f %8.2f %8.2f %8.1f %9.1f %6ld/%ld%s\n", f.name,
                  double(fig.datagrams) / seconds, double(fig.replies) / seconds, fig.p50,
                  fig.p99, fig.max, fig.gap, fig.lines, fig.sets, ok ? "" : "  OVER TARGET");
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
