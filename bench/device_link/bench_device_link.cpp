// Device-link notices under load, against the real kovo of this build: 10 watchers
// subscribe to the emulated card while a KOVP client changes one of its outputs 10,000
// times a second. Each watcher answers its pings and counts the output's writes, which
// must all arrive, each the opposite of the one before: the server gathers the notices
// of a pass after one "SD:0:" head, and this load stays within each watcher's notice
// budget. The server's memory is sampled
// once a second and must stay flat. Beside them, a subscription made in another's name:
// a socket that gets one LINKDEVICE and a blind "PONG0:" every 2 s, but never echoes a
// ping; the bytes it receives are reported beside a real watcher's. Each watcher has a
// loopback address of its own (notices are budgeted per host too). Everything stays on
// loopback; the presence line goes to a loopback port nobody reads.
//   bench_device_link [--seconds S] [--rate PER_SECOND] [--watchers N] [--bin FOLDER]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench_kovo_process.h"
#include "bench_support.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
using kovo::bench::FreeLoopbackPort;
using kovo::bench::ResidentKiB;
using kovo::bench::StartKovoIn;

constexpr std::string_view kHead = "SD:0:";  // the emulated card (device 0)
constexpr int kOutput = 20;

sockaddr_in Loopback(uint16_t port, const char* ip = "127.0.0.1") {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  ::inet_pton(AF_INET, ip, &a.sin_addr);
  return a;
}

// What a datagram costs on the wire: its text plus the IPv4 and UDP headers.
constexpr uint64_t kHeaderBytes = 28;

// One watcher: subscribes to device 0, answers pings, counts the output's notices. A
// blind one is subscribed once and never answers a ping, only sends "PONG0:" every 2 s.
struct Watcher {
  int fd = -1;
  uint16_t server = 0;
  bool blind = false;
  std::atomic<uint64_t> bytes{0};  // everything received, headers included
  std::atomic<bool> linked{false};
  std::atomic<long> notices{0};
  std::atomic<long> out_of_order{0};
  std::atomic<bool> stop{false};
  std::thread thread;

  void start(uint16_t server_port, const std::string& ip) {
    server = server_port;
    fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    const int buffer = 8 << 20;
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &buffer, sizeof buffer) != 0)
      ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    sockaddr_in a = Loopback(0, ip.c_str());
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    thread = std::thread([this] { run(); });
  }
  void send(const std::string& text) const {
    const sockaddr_in to = Loopback(server);
    ::sendto(fd, text.data(), text.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  }
  void run() {
    char buf[65536];
    int last = -1;
    bool snapshot = false;
    auto next_link = Clock::now();
    if (blind) send("LINKDEVICE 0");
    while (!stop) {
      if (Clock::now() >= next_link && (blind || !linked)) {
        send(blind ? "PONG0:" : "LINKDEVICE 0");
        next_link = Clock::now() + std::chrono::milliseconds(blind ? 2000 : 200);
      }
      // Drains without sleeping in the kernel: ten readers asleep on one machine would
      // make every datagram the server sends pay for a wake-up, which a watcher on
      // another machine does not cost it.
      const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
      if (n <= 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      const std::string_view d(buf, size_t(n));
      bytes += uint64_t(n) + kHeaderBytes;
      if (blind) continue;
      if (d.starts_with("DEVICE_INFO:0:")) {
        linked = true;
        snapshot = true;
      } else if (d.starts_with("PING")) {
        send("PONG" + std::string(d.substr(4)) + ":");
      } else if (d.starts_with(kHead) && snapshot) {
        snapshot = false;  // the card's state when linked, no write
      } else if (d.starts_with(kHead)) {
        // «<n>,<v>;» pairs until the text is used up.
        const char* p = d.data() + kHead.size();
        const char* end = d.data() + d.size();
        while (p < end) {
          int n = 0, v = 0;
          auto r = std::from_chars(p, end, n);
          if (r.ec != std::errc() || r.ptr == end || *r.ptr != ',') break;
          r = std::from_chars(r.ptr + 1, end, v);
          if (r.ec != std::errc() || r.ptr == end || *r.ptr != ';') break;
          p = r.ptr + 1;
          if (n != kOutput) continue;
          if (v == last) ++out_of_order;
          last = v;
          ++notices;
        }
      }
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  double seconds = 10;
  int rate = 10000;
  int watchers = 10;
  std::string bin = KOVO_BIN_DIR;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string k = argv[i];
    if (k == "--seconds") seconds = std::atof(argv[i + 1]);
    else if (k == "--rate") rate = std::atoi(argv[i + 1]);
    else if (k == "--watchers") watchers = std::atoi(argv[i + 1]);
    else if (k == "--bin") bin = argv[i + 1];
  }
  QCoreApplication app(argc, argv);

  const uint16_t port = FreeLoopbackPort(SOCK_STREAM);
  const fs::path dir = fs::temp_directory_path() / ("device-link-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  {
    std::ofstream script(dir / "bench.txt");
    script << "Var 0001, Name OUT, Link VARDO_OUT, Device 1, Output 20\n";
    std::ofstream ini(dir / "kovo.ini");
    ini << "KOVP_PORT=" << port << "\r\nLOCAL_IP=NO\r\nKOVP_IP=127.0.0.1\r\n"
        << "FSUIPCDISABLE=YES\r\nCANBUS_DISABLE=YES\r\nKOVPCLIENT0_DISABLE=YES\r\n"
        << "KOVPCLIENT1_DISABLE=YES\r\nGANTRY=1,0,1,0\r\nCONFIG_FILE=bench.txt\r\n";
  }
  QProcess kovo;
  if (!StartKovoIn(kovo, dir, bin)) {
    std::fprintf(stderr, "kovo did not start\n");
    return 1;
  }
  const qint64 pid = kovo.processId();
  int result = 0;

  // The KOVP client that drives the output, once the runtime listens.
  int client = -1;
  for (auto until = Clock::now() + std::chrono::seconds(30); client < 0 && Clock::now() < until;) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in a = Loopback(port);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) {
      client = fd;
    } else {
      ::close(fd);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  std::vector<std::unique_ptr<Watcher>> pool;
  for (int i = 0; i < watchers; ++i) {
    pool.push_back(std::make_unique<Watcher>());
    pool.back()->start(port, "127.0.1." + std::to_string(i + 1));
  }
  const auto all_linked = [&] {
    for (const auto& w : pool)
      if (!w->linked) return false;
    return true;
  };
  for (auto until = Clock::now() + std::chrono::seconds(10); !all_linked() && Clock::now() < until;)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Subscribed in its name once the card is there.
  auto forged = std::make_unique<Watcher>();
  forged->blind = true;
  if (all_linked()) forged->start(port, "127.0.2.1");
  // A watcher's notices start once it has echoed its first ping; what it missed until
  // then comes as the card's state again, which is no write.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  for (auto& w : pool) {
    w->notices = 0;
    w->out_of_order = 0;
  }
  if (client < 0 || !all_linked()) {
    std::fprintf(stderr, "kovo did not come up (see %s)\n", dir.c_str());
    result = 1;
  } else {
    int one = 1;
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Registered for a variable that never changes, so nothing comes back.
    const std::string hello = "Qor.Inicio:9999:\r\n";
    ::send(client, hello.data(), hello.size(), MSG_NOSIGNAL);

    // 10 ms slices of rate/100 changes each, on absolute deadlines.
    const int per_slice = std::max(1, rate / 100);
    const long total = long(seconds * 100) * per_slice;
    std::vector<std::pair<double, long>> rss;
    const auto start = Clock::now();
    const uint64_t real_before = pool.front()->bytes;
    auto next_rss = start;
    long sent = 0;
    int value = 0;
    std::string batch;
    for (long slice = 0; sent < total; ++slice) {
      std::this_thread::sleep_until(start + std::chrono::milliseconds(10 * slice));
      batch.clear();
      for (int i = 0; i < per_slice && sent < total; ++i, ++sent) {
        value ^= 1;
        batch += "Qor.Resp:1=" + std::to_string(value) + ":\r\n";
      }
      for (size_t off = 0; off < batch.size();) {
        const ssize_t n = ::send(client, batch.data() + off, batch.size() - off, MSG_NOSIGNAL);
        if (n <= 0) break;
        off += size_t(n);
      }
      if (Clock::now() >= next_rss) {
        rss.emplace_back(std::chrono::duration<double>(Clock::now() - start).count(), ResidentKiB(pid));
        next_rss += std::chrono::seconds(1);
      }
    }
    const double send_seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // The notices of the last changes are on their way.
    for (auto until = Clock::now() + std::chrono::seconds(5); Clock::now() < until;) {
      bool done = true;
      for (const auto& w : pool) done = done && w->notices >= total;
      if (done) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    rss.emplace_back(std::chrono::duration<double>(Clock::now() - start).count(), ResidentKiB(pid));

    std::printf("device link: %d watchers, %ld output changes in %.2f s (%.0f a second), "
                "%ld notices expected\n",
                watchers, total, send_seconds, double(total) / send_seconds, total * watchers);
    long lost = 0, disorder = 0;
    for (size_t i = 0; i < pool.size(); ++i) {
      lost += total - pool[i]->notices;
      disorder += pool[i]->out_of_order;
    }
    std::printf("  notices received: %ld, missing: %ld, out of order: %ld\n",
                total * watchers - lost, lost, disorder);
    const double run_seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const uint64_t real_bytes = pool.front()->bytes - real_before;
    std::printf("  a subscription in another's name brought it %llu bytes in %.1f s (%.0f a "
                "second, headers included); a real watcher %llu bytes (%.0f a second)\n",
                (unsigned long long)forged->bytes.load(), run_seconds,
                double(forged->bytes) / run_seconds, (unsigned long long)real_bytes,
                double(real_bytes) / run_seconds);
    std::printf("  server memory (VmRSS, KiB):");
    for (const auto& [t, kib] : rss) std::printf(" %.0fs=%ld", t, kib);
    std::printf("\n");
    // Flat: after the first second the resident size grows by less than 4 MiB.
    const long growth = rss.size() > 1 ? rss.back().second - rss[1].second : 0;
    std::printf("  memory growth after the first second: %ld KiB\n", growth);
    if (lost != 0 || disorder != 0 || growth > 4096) {
      std::printf("  FAILED\n");
      result = 1;
    }
  }
  pool.push_back(std::move(forged));
  for (auto& w : pool) {
    w->stop = true;
    if (w->thread.joinable()) w->thread.join();
    if (w->fd >= 0) ::close(w->fd);
  }
  if (client >= 0) ::close(client);
  kovo.terminate();
  if (!kovo.waitForFinished(10000)) kovo.kill();
  if (result == 0) fs::remove_all(dir);
  return result;
}
