// The real kovo under floods on its UDP ports, played in small on loopback: requests and
// junk on the device link, junk on the CAN port from an address that is not the gateway.
// Each case checks that a KOVP client is still answered during the flood, the bound on
// what the server answers, and the held-back log line with its count. Also: commands
// say who sent them, and the emulated card is in the card list.
#include <QHostAddress>
#include <QUdpSocket>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "kovo_process.h"
#include "kovp_test_support.h"
#include "temp_folder.h"

namespace kovo {
namespace {

using test::AnswersFreshClient;
using test::free_port;
using test::KovoProcess;

const auto* const kQtApp = ::testing::AddGlobalTestEnvironment(new test::QtApp);

// A UDP socket on a loopback address that keeps what it hears.
class Datagrams {
 public:
  explicit Datagrams(const char* address = "127.0.0.1") {
    socket_.bind(QHostAddress(address), 0, QAbstractSocket::DontShareAddress);
  }
  uint16_t port() const { return socket_.localPort(); }
  void send(uint16_t to, const std::string& text) {
    socket_.writeDatagram(text.data(), qint64(text.size()), QHostAddress::LocalHost, to);
  }
  const std::vector<std::string>& heard() {
    while (socket_.hasPendingDatagrams()) {
      std::string d(size_t(std::max<qint64>(socket_.pendingDatagramSize(), 0)), '\0');
      d.resize(size_t(std::max<qint64>(socket_.readDatagram(d.data(), qint64(d.size())), 0)));
      heard_.push_back(d);
    }
    return heard_;
  }
  size_t count(const std::string& text) {
    heard();
    return size_t(std::count(heard_.begin(), heard_.end(), text));
  }

 private:
  QUdpSocket socket_;
  std::vector<std::string> heard_;
};

class UdpFlood : public ::testing::Test {
 protected:
  test::TempFolder dir;
  uint16_t kovp_port = free_port(true);

  std::string settings(const std::string& more) {
    return dir.write("kovo.ini", "KOVP_PORT=" + std::to_string(kovp_port) +
                                     "\nLOCAL_IP=NO\nKOVP_IP=127.0.0.1\nKOVPCLIENT0_DISABLE=YES\n"
                                     "KOVPCLIENT1_DISABLE=YES\nFSUIPCDISABLE=YES\n"
                                     "CONFIG_FILE=none.vxs\n" +
                                     more);
  }
  // Sends `total` datagrams in bursts; after each burst a fresh KOVP client must be
  // answered while the rest of the flood is still to come.
  void flood(const std::function<void(size_t)>& send_one, size_t total) {
    constexpr size_t kBurst = 250;
    for (size_t i = 0; i < total; ++i) {
      send_one(i);
      if (i % kBurst == kBurst - 1) {
        ASSERT_TRUE(AnswersFreshClient(kovp_port)) << "after " << i;
      }
    }
  }
  // Events that one kind of log line stands for: each line itself plus the similar lines
  // it says were not shown. Waits until they reach `at_least`.
  size_t counted(KovoProcess& kovo, const std::string& prefix, size_t at_least) {
    size_t n = 0;
    test::PumpUntil(
        [&] {
          n = 0;
          for (const auto& l : kovo.lines()) {
            if (l.rfind(prefix, 0) != 0) continue;
            ++n;
            const size_t at = l.find(" [");
            if (at != std::string::npos) n += size_t(std::atol(l.c_str() + at + 2));
          }
          return n >= at_least;
        },
        20000);
    return n;
  }
  static size_t lines_with(KovoProcess& kovo, const std::string& prefix) {
    size_t n = 0;
    for (const auto& l : kovo.lines()) n += l.rfind(prefix, 0) == 0;
    return n;
  }
};

TEST_F(UdpFlood, DeviceLinkRequestsAndJunkAreBoundedCountedAndKovpIsServed) {
  KovoProcess kovo({settings("MONITOR_TIME=1\nGANTRY=0,0,1,0\nCANBUS_DISABLE=YES\n")});
  ASSERT_TRUE(test::PumpUntil([&] { return AnswersFreshClient(kovp_port); }, 20000));

  Datagrams asker, junk;
  constexpr size_t kAsks = 2000, kJunk = 2000;
  const auto started = std::chrono::steady_clock::now();
  flood([&](size_t i) { asker.send(kovp_port, i % 2 ? "INFO" : "LISTDEVICES"); }, kAsks);
  flood([&](size_t i) { junk.send(kovp_port, i % 2 ? "xxxx" : "SD:5:1,1;"); }, kJunk);
  // A watcher from another address is answered in full. The flood's tail may still fill
  // the server's receive queue, where a loaded kernel drops the question: it asks again
  // (a few times at most) from a fresh port.
  bool answered_in_full = false;
  for (int attempt = 0; attempt < 3 && !answered_in_full; ++attempt) {
    Datagrams watcher("127.0.0.2");
    watcher.send(kovp_port, "INFO");
    answered_in_full = test::PumpUntil([&] { return watcher.heard().size() == 12; }, 5000);
  }
  EXPECT_TRUE(answered_in_full);

  const std::string asker_from = "127.0.0.1:" + std::to_string(asker.port());
  const size_t held = counted(kovo, "KOVO MONITOR: answer to ", 1);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const size_t answers = asker.count("CDEVICES:Ver 9.0 B4") + asker.count("INFO1:Ver 9.0 B4");
  // A few at once, then about one a second; never more than was asked.
  EXPECT_GE(answers, 10u);
  EXPECT_LE(double(answers), 10 + 2 + seconds);
  EXPECT_LE(answers + held, kAsks);
  EXPECT_GE(lines_with(kovo, "KOVO MONITOR: answer to "), 1u);
  EXPECT_LE(double(lines_with(kovo, "KOVO MONITOR: answer to ")), 2 + seconds);

  // Junk, and commands for a card the sender does not watch, get nothing back and are
  // counted.
  const std::string junk_prefix =
      "KOVO MONITOR: datagram from 127.0.0.1:" + std::to_string(junk.port()) + " ignored";
  EXPECT_GE(counted(kovo, junk_prefix, kJunk), 1u);
  EXPECT_THAT(junk.heard(), ::testing::IsEmpty());
  EXPECT_LE(double(lines_with(kovo, junk_prefix)), 2 + seconds);

  kovo.signal(SIGTERM);
  EXPECT_TRUE(kovo.wait_for_clean_exit());
}

TEST_F(UdpFlood, JunkOnTheCanPortFromAnotherAddressIsCountedAndKovpIsServed) {
  const uint16_t can_port = free_port(false);
  // The gateway is 127.0.0.2; the junk comes from 127.0.0.1.
  KovoProcess kovo({settings("MONITOR_DISABLE=YES\nCANBUS_HOST=127.0.0.2\nCANBUS_PORT=" +
                             std::to_string(free_port(false)) +
                             "\nCANBUS_RPORT=" + std::to_string(can_port) + "\nCANBUS_NET=10\n")});
  ASSERT_TRUE(test::PumpUntil([&] { return AnswersFreshClient(kovp_port); }, 20000));
  ASSERT_TRUE(kovo.wait_for_line("CANBus: Enabled"));

  Datagrams junk;
  constexpr size_t kJunk = 3000;
  flood([&](size_t i) { junk.send(can_port, std::string(1, char(i))); }, kJunk);
  const std::string prefix = "CANBus: datagram from 127.0.0.1 ignored (not the gateway)";
  EXPECT_GE(counted(kovo, prefix, kJunk), 1u);
  EXPECT_LE(counted(kovo, prefix, 0), kJunk);
  kovo.signal(SIGTERM);
  EXPECT_TRUE(kovo.wait_for_clean_exit());
}

TEST_F(UdpFlood, CommandsSayWhoSentThemBeforeTheyAct) {
  KovoProcess kovo({settings("CANBUS_DISABLE=YES\nVARDO_DISABLE=YES\n")});
  ASSERT_TRUE(test::PumpUntil([&] { return AnswersFreshClient(kovp_port); }, 20000));
  Datagrams peer;
  const std::string from = " from 127.0.0.1:" + std::to_string(peer.port());
  peer.send(kovp_port, "RELOAD");
  ASSERT_TRUE(kovo.wait_for_line("*RELOADING KOVO*"));
  const size_t reload = kovo.index_of("*RELOADING KOVO*");
  const size_t asked = kovo.index_of("KOVO MONITOR: RELOAD" + from);
  ASSERT_NE(asked, KovoProcess::npos);
  EXPECT_LT(asked, reload);
  ASSERT_TRUE(test::PumpUntil([&] { return AnswersFreshClient(kovp_port); }, 20000));
  peer.send(kovp_port, "QUIT");
  EXPECT_TRUE(kovo.wait_for_clean_exit());
  EXPECT_NE(kovo.index_of("KOVO MONITOR: QUIT" + from), KovoProcess::npos);
}

TEST_F(UdpFlood, TheEmulatedCardIsInTheCardList) {
  KovoProcess kovo({settings("GANTRY=0,0,1,0\nCANBUS_DISABLE=YES\n")});
  EXPECT_TRUE(kovo.wait_for_line("Card connected: IDX = 0 - Gantry Shadow - Device = $000"));
  EXPECT_TRUE(kovo.wait_for_line("Cards: 1 connected (Running)"));
  kovo.signal(SIGTERM);
  EXPECT_TRUE(kovo.wait_for_clean_exit());
}

}  // namespace
}  // namespace kovo
