// Proof of reception on the device link of the real kovo, on loopback. A subscription
// made in another's name (the victim's socket reads but never answers, and blind
// "PONG0:" come in its name, as a forger would send them) brings the victim the answer
// and the pings only, while a subscriber that echoes its pings gets the card's notices.
// And floods of PINGs from one address leave a monitor heard before its answers.
#include <QCoreApplication>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "device_link_budget.h"
#include "kovo_process.h"
#include "loopback_udp_peer.h"
#include "temp_folder.h"

namespace kovo {
namespace {

using test::free_port;
using test::KovoProcess;
using test::Peer;
using Clock = std::chrono::steady_clock;

const auto* const kQtApp = ::testing::AddGlobalTestEnvironment(new test::QtApp);

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

class ProofOfReception : public ::testing::Test {
 protected:
  void start(const std::string& more) {
    dir.write("notices.txt", "Var 0001, Name OUT, Link VARDO_OUT, Device 0, Output 20\n");
    const std::string ini = dir.write(
        "kovo.ini", "KOVP_PORT=" + std::to_string(port) +
                        "\nLOCAL_IP=NO\nKOVP_IP=127.0.0.1\nKOVPCLIENT0_DISABLE=YES\n"
                        "KOVPCLIENT1_DISABLE=YES\nFSUIPCDISABLE=YES\nCANBUS_DISABLE=YES\n"
                        "CONFIG_FILE=notices.txt\n" + more);
    kovo = std::make_unique<KovoProcess>(std::vector<std::string>{ini},
                                         std::vector<std::pair<std::string, std::string>>{},
                                         test::own_program_folder(dir) + "/kovo");
    ASSERT_TRUE(kovo->wait_for_line("CANBus: Disabled"));
  }
  void TearDown() override {
    if (!kovo) return;
    kovo->signal(SIGTERM);
    EXPECT_TRUE(kovo->wait_for_clean_exit());
  }
  // Reads every peer until `done`, or for at most `limit_ms`.
  static bool run_until(const std::vector<Peer*>& peers, const std::function<bool()>& done,
                        int limit_ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(limit_ms);
    for (;;) {
      for (Peer* p : peers) p->drain();
      QCoreApplication::processEvents();
      if (done()) return true;
      if (Clock::now() > end) return false;
      ::usleep(500);
    }
  }

  test::TempFolder dir;
  uint16_t port = free_port(true);
  std::unique_ptr<KovoProcess> kovo;
};

TEST_F(ProofOfReception, ASubscriptionInAnothersNameBringsItOnlyTheAnswerAndThePings) {
  // The emulated card of four boards: its scan strobes write thousands of outputs a
  // second.
  start("GANTRY=0,0,4,0\n");
  Peer victim("127.0.4.1"), real("127.0.4.2");
  bool linked = false;
  uint64_t real_notice_bytes = 0;
  real.on_datagram = [&](const std::string& d) {
    if (d.starts_with("PING")) real.send(port, "PONG" + d.substr(4) + ":");
    if (d.starts_with("DEVICE_INFO:0:")) linked = true;
    if (linked && d.starts_with("SD:0:")) real_notice_bytes += d.size();
  };
  std::vector<std::string> to_victim;
  victim.on_datagram = [&](const std::string& d) { to_victim.push_back(d); };
  // The emulated card comes with a presence line: the real subscriber asks until it is.
  auto asked = Clock::now() - std::chrono::seconds(1);
  ASSERT_TRUE(run_until({&real}, [&] {
    if (!linked && seconds_since(asked) > 0.5) {
      real.send(port, "LINKDEVICE 0");
      asked = Clock::now();
    }
    return linked;
  }, 20000));

  // One LINKDEVICE in the victim's name, then a blind "PONG0:" every 2 s, for 10 s.
  real_notice_bytes = 0;
  const auto started = Clock::now();
  victim.send(port, "LINKDEVICE 0");
  int blind = 0;
  run_until({&victim, &real}, [&] {
    if (seconds_since(started) > 2.0 * (blind + 1)) {
      victim.send(port, "PONG0:");
      ++blind;
    }
    return seconds_since(started) > 10;
  }, 20000);

  const uint64_t weight = victim.weight();
  std::printf("a subscription in another's name brought it %llu bytes in 10 s (headers "
              "included); a real subscriber got %llu bytes of output notices\n",
              (unsigned long long)weight, (unsigned long long)real_notice_bytes);
  EXPECT_LE(weight, 16u * 1024);
  // The answer (the card and its state), then pings only.
  ASSERT_FALSE(to_victim.empty());
  EXPECT_TRUE(to_victim.front().starts_with("DEVICE_INFO:0:")) << to_victim.front();
  size_t first_ping = 0;
  while (first_ping < to_victim.size() && !to_victim[first_ping].starts_with("PING0:"))
    ++first_ping;
  EXPECT_LE(first_ping, 4u);
  for (size_t i = first_ping; i < to_victim.size(); ++i)
    EXPECT_TRUE(to_victim[i].starts_with("PING0:")) << i << ": " << to_victim[i].substr(0, 80);
  EXPECT_GT(real_notice_bytes, 16u * 1024);
}

TEST_F(ProofOfReception, PingFloodsFromOneAddressLeaveAKnownMonitorItsAnswers) {
  start("");
  Peer monitor("127.0.5.1"), flooder("127.0.5.2");
  int infos = 0, lists = 0;
  monitor.on_datagram = [&](const std::string& d) {
    infos += d.starts_with("INFOC:");
    lists += d.starts_with("CDEVICES:");
  };
  // Both have been heard for a while, so both are known: the reserve would not keep the
  // flood out.
  monitor.send(port, "INFO");
  flooder.send(port, "PING1");
  ASSERT_TRUE(run_until({&monitor, &flooder}, [&] { return infos == 1; }, 10000));
  const auto known_at = Clock::now() + std::chrono::milliseconds(ReplyBudget::Limits{}.known_after_ms + 300);
  run_until({&monitor, &flooder}, [&] { return Clock::now() > known_at; }, 20000);

  struct Flood {
    const char* name;
    int per_second;
    size_t bytes;  // of each PING
  };
  const Flood floods[] = {
      {"100 a second of 1,400 bytes", 100, 1400},
      {"1,000 a second of 1,400 bytes", 1000, 1400},
      {"4 a second of 60 kB", 4, 60000},
      {"2,000 a second of the longest ping answered", 2000, 4 + 32},
  };
  for (const Flood& f : floods) {
    infos = lists = 0;
    const std::string ping = "PING" + std::string(f.bytes - 4, '7');
    // 10 INFO and 10 LISTDEVICES, one every 300 ms, while the flood goes on.
    const auto started = Clock::now();
    int sent = 0, asked = 0;
    run_until({&monitor, &flooder}, [&] {
      const double ms = seconds_since(started) * 1000;
      while (sent < f.per_second * 6 && sent < ms * f.per_second / 1000) {
        flooder.send(port, ping);
        ++sent;
      }
      if (asked < 20 && ms >= 300.0 * asked) monitor.send(port, asked++ % 2 ? "LISTDEVICES" : "INFO");
      return sent == f.per_second * 6 && asked == 20;
    }, 30000);
    const auto settle = Clock::now() + std::chrono::milliseconds(500);
    run_until({&monitor, &flooder}, [&] { return Clock::now() > settle; }, 2000);
    std::printf("%s: %d of 10 INFO and %d of 10 LISTDEVICES answered\n", f.name, infos, lists);
    EXPECT_GE(infos, 9) << f.name;
    EXPECT_GE(lists, 9) << f.name;
  }
}

}  // namespace
}  // namespace kovo
