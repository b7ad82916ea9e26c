// Device-link datagrams forged in a server's name, sent over a raw socket to real kovo
// processes on loopback as a blind forger sends them: a subscription in another server's
// name or in the server's own, blind lenders, an answer its slave never asked for, and two
// servers that both have a card 0 set on each other. Each checks what the forgery brings:
// no notices, no card, no write applied. A tap on loopback counts what the servers send
// each other.
#include <QCoreApplication>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "can_gateway.h"
#include "forged_sender.h"
#include "kovo_process.h"
#include "kovp_test_support.h"
#include "lending_pair.h"
#include "loopback_tap.h"
#include "loopback_udp_peer.h"
#include "notice_pairs.h"
#include "server_fixture.h"
#include "temp_folder.h"

namespace kovo {
namespace {

using test::CanGateway;
using test::ForgedSender;
using test::free_port;
using test::KovoProcess;
using test::LoopbackTap;
using test::Peer;
using test::Server;
using Clock = std::chrono::steady_clock;

const auto* const kQtApp = ::testing::AddGlobalTestEnvironment(new test::QtApp);

using test::kAnswerAndPings;

// Every server's script sets output 20 of card IDX 0 from variable 1.
constexpr const char* kScript = "Var 0001, Name OUT, Link VARDO_OUT, Device 0, Output 20\n";

// A watcher of one card, as a monitor subscribes: it echoes its pings and keeps the
// latest value of each output it hears of.
struct Watcher {
  explicit Watcher(const std::string& address) : peer(address) {
    peer.on_datagram = [this](const std::string& d) {
      if (d.starts_with("PING")) peer.send(server, "PONG" + d.substr(4) + ":");
      if (d.starts_with("DEVICE_INFO:")) linked = true;
      if (linked && d.starts_with(head)) {
        notice_bytes += d.size();
        for (const auto& [n, v] : test::NoticePairs(std::string_view(d).substr(head.size()))) {
          latest[n] = v;
          if (v != 0) ever_on.insert(n);
        }
      }
    };
  }
  // Subscribes to card `n` of the server at `port`, asking again while unanswered.
  bool link(uint16_t port, int n, const std::function<void()>& turn) {
    server = port;
    head = "SD:" + std::to_string(n) + ":";
    auto asked = Clock::now() - std::chrono::seconds(1);
    return test::PumpUntil(
        [&] {
          turn();
          peer.drain();
          if (!linked && Clock::now() - asked > std::chrono::milliseconds(500)) {
            peer.send(server, "LINKDEVICE " + std::to_string(n));
            asked = Clock::now();
          }
          return linked;
        },
        20000);
  }

  Peer peer;
  uint16_t server = 0;
  std::string head;
  bool linked = false;
  uint64_t notice_bytes = 0;
  std::map<int, int> latest;
  std::set<int> ever_on;
};

class ForgedLinks : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!forger.ok()) GTEST_SKIP() << "no raw socket (CAP_NET_RAW)";
  }
  // Turns the loop for `ms`, running `turn` meanwhile.
  static void run_for(int ms, const std::function<void()>& turn) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    test::PumpUntil([&] {
      turn();
      return Clock::now() > end;
    }, ms + 5000);
  }

  ForgedSender forger;
};

TEST_F(ForgedLinks, ALinkdeviceInAnotherServersNameOrInItsOwnBringsNoNotices) {
  // A's emulated card of four boards writes thousands of outputs a second; B has no card.
  Server a("GANTRY=0,0,4,0\nCANBUS_DISABLE=YES\n", kScript), b("CANBUS_DISABLE=YES\n", kScript);
  ASSERT_TRUE(a.serving()) << a.log();
  ASSERT_TRUE(b.serving()) << b.log();
  Watcher watcher("127.0.4.2");
  ASSERT_TRUE(watcher.link(a.port, 0, [] {})) << a.log();
  LoopbackTap tap({a.port, b.port});
  ASSERT_TRUE(tap.ok());

  watcher.notice_bytes = 0;
  ASSERT_TRUE(forger.send("127.0.0.1", b.port, a.port, "LINKDEVICE 0"));
  ASSERT_TRUE(forger.send("127.0.0.1", a.port, a.port, "LINKDEVICE 0"));
  run_for(10000, [&] {
    tap.drain();
    watcher.peer.drain();
  });

  const auto to_b = tap.flow(a.port, b.port), to_itself = tap.flow(a.port, a.port);
  std::printf("in 10 s a LINKDEVICE forged in another server's name brought it %llu bytes "
              "(%llu datagrams), one in the server's own name %llu bytes; the watcher that "
              "asked got %llu bytes of notices\n",
              (unsigned long long)to_b.weight, (unsigned long long)to_b.datagrams,
              (unsigned long long)(to_itself.weight - std::min<uint64_t>(to_itself.weight, 40)),
              (unsigned long long)watcher.notice_bytes);
  EXPECT_LE(to_b.weight, kAnswerAndPings);
  EXPECT_EQ(to_itself.datagrams, 1u) << "more than the forgery itself";
  EXPECT_GT(watcher.notice_bytes, kAnswerAndPings);
  EXPECT_TRUE(a.logged_part("ignored (it claims this server's own address)")) << a.log();
  EXPECT_TRUE(b.logged_part("KOVO MONITOR: ping of card 0 from 127.0.0.1:" +
                            std::to_string(a.port) + " not echoed")) << b.log();
}

TEST_F(ForgedLinks, ALinkdeviceInTheServersOwnNameLeavesItsCanNodeAtRest) {
  CanGateway gateway;
  gateway.announce_on_start = true;
  ASSERT_TRUE(gateway.bind());
  Server s(gateway.settings(600), kScript);
  const auto turn = [&] { s.kovo->lines(); };
  ASSERT_TRUE(gateway.run_until(
      [&] { return s.logged_part("Card connected: IDX = * - CanBusTZ19 - Device = 5012"); }, turn))
      << s.log();
  // Output frames in 5 s.
  const auto output_frames = [&] {
    const size_t from = gateway.frames().size();
    const auto end = Clock::now() + std::chrono::seconds(5);
    gateway.run_until([&] { return Clock::now() > end; }, turn);
    return std::count_if(gateway.frames().begin() + ptrdiff_t(from), gateway.frames().end(),
                         [](const auto& f) { return CanGateway::is_output_frame(f); });
  };
  const auto at_rest = output_frames();
  ASSERT_TRUE(forger.send("127.0.0.1", s.port, s.port, "LINKDEVICE 5012"));
  const auto after = output_frames();
  std::printf("output frames in 5 s: %ld at rest, %ld after a LINKDEVICE in the server's own "
              "name\n", long(at_rest), long(after));
  EXPECT_LE(after, at_rest + 10) << s.log();
}

TEST_F(ForgedLinks, TwoServersWithACardZeroDriveNothingOfEachOtherAfterForgedLinkdevices) {
  Server a("GANTRY=0,0,1,0\nCANBUS_DISABLE=YES\n", kScript),
      d("GANTRY=0,0,1,0\nCANBUS_DISABLE=YES\n", kScript);
  ASSERT_TRUE(a.serving()) << a.log();
  ASSERT_TRUE(d.serving()) << d.log();
  // A's output 20 goes on; D's stays off, as D's own watcher hears.
  auto kovp = test::LinePeer::Connect(a.port);
  ASSERT_TRUE(kovp);
  ASSERT_TRUE(kovp->Send("Qor.Resp:1=1:\r\n"));
  Watcher of_a("127.0.4.3"), of_d("127.0.4.4");
  ASSERT_TRUE(of_a.link(a.port, 0, [] {}));
  ASSERT_TRUE(test::PumpUntil([&] { of_a.peer.drain(); return of_a.latest[20] == 1; }, 10000));
  ASSERT_TRUE(of_d.link(d.port, 0, [] {}));
  LoopbackTap tap({a.port, d.port});
  ASSERT_TRUE(tap.ok());

  // D first takes A's subscription, so that A's answer finds it.
  ASSERT_TRUE(forger.send("127.0.0.1", a.port, d.port, "LINKDEVICE 0"));
  ASSERT_TRUE(forger.send("127.0.0.1", d.port, a.port, "LINKDEVICE 0"));
  run_for(10000, [&] {
    tap.drain();
    of_a.peer.drain();
    of_d.peer.drain();
  });

  const auto a_to_d = tap.flow(a.port, d.port), d_to_a = tap.flow(d.port, a.port);
  std::printf("in 10 s A sent D %llu bytes, D sent A %llu bytes\n",
              (unsigned long long)a_to_d.weight, (unsigned long long)d_to_a.weight);
  EXPECT_LE(a_to_d.weight, kAnswerAndPings);
  EXPECT_LE(d_to_a.weight, kAnswerAndPings);
  EXPECT_EQ(of_d.ever_on.count(20), 0u) << "D applied A's output 20 as a write";
  EXPECT_EQ(of_d.latest[20], 0);
}

TEST_F(ForgedLinks, BlindLendersMakeNoCardAndLeaveTheCardChangeNumber) {
  const struct {
    const char* what;
    const char* settings;
  } servers[] = {
      {"a master", "VDEVICES_ENABLE=YES\nVDEVICES_WAIT=1\n"},
      {"a server without VDEVICES keys", ""},
  };
  for (const auto& row : servers) {
    Peer presence("127.0.4.5");
    std::vector<long long> numbers;  // the card-change number of each presence line
    presence.on_datagram = [&](const std::string& d) {
      if (const size_t hash = d.rfind('#'); d.starts_with("KOVO - ") && hash != std::string::npos)
        numbers.push_back(std::atoll(d.c_str() + hash + 1));
    };
    Server s(std::string(row.settings) + "CANBUS_DISABLE=YES\n", kScript,
             {{"KOVO_PRESENCE_ADDRESS", "127.0.4.5:" + std::to_string(presence.port())}});
    ASSERT_TRUE(s.serving()) << s.log();
    ASSERT_TRUE(test::PumpUntil([&] { presence.drain(); return !numbers.empty(); }, 10000));
    const long long before = numbers.back();

    // From an address where nothing listens, and from a socket that never answers.
    Peer silent("127.0.4.6");
    for (int k = 0; k < 3; ++k) {
      for (const char* text : {"VIRTUALKOVO", "DEVICES:IDX = * - CanBusTZ19 - Device = 12",
                               "DEVICE_INFO:12:19:24:16:0:0:0:0:0:0:0:0:1:"}) {
        ASSERT_TRUE(forger.send("127.0.9.1", 40000, s.port, text));
        silent.send(s.port, text);
      }
      run_for(1000, [&] {
        presence.drain();
        silent.drain();
      });
    }
    const size_t seen = numbers.size();
    ASSERT_TRUE(test::PumpUntil([&] { presence.drain(); return numbers.size() >= seen + 2; }, 10000));
    EXPECT_EQ(numbers.back(), before) << row.what;
    EXPECT_FALSE(s.logged_part("Device = 1012")) << row.what << s.log();
  }
}

TEST_F(ForgedLinks, AnAnswerItsSlaveNeverAskedForMakesNoCardThere) {
  Server master("VDEVICES_ENABLE=YES\nVDEVICES_WAIT=1\nGANTRY=0,0,1,0\nCANBUS_DISABLE=YES\n",
                kScript);
  ASSERT_TRUE(master.serving()) << master.log();
  LoopbackTap tap({master.port});
  ASSERT_TRUE(tap.ok());
  bool listed = false;
  size_t sd_from_slave = 0;
  Server slave("VDEVICES_SLAVE=YES\nVDEVICES_HOST=127.0.0.1\nVDEVICES_PORT=" +
               std::to_string(master.port) + "\nCANBUS_DISABLE=YES\n",
               kScript);
  tap.on_datagram = [&](uint16_t from, uint16_t to, std::string_view text) {
    listed = listed || (from == master.port && to == slave.port && text == "LISTDEVICES");
    sd_from_slave += from == slave.port && to == master.port && text.starts_with("SD:");
  };
  ASSERT_TRUE(slave.serving()) << slave.log();
  // The master has taken the slave's announcement.
  ASSERT_TRUE(test::PumpUntil([&] { tap.drain(); return listed; }, 20000)) << master.log();

  // The master's answer goes to the slave, which never asked for card 0.
  ASSERT_TRUE(forger.send("127.0.0.1", slave.port, master.port, "LINKDEVICE 0"));
  run_for(10000, [&] { tap.drain(); });
  std::printf("in 10 s the master sent its slave %llu bytes\n",
              (unsigned long long)tap.flow(master.port, slave.port).weight);
  EXPECT_FALSE(slave.logged_part("Card connected:")) << slave.log();
  EXPECT_EQ(sd_from_slave, 0u);
}

}  // namespace
}  // namespace kovo
