// KOVP soak run against the real kovo: clients connect, register, leave (politely, by
// dropping the connection, or in the middle of a line) while one client keeps setting
// values and the server is reloaded now and then by a burst of reset lines. Hostile
// peers run beside them: floods of connections that register every variable and drop
// together, over-long lines, garbage, and a client that never reads. At the end it
// reports the server's memory over time, and any normal client that missed a value
// line it was owed. On the device link (the UDP port of the same number), a flood of
// requests and junk for 3 s out of every 20, and a reflection attempt: one address asks
// for the card list 200 times a second and must get about one answer a second. Card
// notices: 16 subscribers watch the emulated card of four boards (its scan strobes), and
// a peer posing as a lender makes a virtual card that 16 more watch while one of them
// drives it with ten 280-pair "SD:" datagrams a second and a 61 kB one every 20 s; the
// notices out must stay within the server's notice budget.
//   kovp_soak [--minutes M] [--bin PROGRAM_FOLDER] [--clients N] [--reload-seconds S]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <atomic>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench_kovo_process.h"
#include "bench_support.h"
#include "notice_gatherer.h"
#include "repeated_line_limiter.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
using kovo::bench::FreeLoopbackPort;
using kovo::bench::ResidentKiB;
using kovo::bench::SetNoDelay;
using kovo::bench::StartKovoIn;

constexpr int kVariables = 100;
// A line later than this after its set counts as lost. Generous: the machine is shared,
// and the hostile peers make the server register and drop a million subscriptions.
constexpr auto kMargin = std::chrono::milliseconds(1000);

int Connect(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 && errno != EINPROGRESS) {
    ::close(fd);
    return -1;
  }
  pollfd p{fd, POLLOUT, 0};
  int err = 0;
  socklen_t len = sizeof err;
  if (::poll(&p, 1, 1000) != 1 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 ||
      err != 0) {
    ::close(fd);
    return -1;
  }
  SetNoDelay(fd);
  return fd;
}

void SendAll(int fd, const std::string& s) {
  size_t off = 0;
  while (off < s.size()) {
    const ssize_t n = ::send(fd, s.data() + off, s.size() - off, MSG_NOSIGNAL);
    if (n > 0) off += size_t(n);
    else if (n < 0 && errno == EAGAIN) std::this_thread::sleep_for(std::chrono::microseconds(100));
    else return;
  }
}

struct Client {
  int fd = -1;
  std::vector<int> vars;
  bool registered = false;   // the registration reply arrived
  Clock::time_point registered_at, leave_at;
  int answers = 0;           // "Qor.Vivo:" and the reply
  std::string in;
  std::map<int, uint64_t> received;  // value lines per variable
  std::map<int, uint64_t> owed;      // sets after the reply, per variable (filled at leave)
};

struct Set {
  Clock::time_point at;
  int var;
};

// The device-link attackers, on a thread of their own so that the KOVP clients keep
// their pace.
struct UdpAttack {
  std::atomic<bool> stop{false};
  long flooded = 0, flood_replies = 0, asked = 0, answers = 0;
  std::thread thread;

  static int Socket(const char* ip) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ::inet_pton(AF_INET, ip, &a.sin_addr);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    return fd;
  }
  void Run(uint16_t port, Clock::time_point start) {
    const int flood = Socket("127.0.0.1"), victim = Socket("127.0.0.3");
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const auto send = [&](int fd, const char* text) {
      return ::sendto(fd, text, std::strlen(text), 0, reinterpret_cast<sockaddr*>(&to),
                      sizeof to) > 0;
    };
    static const char* const kFlood[] = {"INFO", "LISTDEVICES", "xxxx", "SD:0:1,1;"};
    char buf[2048];
    for (long tick = 0; !stop; ++tick) {
      const auto now = Clock::now();
      if (tick % 5 == 0 && send(victim, "LISTDEVICES")) ++asked;
      if (std::chrono::duration_cast<std::chrono::seconds>(now - start).count() % 20 >= 17)
        for (int i = 0; i < 200; ++i) flooded += send(flood, kFlood[i % 4]);
      ssize_t n;
      while ((n = ::recv(victim, buf, sizeof buf, MSG_DONTWAIT)) > 0)
        answers += std::string_view(buf, size_t(n)).starts_with("CDEVICES:");
      while (::recv(flood, buf, sizeof buf, MSG_DONTWAIT) > 0) ++flood_replies;
      std::this_thread::sleep_until(now + std::chrono::milliseconds(1));
    }
    ::close(flood);
    ::close(victim);
  }
};

// Card notices: subscribers of the emulated card (device 0) and of a lender's virtual
// card (1005), on a thread of their own. After a reload the lender lends its card again
// and the subscribers link again.
struct NoticeLoad {
  static constexpr int kWatchers = 16;
  std::atomic<bool> stop{false};
  long bytes = 0, datagrams = 0, driven = 0, largest = 0;
  std::thread thread;

  void Run(uint16_t port) {
    // 0: the lender; 1..16: watchers of card 0; 17..32: watchers of 1005, 17 drives it.
    std::vector<int> fds;
    for (int i = 0; i <= 2 * kWatchers; ++i) {
      fds.push_back(UdpAttack::Socket(("127.0.2." + std::to_string(i + 1)).c_str()));
      const int buffer = 4 << 20;
      ::setsockopt(fds.back(), SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const auto send = [&](int fd, const std::string& text) {
      ::sendto(fd, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    };
    const auto writes = [](size_t bytes, size_t pairs, long parity) {
      std::string text = "SD:1005:";
      for (size_t i = 0; i < pairs && text.size() + 8 < bytes; ++i)
        text += std::to_string(11 + i % 45) + "," + std::to_string((i / 45 + size_t(parity)) % 2) + ";";
      return text;
    };
    std::vector<Clock::time_point> heard(fds.size());
    std::vector<char> buf(65536);
    const auto start = Clock::now();
    auto next_second = start;
    for (long tick = 0; !stop; ++tick) {
      const auto now = Clock::now();
      if (now >= next_second) {
        next_second = now + std::chrono::seconds(1);
        // The lender announces itself and lists its card, as a slave does (it answers
        // the server's ping and LINKDEVICE below); a watcher that heard nothing for 3 s
        // links (again).
        send(fds[0], "VIRTUALKOVO");
        send(fds[0], "DEVICES:IDX = * - CANBusBranchbox - Device = 5");
        for (int i = 1; i <= 2 * kWatchers; ++i)
          if (now - heard[size_t(i)] > std::chrono::seconds(3))
            send(fds[size_t(i)], i <= kWatchers ? "LINKDEVICE 0" : "LINKDEVICE 1005");
        const long second = long(std::chrono::duration_cast<std::chrono::seconds>(now - start).count());
        if (second % 20 == 10) {
          send(fds[kWatchers + 1], writes(61000, 100000, second));
          ++driven;
        }
      }
      if (tick % 100 == 0) {
        send(fds[kWatchers + 1], writes(65000, 280, tick / 100));
        ++driven;
      }
      for (size_t i = 0; i < fds.size(); ++i) {
        ssize_t n;
        while ((n = ::recv(fds[i], buf.data(), buf.size(), MSG_DONTWAIT)) > 0) {
          bytes += n;
          ++datagrams;
          largest = std::max(largest, long(n));
          heard[i] = now;
          const std::string_view d(buf.data(), size_t(n));
          if (d.starts_with("PING")) send(fds[i], "PONG" + std::string(d.substr(4)) + ":");
          if (i == 0 && d == "LINKDEVICE 5") send(fds[0], "DEVICE_INFO:5:4:64:64:1:0:0:0:0:0:0:0:1:");
        }
      }
      std::this_thread::sleep_until(now + std::chrono::milliseconds(1));
    }
    for (int fd : fds) ::close(fd);
  }
};

}  // namespace

int main(int argc, char** argv) {
  double minutes = 10;
  std::string bin = KOVO_BIN_DIR;
  int clients = 30;
  double reload_seconds = 45;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string k = argv[i];
    if (k == "--minutes") minutes = std::atof(argv[i + 1]);
    else if (k == "--bin") bin = argv[i + 1];
    else if (k == "--clients") clients = std::atoi(argv[i + 1]);
    else if (k == "--reload-seconds") reload_seconds = std::atof(argv[i + 1]);
  }
  QCoreApplication app(argc, argv);

  // A free port, settings and a script of 100 plain variables in a folder of our own.
  const uint16_t port = FreeLoopbackPort();
  const fs::path dir = fs::temp_directory_path() / ("kovp-soak-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  {
    std::ofstream script(dir / "soak.txt");
    for (int v = 0; v < kVariables; ++v) script << "Var " << v << ", Name V" << v << "\n";
    std::ofstream ini(dir / "kovo.ini");
    ini << "KOVP_PORT=" << port << "\r\nLOCAL_IP=NO\r\nKOVP_IP=127.0.0.1\r\n"
        << "FSUIPCDISABLE=YES\r\nGANTRY=0,0,4,0\r\nCANBUS_DISABLE=YES\r\n"
        << "MONITOR_TIME=1\r\nKOVPCLIENT0_DISABLE=YES\r\nKOVPCLIENT1_DISABLE=YES\r\n"
        << "KOVP_TIMEOUT=2000\r\nCONFIG_FILE=soak.txt\r\nVDEVICES_ENABLE=YES\r\n";
  }
  QProcess kovo;
  if (!StartKovoIn(kovo, dir, bin)) {
    std::fprintf(stderr, "kovo did not start\n");
    return 1;
  }
  const qint64 pid = kovo.processId();

  std::mt19937 rng(12345);
  auto rand_ms = [&](int lo, int hi) {
    return std::chrono::milliseconds(std::uniform_int_distribution<int>(lo, hi)(rng));
  };

  std::vector<Client> pool(size_t(std::max(1, clients)));
  std::vector<Set> sets;
  // Send time of each value (values count up by one per set), for the delay of lines.
  constexpr size_t kSentRing = size_t(1) << 21;
  std::vector<Clock::time_point> sent_at(kSentRing);
  std::vector<double> delays_ms;
  delays_ms.reserve(1 << 22);
  sets.reserve(1 << 20);
  int setter = -1;
  uint32_t value = 0;
  uint64_t sessions = 0, checked = 0, missed = 0, lines = 0, reloads = 0, sets_sent = 0;
  std::vector<std::pair<double, long>> rss;
  const auto start = Clock::now();
  const auto end = start + std::chrono::duration<double>(minutes * 60);
  auto next_reload = start + std::chrono::duration<double>(reload_seconds);
  auto next_rss = start;
  Clock::time_point last_reload{};
  std::string buf(65536, '\0');

  // Hostile peers.
  std::string every_variable = "Qor.Inicio:";
  for (int v = 0; v < 10000; ++v) every_variable += std::to_string(v) + ":";
  every_variable += "\r\n";
  std::vector<int> flood;
  std::vector<size_t> flood_sent;
  auto next_flood = start + std::chrono::seconds(5);
  auto flood_until = start;
  auto next_nuisance = start + std::chrono::seconds(2);
  int stalled = -1;
  Clock::time_point stalled_since;
  uint64_t floods = 0, nuisances = 0, stalls = 0;
  UdpAttack udp;
  udp.thread = std::thread([&] { udp.Run(port, start); });
  NoticeLoad notices;
  notices.thread = std::thread([&] { notices.Run(port); });

  auto close_client = [&](Client& c, bool count) {
    if (c.fd < 0) return;
    ::close(c.fd);
    c.fd = -1;
    if (!count || !c.registered) return;
    // Owed: every set of one of its variables between its reply and its leaving, less a
    // margin, unless a reload came in between.
    const auto to = std::min(c.leave_at, Clock::now()) - kMargin;
    // A reset line is served by the housekeeping within a second or so: a client that
    // lived through the second after one may have been dropped by the reload.
    if (last_reload != Clock::time_point{} && last_reload + std::chrono::seconds(2) > c.registered_at &&
        last_reload < Clock::now())
      return;
    ++checked;
    bool ok = true;
    for (const Set& s : sets) {
      if (s.at <= c.registered_at || s.at > to) continue;
      if (std::find(c.vars.begin(), c.vars.end(), s.var) == c.vars.end()) continue;
      c.owed[s.var]++;
    }
    for (const auto& [v, n] : c.owed)
      if (c.received[v] < n) ok = false;
    if (!ok && ++missed <= 5) {
      uint64_t owed = 0, got = 0;
      for (const auto& [v, n] : c.owed) {
        owed += n;
        got += std::min(n, c.received[v]);
      }
      std::fprintf(stderr, "missed: registered at %.3f s, leaving at %.3f s, closed at %.3f s: %llu of %llu value lines\n",
                   std::chrono::duration<double>(c.registered_at - start).count(),
                   std::chrono::duration<double>(c.leave_at - start).count(),
                   std::chrono::duration<double>(Clock::now() - start).count(),
                   (unsigned long long)got, (unsigned long long)owed);
    }
  };

  while (Clock::now() < end && kovo.state() == QProcess::Running) {
    const auto now = Clock::now();
    if (now >= next_rss) {
      rss.emplace_back(std::chrono::duration<double>(now - start).count(), ResidentKiB(pid));
      next_rss = now + std::chrono::seconds(10);
    }
    if (now >= next_reload) {
      next_reload = now + std::chrono::duration<double>(reload_seconds);
      const int fd = Connect(port);
      if (fd >= 0) {
        // A peer that loops on resets: they make one reload.
        std::string burst;
        for (int i = 0; i < 200; ++i) burst += "Qor.Reset:\r\n";
        SendAll(fd, burst);
        ::close(fd);
        ++reloads;
        last_reload = now;
      }
    }
    // A flood of connections that register every variable, held a few seconds and
    // dropped together (half of them with a reset).
    if (flood.empty() && now >= next_flood) {
      for (int i = 0; i < 100; ++i) {
        const int fd = Connect(port);
        if (fd < 0) break;
        flood.push_back(fd);
        flood_sent.push_back(0);
      }
      ++floods;
      flood_until = now + std::chrono::seconds(4);
      next_flood = now + std::chrono::seconds(15);
    }
    if (!flood.empty() && now >= flood_until) {
      for (size_t i = 0; i < flood.size(); ++i) {
        if (i % 2) {
          linger l{1, 0};
          ::setsockopt(flood[i], SOL_SOCKET, SO_LINGER, &l, sizeof l);
        }
        ::close(flood[i]);
      }
      flood.clear();
      flood_sent.clear();
    } else {
      // The registrations go out as the sockets take them, so this loop never waits.
      char drop[65536];
      for (size_t i = 0; i < flood.size(); ++i) {
        size_t& off = flood_sent[i];
        while (off < every_variable.size()) {
          const ssize_t n = ::send(flood[i], every_variable.data() + off,
                                   every_variable.size() - off, MSG_NOSIGNAL | MSG_DONTWAIT);
          if (n <= 0) break;
          off += size_t(n);
        }
        while (::recv(flood[i], drop, sizeof drop, MSG_DONTWAIT) > 0) {
        }
      }
    }
    // An over-long line, garbage and a half line, each from a fresh connection.
    if (now >= next_nuisance) {
      next_nuisance = now + std::chrono::seconds(3);
      ++nuisances;
      if (int fd = Connect(port); fd >= 0) {
        SendAll(fd, std::string(70000, 'x') + "\n");
        ::close(fd);
      }
      if (int fd = Connect(port); fd >= 0) {
        std::string junk(4096, '\0');
        for (char& ch : junk) ch = char(std::uniform_int_distribution<int>(0, 255)(rng));
        SendAll(fd, junk + "\nQor.Resp:=:5:=5:abc=1:5=x:\nQor.Inicio:::::\n\r\r\n");
        ::close(fd);
      }
    }
    // A client that registers everything and never reads: closed at the backlog cap,
    // then back.
    if (stalled < 0) {
      stalled = ::socket(AF_INET, SOCK_STREAM, 0);
      int small = 4096;
      ::setsockopt(stalled, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(port);
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (::connect(stalled, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        std::string reg = "Qor.Inicio:";
        // Every variable as often as a connection may: 16 copies of each value line.
        for (int copy = 0; copy < 16; ++copy)
          for (int v = 0; v < kVariables; ++v) reg += std::to_string(v) + ":";
        SendAll(stalled, reg + "\r\n");
        ++stalls;
        stalled_since = now;
      } else {
        ::close(stalled);
        stalled = -1;
      }
    } else {
      // Closed at the cap (a reset reaches it unread), or dropped quietly by a reload
      // behind the data it never read.
      pollfd p{stalled, POLLRDHUP, 0};
      if ((::poll(&p, 1, 0) == 1 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR))) ||
          now - stalled_since > std::chrono::seconds(90)) {
        ::close(stalled);
        stalled = -1;
      }
    }
    // The setter: a new value every millisecond or so.
    if (setter < 0) setter = Connect(port);
    if (setter >= 0) {
      const int var = std::uniform_int_distribution<int>(0, kVariables - 1)(rng);
      const std::string line = "Qor.Resp:" + std::to_string(var) + "=" +
                               std::to_string(++value & 0x7fffffff) + ":\r\n";
      const ssize_t n = ::send(setter, line.data(), line.size(), MSG_NOSIGNAL);
      if (n == ssize_t(line.size())) {
        sets.push_back({Clock::now(), var});
        sent_at[(value & 0x7fffffff) % kSentRing] = sets.back().at;
        ++sets_sent;
      } else {
        ::close(setter);
        setter = -1;
      }
      char drop[4096];
      while (setter >= 0 && ::recv(setter, drop, sizeof drop, MSG_DONTWAIT) > 0) {
      }
    }
    // Clients come and go.
    for (Client& c : pool) {
      if (c.fd < 0) {
        if (std::uniform_int_distribution<int>(0, 99)(rng) != 0) continue;
        c = Client{};
        c.fd = Connect(port);
        if (c.fd < 0) continue;
        ++sessions;
        std::string reg = "Qor.Inicio:";
        const int count = std::uniform_int_distribution<int>(1, 20)(rng);
        for (int i = 0; i < count; ++i) {
          const int v = std::uniform_int_distribution<int>(0, kVariables - 1)(rng);
          c.vars.push_back(v);
          reg += std::to_string(v) + ":";
        }
        std::sort(c.vars.begin(), c.vars.end());
        c.vars.erase(std::unique(c.vars.begin(), c.vars.end()), c.vars.end());
        SendAll(c.fd, reg + "\r\n");
        c.leave_at = Clock::now() + rand_ms(300, 5000);
        continue;
      }
      for (;;) {
        const ssize_t n = ::recv(c.fd, buf.data(), buf.size(), MSG_DONTWAIT);
        if (n > 0) {
          c.in.append(buf.data(), size_t(n));
          continue;
        }
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) close_client(c, true);
        break;
      }
      if (c.fd < 0) continue;
      size_t pos = 0, lf;
      while ((lf = c.in.find("\r\n", pos)) != std::string::npos) {
        const std::string_view line(c.in.data() + pos, lf - pos);
        pos = lf + 2;
        if (c.answers < 2) {
          if (++c.answers == 2) {
            c.registered = true;
            c.registered_at = Clock::now();
          }
          continue;
        }
        const size_t eq = line.find('=');
        if (line.rfind("Qor.Resp:", 0) != 0 || eq == std::string_view::npos) continue;
        int v = -1;
        std::from_chars(line.data() + 9, line.data() + eq, v);
        c.received[v]++;
        ++lines;
        uint32_t val = 0;
        std::from_chars(line.data() + eq + 1, line.data() + line.size(), val);
        const auto at = sent_at[val % kSentRing];
        if (at != Clock::time_point{} && delays_ms.size() < delays_ms.capacity())
          delays_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - at).count());
      }
      c.in.erase(0, pos);
      if (Clock::now() >= c.leave_at) {
        switch (std::uniform_int_distribution<int>(0, 3)(rng)) {
          case 0: SendAll(c.fd, "Qor.Fin:\r\n"); break;
          case 1: SendAll(c.fd, "Qor.Resp:5="); break;  // half a line
          case 2: SendAll(c.fd, std::string("\x01\xff garbage\n", 11)); break;
          default: break;
        }
        close_client(c, true);
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (sets.size() > 900000) sets.erase(sets.begin(), sets.begin() + 300000);
  }
  const bool alive = kovo.state() == QProcess::Running;
  udp.stop = true;
  udp.thread.join();
  notices.stop = true;
  notices.thread.join();
  const double run_seconds = std::chrono::duration<double>(Clock::now() - start).count();
  for (int fd : flood) ::close(fd);
  if (stalled >= 0) ::close(stalled);
  for (Client& c : pool) close_client(c, true);
  rss.emplace_back(std::chrono::duration<double>(Clock::now() - start).count(), ResidentKiB(pid));

  // End it by the protocol's own shutdown line.
  bool clean = false;
  if (alive) {
    const int fd = Connect(port);
    if (fd >= 0) {
      SendAll(fd, "Qor.Down:\r\n");
      ::close(fd);
    }
    clean = kovo.waitForFinished(20000) && kovo.exitStatus() == QProcess::NormalExit &&
            kovo.exitCode() == 0;
    if (!clean) kovo.kill();
  }

  std::printf("soak %.1f min: server %s, %s exit; %llu sessions, %llu checked, %llu missed a "
              "value line; %llu sets, %llu value lines received, %llu reloads\n",
              minutes, alive ? "alive" : "DIED", clean ? "clean" : "NO CLEAN",
              (unsigned long long)sessions, (unsigned long long)checked,
              (unsigned long long)missed, (unsigned long long)sets_sent,
              (unsigned long long)lines, (unsigned long long)reloads);
  if (!delays_ms.empty()) {
    std::sort(delays_ms.begin(), delays_ms.end());
    std::printf("delay from set to value line at normal clients: median %.2f ms, p99 %.2f ms, "
                "p99.9 %.2f ms, max %.1f ms (%zu lines)\n",
                delays_ms[delays_ms.size() / 2], delays_ms[delays_ms.size() * 99 / 100],
                delays_ms[delays_ms.size() * 999 / 1000], delays_ms.back(), delays_ms.size());
  }
  std::printf("hostile: %llu connection floods of 100 (every variable each), %llu rounds of "
              "over-long line and garbage, %llu clients that never read\n",
              (unsigned long long)floods, (unsigned long long)nuisances,
              (unsigned long long)stalls);
  // The reflection attempt: a few answers at once, then about one a second.
  const bool reflection_bounded = double(udp.answers) <= 10 + 2 + run_seconds;
  std::printf("device link: %ld datagrams flooded (INFO, LISTDEVICES, junk), %ld datagrams "
              "answered to them; reflection attempt: %ld card-list requests from one address, "
              "%ld answered (%s)\n",
              udp.flooded, udp.flood_replies, udp.asked, udp.answers,
              reflection_bounded ? "about one a second" : "TOO MANY");
  // Everything the subscribers received (the snapshots and pings among it): within the
  // notice budget, give or take its burst.
  const kovo::NoticeGatherer::Limits limits;
  const double notice_rate = double(notices.bytes) / run_seconds;
  const bool notices_bounded = notice_rate <= limits.total_rate + limits.total_burst / run_seconds;
  std::printf("card notices: %d watchers of the emulated card, %d of a lender's virtual card "
              "driven by %ld SD: datagrams; %ld datagrams, %.0f bytes a second received "
              "(largest %ld bytes; budget %.0f) (%s)\n",
              NoticeLoad::kWatchers, NoticeLoad::kWatchers, notices.driven, notices.datagrams,
              notice_rate, notices.largest, limits.total_rate,
              notices_bounded ? "within the budget" : "OVER THE BUDGET");
  std::printf("server RSS (KiB) over time:");
  for (const auto& [t, kib] : rss) std::printf(" %.0fs=%ld", t, kib);
  // Flat: the highest of the second half is no higher than that of the first, give or
  // take a few percent (the first minutes include the allocator's warm-up).
  long first = 0, second = 0;
  for (const auto& [t, kib] : rss) (t < minutes * 30 ? first : second) = std::max(t < minutes * 30 ? first : second, kib);
  std::printf("\nRSS peak first half %ld KiB, second half %ld KiB\n", first, second);
  // What the server's log says about the safe caps.
  {
    std::ifstream log(dir / "server-output.log");
    std::string line;
    uint64_t too_long = 0, backlog = 0, refused = 0, held = 0, ignored = 0, folded = 0;
    while (std::getline(log, line)) {
      too_long += line.find("closed: line longer than") != std::string::npos;
      backlog += line.find("bytes waiting to be sent") != std::string::npos;
      if (line.find("refused") != std::string::npos)
        refused += kovo::RepeatedLineLimiter::LinesMeant(line);
      held += line.rfind("KOVO MONITOR: answer to ", 0) == 0;
      folded += line.rfind("KOVO MONITOR: notices over their budget", 0) == 0;
      ignored += line.rfind("KOVO MONITOR: datagram from ", 0) == 0;
    }
    std::printf("\nserver log: %llu closed for an over-long line, %llu at the backlog cap, %llu "
                "refused, %llu lines of held-back answers, %llu of ignored datagrams, %llu of "
                "folded notices",
                (unsigned long long)too_long, (unsigned long long)backlog,
                (unsigned long long)refused, (unsigned long long)held,
                (unsigned long long)ignored, (unsigned long long)folded);
  }
  std::printf("\nlog: %s, errors: %s\n", (dir / "server-output.log").c_str(), (dir / "server-errors.log").c_str());
  return alive && clean && missed == 0 && reflection_bounded && notices_bounded ? 0 : 1;
}
