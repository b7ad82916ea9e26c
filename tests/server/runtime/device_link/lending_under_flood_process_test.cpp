// Two real kovo processes on loopback, a master and its slave whose CAN node comes from a
// gateway played by the test, while addresses that both servers have heard for a while
// flood them with pings: the slave lends its node to the master through reloads of
// either, the card there before the master's script loads, and a monitor heard before the
// flood gets its INFO answers.
//
// The flood asks each server for twice what its reply budget allows in total, each
// address for more than its own share; faster floods are held the same way, by the
// addresses' own shares. A server that cannot read as fast as the flood comes leaves the
// excess to the kernel, which drops it, a monitor's request among it; so the monitor asks
// again for an answer it did not get, as a user would, and the master waits long enough
// for a handshake that lost a datagram to be tried again.
#include <QHostAddress>
#include <QUdpSocket>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "can_gateway.h"
#include "device_link_budget.h"
#include "kovo_process.h"
#include "kovp_test_support.h"
#include "lending_pair.h"
#include "loopback_udp_peer.h"
#include "server_fixture.h"
#include "temp_folder.h"

namespace kovo {
namespace {

using test::CanGateway;
using test::free_port;
using test::KovoProcess;
using test::Peer;
using Clock = std::chrono::steady_clock;

const auto* const kQtApp = ::testing::AddGlobalTestEnvironment(new test::QtApp);

// Pings from several loopback addresses to each of the servers, evenly paced on a thread
// of their own; what comes back is counted. Ends when stopped, or at its bounds.
class PingFlood {
 public:
  static constexpr int kAddresses = 16;
  // All servers together: 125 a second from each address to each of two servers, whose
  // echoes (65 bytes with the headers) are just over an address's 8 KiB a second.
  static constexpr int kPerSecond = 4000;
  static constexpr int kLimitSeconds = 150;

  PingFlood() {
    for (int i = 1; i <= kAddresses; ++i)
      peers_.push_back(std::make_unique<Peer>("127.0.6." + std::to_string(i)));
  }
  ~PingFlood() { stop(); }

  bool bound() const {
    return std::all_of(peers_.begin(), peers_.end(), [](const auto& p) { return p->bound(); });
  }
  // Each address is heard once by each server.
  void introduce(const std::vector<uint16_t>& ports) {
    for (const auto& p : peers_)
      for (uint16_t port : ports) p->send(port, "PING1");
  }
  void start(const std::vector<uint16_t>& ports) {
    thread_ = std::thread([this, ports] { run(ports); });
  }
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  uint64_t sent() const { return sent_; }
  uint64_t answers() const { return answers_; }

 private:
  void run(const std::vector<uint16_t>& ports) {
    // The longest ping that is answered.
    const std::string ping = "PING" + std::string(32, '7');
    const auto started = Clock::now();
    const uint64_t limit = uint64_t(kPerSecond) * kLimitSeconds;
    uint64_t sent = 0;
    while (!stop_ && sent < limit) {
      const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
      if (seconds > kLimitSeconds) break;
      const auto due = uint64_t(seconds * kPerSecond);
      for (; sent < due; ++sent)
        peers_[sent / ports.size() % peers_.size()]->send(ports[sent % ports.size()], ping);
      sent_ = sent;
      uint64_t heard = 0;
      for (const auto& p : peers_) {
        p->drain();
        heard += p->datagrams;
      }
      answers_ = heard;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  std::vector<std::unique_ptr<Peer>> peers_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> sent_{0}, answers_{0};
};

class LendingUnderFlood : public ::testing::Test {
 protected:
  void SetUp() override {
    gateway.announce_on_start = true;
    ASSERT_TRUE(gateway.bind());
    ASSERT_TRUE(monitor.bind(QHostAddress("127.0.7.1"), 0, QAbstractSocket::DontShareAddress));
    ASSERT_TRUE(flood.bound());
  }
  void TearDown() override {
    flood.stop();
    master.reset();
    slave.reset();
  }

  // Turns the event loop until `done` (the limit only ends a hung test); the gateway
  // answers start frames, the monitor asks, and the servers' logs are read.
  bool run_until(const std::function<bool()>& done, int limit_ms = 90000) {
    return gateway.run_until(done, [&] {
      monitor_turn();
      if (master) master->kovo->lines();
      if (slave) slave->kovo->lines();
    }, limit_ms);
  }
  // While `asking`, the monitor asks the master for INFO once a second; a question not
  // answered within a second is asked again, up to kAttempts times.
  void monitor_turn() {
    while (monitor.hasPendingDatagrams()) {
      std::string d(size_t(std::max<qint64>(monitor.pendingDatagramSize(), 0)), '\0');
      d.resize(size_t(std::max<qint64>(monitor.readDatagram(d.data(), qint64(d.size())), 0)));
      if (d.starts_with("INFOC:") && attempts > 0) {
        ++questions_answered;
        attempts = 0;
      }
    }
    if (Clock::now() < next_ask) return;
    if (attempts == kAttempts) attempts = 0;  // given up
    if (attempts == 0) {
      if (!asking) return;
      ++questions;
    }
    ++attempts;
    ++asked;
    monitor.writeDatagram("INFO", 4, QHostAddress::LocalHost, master_port);
    next_ask = Clock::now() + std::chrono::seconds(1);
  }
  bool logged(KovoProcess& k, const std::string& line, size_t from = 0) {
    return run_until([&] { return k.index_of(line, from) != KovoProcess::npos; });
  }
  // The log from line `from` on, without the lines that count the flood.
  std::string log_of(KovoProcess& k, size_t from = 0) {
    std::string out;
    const auto& lines = k.lines();
    for (size_t i = from; i < lines.size(); ++i)
      if (lines[i].find(" held back (") == std::string::npos) out += "\n  " + lines[i];
    return out;
  }
  bool wait_ms(int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    return run_until([&] { return Clock::now() >= end; }, ms + 10000);
  }

  // The master reloads: the lent card must be there again before its script loads.
  void master_reloads() {
    const size_t from = master->kovo->lines().size();
    const size_t slave_from = slave->kovo->lines().size();
    master->kovo->signal(SIGHUP);
    ASSERT_TRUE(logged(*master->kovo, "*RELOADING KOVO*", from)) << log_of(*master->kovo, from);
    const size_t reload = master->kovo->index_of("*RELOADING KOVO*", from);
    ASSERT_TRUE(logged(*master->kovo, "Loading KOVO Script :", reload))
        << log_of(*master->kovo, from);
    const size_t card = master->kovo->index_of(kCardConnected, reload);
    const size_t script = master->kovo->index_of("Loading KOVO Script :", reload);
    EXPECT_LT(card, script) << "the card was lent after the script was loaded:"
                            << log_of(*master->kovo, from) << "\nthe slave:"
                            << log_of(*slave->kovo, slave_from);
    ++reloads;
    cards_in_time += card < script;
  }
  // The slave reloads: the card goes from the master and comes back.
  void slave_reloads() {
    const size_t from = master->kovo->lines().size();
    const size_t slave_from = slave->kovo->lines().size();
    slave->kovo->signal(SIGHUP);
    ASSERT_TRUE(logged(*master->kovo, kCardDisconnected, from))
        << log_of(*master->kovo, from) << "\nthe slave:" << log_of(*slave->kovo, slave_from);
    const size_t gone = master->kovo->index_of(kCardDisconnected, from);
    ASSERT_TRUE(logged(*master->kovo, kCardConnected, gone))
        << log_of(*master->kovo, from) << "\nthe slave:" << log_of(*slave->kovo, slave_from);
  }

  static constexpr const char* kCardConnected = "Card connected: IDX = 3 - TZ19 - Device = 6012";
  static constexpr const char* kCardDisconnected =
      "Card disconnected: IDX = 3 - TZ19 - Device = 6012";
  CanGateway gateway;
  QUdpSocket monitor;
  PingFlood flood;
  uint16_t master_port = free_port(true);
  uint16_t slave_port = free_port(true);
  std::unique_ptr<test::Server> master, slave;
  static constexpr int kAttempts = 4;
  bool asking = false;
  Clock::time_point next_ask;
  int questions = 0, questions_answered = 0, attempts = 0, asked = 0;
  int reloads = 0, cards_in_time = 0;
};

TEST_F(LendingUnderFlood, ACardIsLentThroughReloadsOfEitherAndAKnownMonitorIsAnswered) {
  slave = std::make_unique<test::Server>(test::SlaveKeys(master_port) + gateway.settings(600),
                                         "", test::Env{}, slave_port);
  ASSERT_TRUE(slave->kovo->started());
  // The master waits for lent cards before it loads its script, which uses the node.
  master = std::make_unique<test::Server>(
      "CANBUS_DISABLE=YES\nVDEVICES_ENABLE=YES\nVDEVICES_WAIT=12000\nGANTRY=3,19,1,6012\n",
      test::kMasterScript, test::Env{}, master_port);
  ASSERT_TRUE(master->kovo->started());
  ASSERT_TRUE(logged(*master->kovo, kCardConnected))
      << log_of(*master->kovo) << "\nthe slave:" << log_of(*slave->kovo);

  // The flooding addresses and the monitor are heard, and known once a while has passed.
  flood.introduce({master_port, slave_port});
  asking = true;
  ASSERT_TRUE(run_until([&] { return questions_answered == 1; })) << log_of(*master->kovo);
  asking = false;
  ASSERT_TRUE(wait_ms(int(ReplyBudget::Limits{}.known_after_ms) + 500));

  questions = questions_answered = asked = 0;
  asking = true;
  const auto started = Clock::now();
  flood.start({master_port, slave_port});
  master_reloads();
  slave_reloads();
  master_reloads();
  asking = false;
  // The last question's answer.
  ASSERT_TRUE(run_until([&] { return attempts == 0; }));
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  flood.stop();

  std::printf("%d pings a second from %d known addresses to the two servers (%.0f a second "
              "sent, %.0f echoes a second came back): the card was there before the script "
              "in %d of %d reloads of the master; the monitor's INFO was answered for %d of %d "
              "questions (%d requests)\n",
              PingFlood::kPerSecond, PingFlood::kAddresses, double(flood.sent()) / seconds,
              double(flood.answers()) / seconds, cards_in_time, reloads, questions_answered,
              questions, asked);
  EXPECT_EQ(questions_answered, questions);
}

}  // namespace
}  // namespace kovo
