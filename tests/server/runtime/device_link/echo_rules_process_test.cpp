// What the echoes between a master and its slave may prove, against real kovo processes
// on loopback with datagrams forged in their names (a raw socket, as a blind forger sends
// them): a slave echoes its master only for its announcement and the cards it lends it,
// an echo proves only the subscription its ping was sent for, the answers kept for the
// pair are not spent by forgeries in either's name, and forged watchers of a card do not
// keep a real one out. A tap on loopback counts what the servers send each other; played
// CAN gateways show what reaches the nodes.
#include <QCoreApplication>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "can_gateway.h"
#include "forged_sender.h"
#include "kovp_test_support.h"
#include "loopback_tap.h"
#include "loopback_udp_peer.h"
#include "server_fixture.h"

namespace kovo {
namespace {

using test::CanGateway;
using test::ForgedSender;
using test::LoopbackTap;
using test::Peer;
using test::Server;
using Clock = std::chrono::steady_clock;

const auto* const kQtApp = ::testing::AddGlobalTestEnvironment(new test::QtApp);

using test::kAnswerAndPings;

// Output 3 of a TZ19 node is bit 3 of data byte 0 of its output frame.
bool LampOn(const CanGateway::Frame& f) {
  return CanGateway::is_output_frame(f) && (f[28] & 0x08) != 0;
}
bool LampOff(const CanGateway::Frame& f) {
  return CanGateway::is_output_frame(f) && (f[28] & 0x08) == 0;
}

class EchoRules : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!forger.ok()) GTEST_SKIP() << "no raw socket (CAP_NET_RAW)";
  }
  // Turns the loop until `done` or for `limit_ms`, reading the gateways and running `turn`.
  bool run_until(const std::function<bool()>& done, int limit_ms = 30000,
                 const std::function<void()>& turn = [] {}) {
    return test::PumpUntil(
        [&] {
          for (CanGateway* g : gateways) g->read();
          turn();
          return done();
        },
        limit_ms);
  }
  void run_for(int ms, const std::function<void()>& turn = [] {}) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    run_until([&] { return Clock::now() > end; }, ms + 5000, turn);
  }
  CanGateway& gateway() {
    auto g = std::make_unique<CanGateway>();
    g->announce_on_start = true;
    EXPECT_TRUE(g->bind());
    gateways.push_back(g.get());
    owned.push_back(std::move(g));
    return *owned.back();
  }
  // The slave lends the node of `of_slave` to the master, which takes it as card 6012
  // (IDX 3, its lamp variable 2); `master_more` adds to the master's settings and
  // `script` to its script.
  void lend(CanGateway& of_slave, const std::string& master_more = "CANBUS_DISABLE=YES\n",
            const std::string& script = "") {
    master = std::make_unique<Server>(
        "VDEVICES_ENABLE=YES\nVDEVICES_WAIT=12000\nGANTRY=3,19,1,6012\n" + master_more,
        "Var 0002, Name LAMP, Link VARDO_OUT, Device 3, Output 3\n" + script);
    slave = std::make_unique<Server>(test::SlaveKeys(master->port) + of_slave.settings(600),
                                     "", test::Env{}, slave_port);
    ASSERT_TRUE(run_until([&] {
      return master->logged_part("Card connected: IDX = 3 - TZ19 - Device = 6012");
    })) << master->log() << slave->log();
    ASSERT_TRUE(master->serving()) << master->log();
  }
  // Sets a variable of the master through KOVP.
  void set(int var, int value) {
    if (!kovp) kovp = test::LinePeer::Connect(master->port);
    ASSERT_TRUE(kovp);
    kovp->Send("Qor.Resp:" + std::to_string(var) + "=" + std::to_string(value) + ":\r\n");
  }
  // Whether a frame that `match` takes reaches `g` within `ms`.
  bool reaches(CanGateway& g, const std::function<bool(const CanGateway::Frame&)>& match,
               int ms, const std::function<void()>& turn = [] {}) {
    const size_t from = g.frames().size();
    return run_until(
        [&] {
          for (size_t i = from; i < g.frames().size(); ++i)
            if (match(g.frames()[i])) return true;
          return false;
        },
        ms, turn);
  }

  ForgedSender forger;
  std::vector<std::unique_ptr<CanGateway>> owned;
  std::vector<CanGateway*> gateways;
  uint16_t slave_port = test::free_port(true);
  std::unique_ptr<Server> master, slave;
  std::unique_ptr<test::LinePeer> kovp;
};

TEST_F(EchoRules, ASlaveEchoesItsMasterOnlyForItsAnnouncementAndTheCardsItLends) {
  // Both have an emulated card 0, which writes thousands of outputs a second and is
  // never lent.
  Server m("VDEVICES_ENABLE=YES\nVDEVICES_WAIT=1\nGANTRY=0,0,1,0\nCANBUS_DISABLE=YES\n");
  Server s(test::SlaveKeys(m.port) + "GANTRY=0,0,1,0\nCANBUS_DISABLE=YES\n");
  LoopbackTap tap({m.port, s.port});
  ASSERT_TRUE(tap.ok());
  bool listed = false;
  tap.on_datagram = [&](uint16_t from, uint16_t to, std::string_view text) {
    listed = listed || (from == m.port && to == s.port && text == "LISTDEVICES");
  };
  ASSERT_TRUE(run_until([&] { tap.drain(); return listed; })) << m.log() << s.log();

  ASSERT_TRUE(forger.send("127.0.0.1", m.port, s.port, "LINKDEVICE 0"));
  ASSERT_TRUE(forger.send("127.0.0.1", s.port, m.port, "LINKDEVICE 0"));
  tap.restart();
  run_for(10000, [&] { tap.drain(); });
  const auto m_to_s = tap.flow(m.port, s.port);
  std::printf("in 10 s after two forged LINKDEVICE 0 the master sent its slave %llu bytes\n",
              (unsigned long long)m_to_s.weight);
  EXPECT_LE(m_to_s.weight, kAnswerAndPings) << m.log() << s.log();
}

TEST_F(EchoRules, AnEchoForALentCardProvesNoWatcherOfTheMastersOwnCardOfThatNumber) {
  // The master has a node 5012 of its own, whose lamp its variable 1 sets; the slave lends
  // its own node 5012, which becomes 6012 there.
  CanGateway& of_master = gateway();
  CanGateway& of_slave = gateway();
  lend(of_slave, of_master.settings(600) + "GANTRY=4,19,1,5012\n",
       "Var 0001, Name OWN, Link VARDO_OUT, Device 4, Output 3\n");
  if (HasFatalFailure()) return;
  ASSERT_TRUE(run_until([&] {
    return master->logged_part("Card connected: IDX = 4 - CanBusTZ19 - Device = 5012");
  })) << master->log();

  // The lent card's lamp reaches the slave's node.
  set(2, 1);
  ASSERT_TRUE(reaches(of_slave, LampOn, 10000)) << master->log() << slave->log();
  set(2, 0);
  ASSERT_TRUE(reaches(of_slave, LampOff, 10000)) << master->log() << slave->log();

  // A watcher of the master's own card in the slave's name; a few ping rounds pass.
  ASSERT_TRUE(forger.send("127.0.0.1", slave->port, master->port, "LINKDEVICE 5012"));
  run_for(3000);
  set(1, 1);
  ASSERT_TRUE(reaches(of_master, LampOn, 10000)) << master->log();
  EXPECT_FALSE(reaches(of_slave, LampOn, 3000))
      << "the slave applied the master's own card as writes" << slave->log();
}

TEST_F(EchoRules, ForgedQuestionsInEitherNameLeaveThePairItsAnswers) {
  CanGateway& of_slave = gateway();
  lend(of_slave);
  if (HasFatalFailure()) return;
  const size_t mark = master->kovo->lines().size();

  // LISTDEVICES in the master's name to the slave, 2000 a second, and in the slave's name
  // to the master, 500 a second, evenly paced (30 s at most); meanwhile the master's lamp
  // toggles about once a second, each time waiting for the node to show it.
  constexpr int kToggles = 12;
  const auto started = Clock::now();
  uint64_t sent = 0;
  const auto flood = [&] {
    const double t = std::chrono::duration<double>(Clock::now() - started).count();
    const auto due = uint64_t(std::min(t, 30.0) * 2500);
    for (; sent < due; ++sent) {
      if (sent % 5 == 4)
        forger.send("127.0.0.1", slave->port, master->port, "LISTDEVICES");
      else
        forger.send("127.0.0.1", master->port, slave->port, "LISTDEVICES");
    }
  };
  int toggles = 0, arrived = 0;
  for (int k = 0; k < kToggles; ++k) {
    const auto next = Clock::now() + std::chrono::seconds(1);
    const bool on = k % 2 == 0;
    set(2, on ? 1 : 0);
    ++toggles;
    arrived += reaches(of_slave, on ? LampOn : LampOff, 5000, flood);
    run_until([&] { return Clock::now() >= next; }, 2000, flood);
  }
  const auto seconds = std::chrono::duration<double>(Clock::now() - started).count();
  std::printf("%llu forged LISTDEVICES in %.0f s: the lamp arrived %d of %d times\n",
              (unsigned long long)sent, seconds, arrived, toggles);
  EXPECT_EQ(arrived, toggles) << master->log() << slave->log();
  EXPECT_FALSE(master->logged_part("Card disconnected: IDX = 3 - TZ19 - Device = 6012", mark))
      << master->log();
}

TEST_F(EchoRules, ARealWatcherFindsAPlaceBesideForgedWatchersOfACard) {
  CanGateway& g = gateway();
  Server s(g.settings(600));
  ASSERT_TRUE(run_until([&] {
    return s.logged_part("Card connected: IDX = * - CanBusTZ19 - Device = 5012");
  })) << s.log();

  // 80 forged watchers ask for the node, 160 LINKDEVICE a second in all; the real one asks,
  // waits for the answer, echoes its ping and leaves again, 20 times.
  constexpr int kForgers = 80;
  const auto started = Clock::now();
  uint64_t sent = 0;
  const auto flood = [&] {
    const double t = std::chrono::duration<double>(Clock::now() - started).count();
    for (const auto due = uint64_t(std::min(t, 150.0) * 160); sent < due; ++sent)
      forger.send(test::ForgedHost(9, int(sent % kForgers)), 40000, s.port, "LINKDEVICE 5012");
  };
  run_for(5000, flood);  // every place is taken
  Peer watcher("127.0.4.7");
  bool answered = false;
  watcher.on_datagram = [&](const std::string& d) {
    if (d.starts_with("DEVICE_INFO:5012:")) answered = true;
    if (d.starts_with("PING")) watcher.send(s.port, "PONG" + d.substr(4) + ":");
  };
  int asked = 0, got = 0;
  for (; asked < 20; ++asked) {
    answered = false;
    watcher.send(s.port, "LINKDEVICE 5012");
    got += run_until([&] { watcher.drain(); return answered; }, 5000, flood);
    run_for(100, [&] { flood(); watcher.drain(); });
    watcher.send(s.port, "STOPDEVICE 5012:");
  }
  std::printf("beside %d forged watchers the real one was answered %d of %d times\n", kForgers,
              got, asked);
  EXPECT_EQ(got, asked) << s.log();
}

}  // namespace
}  // namespace kovo
