// bench_monitor_squat: the monitor's real core and socket against senders that squat its
// list. Played servers on loopback echo "PING<token>" and answer "LISTDEVICES" as a real
// server does; the time from a server's first presence line to the monitor's question
// and to its listing is taken.
//  - alone: one server, nothing else;
//  - 16 squatters (127.0.0.2 to .17) that send a presence line at 0, 5.5 and 21.5 s and
//    never answer; servers speak first at 1, 6 and 22 s (each every 2 s);
//  - a flood of presence lines from 2,000 addresses (20 hosts of 100 ports, then 2,000
//    hosts), 2,000 a second for 10 s; one server speaks every 2 s from 1 s, another first
//    as the flood ends. Among 20 hosts the server is asked at the next tick at the latest;
//    among 2,000 hosts that cannot be told apart from it, when its turn comes.
//  - 16 blind forgers (127.0.15.1 to .16, over a raw socket) that send a presence line and
//    at once a card list every 2 s, and never see a question; a server every 2 s from 1 s;
//  - presence lines forged over a raw socket, each from a new address or from 100 or 1,000
//    hosts, 200 to 4,000 a second for 20 s; a server every 2 s from 1 s;
//  - 100 or 400 forged hosts that repeat their line every 2 s as servers do, beside 200
//    lines a second from new addresses, for 60 s; four servers every 2 s from 1 s, four
//    from 40 s, a quarter of a second apart, as a server's lines fall anywhere between the
//    monitor's ticks. Each forger is asked once and then set aside; the servers from 1 s
//    are among the senders not judged yet, which take up to a second for every 16 of them.
// Also counted: the monitor's questions to the senders that never answer, in bytes beside
// the bytes they sent. The targets: a server listed within 2 s of its first presence line
// with the squatters present, none of the blind forgers listed, the questions a trickle,
// and a server asked within 10 s under 200 forged lines a second from new addresses, also
// beside forgers that repeat their line.
#include <QApplication>
#include <QElapsedTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "forged_sender.h"
#include "monitor_app.h"
#include "server_peer.h"

using kovo::bench::Clock;
using kovo::bench::MsSince;
using kovo::bench::ServerPeer;
using kovo::monitor::MonitorApp;
using kovo::test::ForgedHost;

namespace {

const std::string kLine = "KOVO - COCKPIT - Ver 9.0 B4 #1";
constexpr int kSpeakEveryMs = 2000;

// A server played in its own thread: from `first_ms` it says its presence line every 2 s,
// echoes each "PING" and answers each "LISTDEVICES" with its (empty) card list.
class PlayedServer {
 public:
  PlayedServer(uint16_t monitor_port, int64_t first_ms, const char* ip = "127.0.0.1")
      : peer_(monitor_port, ip), ip_(ip), first_ms_(first_ms) {}
  void run(Clock::time_point t0, const std::atomic<bool>& stop) {
    int64_t next = first_ms_;
    while (!stop.load()) {
      if (MsSince(t0) >= double(next)) {
        if (first_line_ms_.load() < 0) first_line_ms_.store(MsSince(t0));
        peer_.send(kLine);
        next += kSpeakEveryMs;
      }
      if (peer_.answer_as_server() && first_asked_ms_.load() < 0) first_asked_ms_.store(MsSince(t0));
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  uint16_t port() const { return peer_.port(); }
  const std::string& ip() const { return ip_; }
  double first_line_ms() const { return first_line_ms_.load(); }
  double first_asked_ms() const { return first_asked_ms_.load(); }
  double listed_ms = -1;  // set by the main thread

 private:
  ServerPeer peer_;
  std::string ip_;
  int64_t first_ms_;
  std::atomic<double> first_line_ms_{-1};
  std::atomic<double> first_asked_ms_{-1};
};

struct Silent {
  std::vector<std::unique_ptr<ServerPeer>> peers;
  long bytes_in = 0;
  int questions() {
    int n = 0;
    for (auto& p : peers) n += p->count("PING", true);
    return n;
  }
};

// Runs the monitor for `ms` while `drive` plays the senders in a thread; the servers are
// watched for their listing.
template <class Drive>
void Run(MonitorApp& monitor, std::vector<std::unique_ptr<PlayedServer>>& servers, int ms, Drive drive) {
  std::atomic<bool> stop{false};
  const auto t0 = Clock::now();
  std::vector<std::thread> threads;
  for (auto& s : servers) threads.emplace_back([&, p = s.get()] { p->run(t0, stop); });
  std::thread driver([&] { drive(t0); });
  while (MsSince(t0) < ms) {
    QApplication::processEvents(QEventLoop::AllEvents, 2);
    for (auto& s : servers) {
      if (s->listed_ms >= 0) continue;
      for (const auto& listed : monitor.core().servers())
        if (listed->address.port == s->port() && listed->address.ip == s->ip())
          s->listed_ms = MsSince(t0);
    }
  }
  driver.join();
  stop.store(true);
  for (auto& t : threads) t.join();
}

std::string Listed(const PlayedServer& s) {
  if (s.first_line_ms() < 0) return "did not speak";
  const auto after = [&](double ms) { return std::to_string(int(ms - s.first_line_ms() + 0.5)) + " ms"; };
  if (s.first_asked_ms() < 0) return "NOT asked";
  if (s.listed_ms < 0) return "asked " + after(s.first_asked_ms()) + " after its first line, NOT listed";
  return "asked " + after(s.first_asked_ms()) + ", listed " + after(s.listed_ms) + " after its first line";
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  bool within = true;
  std::printf("bench_monitor_squat: kovomonitor's core and socket, loopback\n");

  {  // alone
    MonitorApp monitor;
    std::string error;
    if (!monitor.start(0, &error)) return 1;
    std::vector<std::unique_ptr<PlayedServer>> servers;
    servers.push_back(std::make_unique<PlayedServer>(monitor.port(), 1000));
    Run(monitor, servers, 2500, [](Clock::time_point) {});
    std::printf("  %-44s server at 1 s: %s\n", "alone:", Listed(*servers[0]).c_str());
  }

  {  // 16 squatters with gaps
    MonitorApp monitor;
    std::string error;
    if (!monitor.start(0, &error)) return 1;
    Silent squatters;
    for (int k = 0; k < 16; ++k)
      squatters.peers.push_back(std::make_unique<ServerPeer>(monitor.port(), ("127.0.0." + std::to_string(2 + k)).c_str()));
    std::vector<std::unique_ptr<PlayedServer>> servers;
    for (int64_t first : {1000, 6000, 22000}) servers.push_back(std::make_unique<PlayedServer>(monitor.port(), first));
    Run(monitor, servers, 25000, [&](Clock::time_point t0) {
      for (int64_t at : {0, 5500, 21500}) {
        std::this_thread::sleep_until(t0 + std::chrono::milliseconds(at));
        for (auto& p : squatters.peers) {
          p->send(kLine);
          squatters.bytes_in += long(kLine.size());
        }
      }
    });
    const int q = squatters.questions();
    std::printf("  %-44s", "16 squatters at 0, 5.5 and 21.5 s:");
    const char* at[] = {"1 s", "6 s", "22 s"};
    for (size_t i = 0; i < servers.size(); ++i) {
      if (i > 0) std::printf("  %-44s", "");
      std::printf(" server at %s: %s\n", at[i], Listed(*servers[i]).c_str());
      const auto& s = *servers[i];
      within = within && s.listed_ms >= 0 && s.listed_ms - s.first_line_ms() <= 2000;
    }
    std::printf("  %-44s %d PING (%d bytes) for %ld bytes of presence lines; listed: %zu\n", "", q,
                q * 20, squatters.bytes_in, monitor.core().servers().size());
  }

  // A flood from 2,000 addresses: 20 hosts of 100 ports, then 2,000 hosts of one port.
  for (int hosts : {20, 2000}) {
    MonitorApp monitor;
    std::string error;
    if (!monitor.start(0, &error)) return 1;
    Silent flood;
    for (int i = 0; i < 2000; ++i) {
      const int h = i % hosts;  // 127.0.10.1 onwards
      const std::string ip = "127.0." + std::to_string(10 + h / 250) + "." + std::to_string(1 + h % 250);
      flood.peers.push_back(std::make_unique<ServerPeer>(monitor.port(), ip.c_str()));
    }
    constexpr int kFloodMs = 10000, kRate = 2000;
    std::vector<std::unique_ptr<PlayedServer>> servers;
    servers.push_back(std::make_unique<PlayedServer>(monitor.port(), 1000));
    servers.push_back(std::make_unique<PlayedServer>(monitor.port(), kFloodMs, "127.0.0.200"));  // with its last lines
    Run(monitor, servers, kFloodMs + 3000, [&](Clock::time_point t0) {
      for (int i = 0; i < kFloodMs * kRate / 1000; ++i) {
        std::this_thread::sleep_until(t0 + std::chrono::microseconds(int64_t(i) * 1000000 / kRate));
        flood.peers[size_t(i) % flood.peers.size()]->send(kLine);
        flood.bytes_in += long(kLine.size());
      }
    });
    const int q = flood.questions();
    const std::string what = "2,000 addresses on " + std::to_string(hosts) + " hosts, 2,000 lines/s, 10 s:";
    std::printf("  %-44s server from 1 s: %s\n", what.c_str(), Listed(*servers[0]).c_str());
    std::printf("  %-44s server right after the flood: %s\n", "", Listed(*servers[1]).c_str());
    std::printf("  %-44s %d PING (%d bytes) for %ld bytes of presence lines; listed: %zu\n", "", q,
                q * 20, flood.bytes_in, monitor.core().servers().size());
    const auto& after = *servers[1];
    within = within && after.listed_ms >= 0 && after.listed_ms - after.first_line_ms() <= 2000;
  }

  kovo::test::ForgedSender forger;
  if (!forger.ok()) {
    std::printf("  no raw socket (CAP_NET_RAW): the forged runs are skipped\n");
  } else {
    {  // 16 blind forgers
      MonitorApp monitor;
      std::string error;
      if (!monitor.start(0, &error)) return 1;
      std::vector<std::unique_ptr<PlayedServer>> servers;
      servers.push_back(std::make_unique<PlayedServer>(monitor.port(), 1000));
      long bytes_in = 0;
      Run(monitor, servers, 12000, [&](Clock::time_point t0) {
        for (int64_t at = 0; at < 12000; at += kSpeakEveryMs) {
          std::this_thread::sleep_until(t0 + std::chrono::milliseconds(at));
          for (int k = 1; k <= 16; ++k) {
            const std::string ip = "127.0.15." + std::to_string(k);
            forger.send(ip, 8092, monitor.port(), kLine);
            forger.send(ip, 8092, monitor.port(), "CDEVICES:Ver 9.0 B4");
            bytes_in += long(kLine.size() + 19);
          }
        }
      });
      int forged_listed = 0;
      for (const auto& s : monitor.core().servers()) forged_listed += s->address.ip.starts_with("127.0.15.");
      std::printf("  %-44s server at 1 s: %s\n", "16 blind forgers, every 2 s for 12 s:", Listed(*servers[0]).c_str());
      std::printf("  %-44s forgers listed: %d of 16\n", "", forged_listed);
      const auto& s = *servers[0];
      within = within && forged_listed == 0 && s.listed_ms >= 0 && s.listed_ms - s.first_line_ms() <= 2000;
    }

    struct Flood {
      int rate;   // lines a second
      int hosts;  // 0: each line from a new address
    };
    for (const Flood f : {Flood{200, 0}, Flood{2000, 0}, Flood{2000, 100}, Flood{4000, 1000}}) {
      MonitorApp monitor;
      std::string error;
      if (!monitor.start(0, &error)) return 1;
      std::vector<std::unique_ptr<PlayedServer>> servers;
      servers.push_back(std::make_unique<PlayedServer>(monitor.port(), 1000));
      constexpr int kFloodMs = 20000;
      int sent = 0;
      Run(monitor, servers, kFloodMs, [&](Clock::time_point t0) {
        for (; sent < kFloodMs / 1000 * f.rate; ++sent) {
          std::this_thread::sleep_until(t0 + std::chrono::microseconds(int64_t(sent) * 1000000 / f.rate));
          const int h = f.hosts > 0 ? sent % f.hosts : sent;
          forger.send(ForgedHost(1, h), uint16_t(20000 + sent % 30000), monitor.port(), kLine);
        }
      });
      const std::string what = std::to_string(f.rate) + " forged lines/s from " +
                               (f.hosts > 0 ? std::to_string(f.hosts) + " hosts" : std::string("new addresses")) +
                               ", 20 s:";
      std::printf("  %-44s server from 1 s: %s\n", what.c_str(), Listed(*servers[0]).c_str());
      const auto& s = *servers[0];
      if (f.rate == 200 && f.hosts == 0)
        within = within && s.first_asked_ms() >= 0 && s.first_asked_ms() - s.first_line_ms() <= 10000;
    }

    for (const int repeaters : {100, 400}) {
      MonitorApp monitor;
      std::string error;
      if (!monitor.start(0, &error)) return 1;
      std::vector<std::unique_ptr<PlayedServer>> servers;
      const char* ips[] = {"127.0.0.1", "127.0.0.200", "127.0.0.201", "127.0.0.202"};
      for (const int64_t from : {1000, 40000})
        for (int k = 0; k < 4; ++k)
          servers.push_back(std::make_unique<PlayedServer>(monitor.port(), from + 250 * k, ips[k]));
      constexpr int kFloodMs = 60000;
      Run(monitor, servers, kFloodMs, [&](Clock::time_point t0) {
        int fresh = 0, repeated = 0;
        for (double ms = 0; ms < kFloodMs; ms = MsSince(t0)) {
          for (; fresh < ms / 5; ++fresh)
            forger.send(ForgedHost(1, fresh), uint16_t(20000 + fresh % 30000), monitor.port(), kLine);
          for (; repeated < ms * repeaters / kSpeakEveryMs; ++repeated) {  // each every 2 s
            forger.send(ForgedHost(2, repeated % repeaters), 8092, monitor.port(), kLine);
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      });
      const std::string what = std::to_string(repeaters) + " repeating hosts, 200 new/s, 60 s:";
      for (size_t i = 0; i < servers.size(); ++i) {
        const auto& s = *servers[i];
        const double from = (i < 4 ? 1000 : 40000) + 250 * double(i % 4);
        std::printf("  %-44s server from %.2f s: %s\n", i == 0 ? what.c_str() : "", from / 1000,
                    Listed(s).c_str());
        if (i >= 4)  // the forgers are judged by then
          within = within && s.first_asked_ms() >= 0 && s.first_asked_ms() - s.first_line_ms() <= 10000;
      }
    }
  }
  std::printf("  limits: listed within 2000 ms with squatters, blind forgers, and as a flood ends; "
              "asked within 10000 ms under 200 forged lines/s, also beside repeating forgers: %s\n",
              within ? "within" : "NOT within");
  return 0;
}
