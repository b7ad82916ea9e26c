// Card notices of the real kovo on loopback, played in small as a hostile peer would:
// many subscribers of the emulated card of four boards (whose scan strobes write
// thousands of outputs a second), and a peer posing as a lender whose virtual card is
// driven with large "SD:" datagrams while many subscribers watch it. Each case checks
// the bound on the bytes sent, that notices are gathered, the counted log line, that a
// KOVP client is still served, and that every subscriber (a real monitor core among
// them) still learns every change it can see.
#include <QHostAddress>
#include <QVariant>
#include <QUdpSocket>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kovo_process.h"
#include "kovp_test_support.h"
#include "monitor_core.h"
#include "notice_gatherer.h"
#include "notice_pairs.h"
#include "temp_folder.h"

namespace kovo {
namespace {

using test::AnswersFreshClient;
using test::free_port;
using test::KovoProcess;
using Clock = std::chrono::steady_clock;

const auto* const kQtApp = ::testing::AddGlobalTestEnvironment(new test::QtApp);

int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
      .count();
}

// A subscriber on a loopback address of its own (the reply budget is one per address):
// answers pings, keeps the latest value of each output of one card (and, when asked,
// every write in order), and counts what it receives.
class Subscriber {
 public:
  Subscriber(uint16_t server, std::string head, int number)
      : server_(server), head_(std::move(head)) {
    socket_.bind(QHostAddress(QString("127.0.1.%1").arg(number + 1)), 0,
                 QAbstractSocket::DontShareAddress);
    socket_.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, QVariant(1 << 20));
  }
  void send(const std::string& text) {
    socket_.writeDatagram(text.data(), qint64(text.size()), QHostAddress::LocalHost, server_);
  }
  void drain() {
    while (socket_.hasPendingDatagrams()) {
      std::string d(size_t(std::max<qint64>(socket_.pendingDatagramSize(), 0)), '\0');
      d.resize(size_t(std::max<qint64>(socket_.readDatagram(d.data(), qint64(d.size())), 0)));
      bytes += d.size();
      ++datagrams;
      largest = std::max(largest, d.size());
      if (d.starts_with("PING")) {
        send("PONG" + d.substr(4) + ":");
      } else if (d.starts_with("DEVICE_INFO:")) {
        linked = true;
      } else if (d.starts_with(head_)) {
        for (const auto& [n, v] : test::NoticePairs(std::string_view(d).substr(head_.size()))) {
          latest[n] = v;
          ++writes;
          if (keep_writes) every_write.emplace_back(n, v);
        }
      }
      if (also) also(d);
    }
  }
  void restart_counts() {
    drain();
    bytes = datagrams = writes = 0;
    largest = 0;
    every_write.clear();
  }
  uint16_t port() const { return socket_.localPort(); }

  bool linked = false;
  bool keep_writes = false;
  size_t bytes = 0, datagrams = 0, writes = 0, largest = 0;
  std::map<int, int> latest;
  std::vector<std::pair<int, int>> every_write;
  std::function<void(const std::string&)> also;

 private:
  QUdpSocket socket_;
  uint16_t server_;
  std::string head_;
};

class CardNotices : public ::testing::Test {
 protected:
  test::TempFolder dir;
  uint16_t kovp_port = free_port(true);
  NoticeGatherer::Limits limits;  // the server's own

  std::string settings(const std::string& more) {
    dir.write("notices.txt", "Var 0001, Name OUT, Link VARDO_OUT, Device 0, Output 20\n");
    return dir.write("kovo.ini", "KOVP_PORT=" + std::to_string(kovp_port) +
                                     "\nLOCAL_IP=NO\nKOVP_IP=127.0.0.1\nKOVPCLIENT0_DISABLE=YES\n"
                                     "KOVPCLIENT1_DISABLE=YES\nFSUIPCDISABLE=YES\n"
                                     "CANBUS_DISABLE=YES\nCONFIG_FILE=notices.txt\n" +
                                     more);
  }
  std::string program() { return test::own_program_folder(dir) + "/kovo"; }

  void drain_all() {
    for (auto& s : subscribers) s->drain();
  }
  // Subscribes every subscriber to card `n`, asking again while the reply budget holds
  // the answer back.
  bool link_all(int n) {
    int64_t asked = 0;
    return test::PumpUntil(
        [&] {
          drain_all();
          const bool again = now_ms() - asked > 1000;
          if (again) asked = now_ms();
          bool all = true;
          for (auto& s : subscribers) {
            if (!s->linked && again) s->send("LINKDEVICE " + std::to_string(n));
            all = all && s->linked;
          }
          return all;
        },
        30000);
  }
  // Waits for a while, reading everything meanwhile.
  void keep_reading(int ms) {
    test::PumpUntil([&] { drain_all(); return false; }, ms);
    drain_all();
  }
  size_t total(size_t Subscriber::*field) const {
    size_t n = 0;
    for (const auto& s : subscribers) n += (*s).*field;
    return n;
  }
  // The most that the notice budget lets out in `seconds`, with room for what was on
  // its way when the count started.
  double budget(double seconds) const {
    return limits.total_burst * 2 + limits.total_rate * seconds * 1.05;
  }
  static bool logged(KovoProcess& kovo, const std::string& prefix) {
    return kovo.wait_for_prefix(prefix, 0, 20000);
  }

  std::vector<std::unique_ptr<Subscriber>> subscribers;
};

TEST_F(CardNotices, SixtyFourSubscribersOfTheEmulatedCardGetGatheredBoundedNoticesAndEveryChange) {
  KovoProcess kovo({settings("GANTRY=0,0,4,0\n")}, {}, program());
  ASSERT_TRUE(test::PumpUntil([&] { return AnswersFreshClient(kovp_port); }, 30000));
  for (int i = 0; i < 64; ++i) subscribers.push_back(std::make_unique<Subscriber>(kovp_port, "SD:0:", i));
  ASSERT_TRUE(link_all(0)) << ::testing::PrintToString(kovo.lines());
  keep_reading(1000);  // an answer to a LINKDEVICE asked twice

  for (auto& s : subscribers) s->restart_counts();
  const auto started = Clock::now();
  auto setter = test::LinePeer::Connect(kovp_port);
  ASSERT_TRUE(setter);
  // Each change of the output reaches every subscriber, among the strobes of the scan.
  for (int k = 1; k <= 6; ++k) {
    const int value = k % 2;
    ASSERT_TRUE(setter->Send("Qor.Resp:1=" + std::to_string(value) + ":\r\n"));
    const bool seen = test::PumpUntil(
        [&] {
          drain_all();
          return std::all_of(subscribers.begin(), subscribers.end(), [&](const auto& s) {
            const auto it = s->latest.find(20);
            return it != s->latest.end() && it->second == value;
          });
        },
        20000);
    ASSERT_TRUE(seen) << "change " << k;
    ASSERT_TRUE(AnswersFreshClient(kovp_port)) << "change " << k;
  }
  keep_reading(1500);
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();

  const size_t bytes = total(&Subscriber::bytes), datagrams = total(&Subscriber::datagrams),
               writes = total(&Subscriber::writes);
  std::printf("64 subscribers: %zu bytes, %zu datagrams, %zu writes in %.2f s\n", bytes, datagrams,
              writes, seconds);
  EXPECT_LE(double(bytes), budget(seconds)) << bytes << " bytes in " << seconds << " s";
  // Many writes a datagram, none larger than the limit; and the strobes still go to each.
  EXPECT_GE(writes, 8 * datagrams) << writes << " writes in " << datagrams << " datagrams";
  for (const auto& s : subscribers) {
    EXPECT_LE(s->largest, limits.datagram_bytes);
    EXPECT_GT(s->writes, 100u);
  }
  EXPECT_TRUE(AnswersFreshClient(kovp_port));
  kovo.signal(SIGTERM);
  EXPECT_TRUE(kovo.wait_for_clean_exit());
}

// A peer that lends card 5 (virtual card 1005) and drives it as its watcher too.
TEST_F(CardNotices, ALendersLargeDatagramsAreSpreadBoundedAndEverySubscriberLearnsTheEnd) {
  QUdpSocket monitor_socket;
  ASSERT_TRUE(monitor_socket.bind(QHostAddress::LocalHost, 0, QAbstractSocket::DontShareAddress));
  monitor_socket.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, QVariant(1 << 20));
  KovoProcess kovo({settings("VDEVICES_ENABLE=YES\n")},
                   {{"KOVO_PRESENCE_ADDRESS", "127.0.0.1:" + std::to_string(monitor_socket.localPort())}},
                   program());
  ASSERT_TRUE(test::PumpUntil([&] { return AnswersFreshClient(kovp_port); }, 30000));

  // The real monitor's core, fed every datagram its socket receives.
  size_t monitor_bytes = 0;
  size_t presence_lines = 0;
  int64_t presence_number = -1;  // the number after "#" in the latest presence line
  monitor::MonitorCore core(
      [&](const monitor::Endpoint& to, const std::string& text) {
        monitor_socket.writeDatagram(text.data(), qint64(text.size()),
                                     QHostAddress(QString::fromStdString(to.ip)), to.port);
      },
      nullptr);
  const auto drain_monitor = [&] {
    while (monitor_socket.hasPendingDatagrams()) {
      std::string d(size_t(std::max<qint64>(monitor_socket.pendingDatagramSize(), 0)), '\0');
      QHostAddress from;
      quint16 port = 0;
      d.resize(size_t(std::max<qint64>(
          monitor_socket.readDatagram(d.data(), qint64(d.size()), &from, &port), 0)));
      monitor_bytes += d.size();
      if (d.starts_with("KOVO - ")) {
        ++presence_lines;
        if (const size_t hash = d.find('#'); hash != std::string::npos)
          presence_number = std::atoll(d.c_str() + hash + 1);
      }
      core.receive(d, {QHostAddress(from.toIPv4Address()).toString().toStdString(), port},
                   now_ms());
    }
  };

  // The lender, as a slave: announces itself, echoes its pings, lists card 5 of type 4
  // (64 outputs) and lends it when asked.
  auto lender = std::make_unique<Subscriber>(kovp_port, "SD:5:", 200);
  bool listed = false, asked = false;
  lender->also = [&](const std::string& d) {
    listed = listed || d == "LISTDEVICES";
    asked = asked || d == "LINKDEVICE 5";
  };
  lender->send("VIRTUALKOVO");
  ASSERT_TRUE(test::PumpUntil([&] { lender->drain(); return listed; }, 10000));
  lender->send("DEVICES:IDX = * - USBBranchbox - Device = 5");
  ASSERT_TRUE(test::PumpUntil([&] { lender->drain(); return asked; }, 10000));
  lender->send("DEVICE_INFO:5:4:64:64:1:0:0:0:0:0:0:0:1:");

  // The monitor lists the server with the virtual card and opens its I/O map. The
  // presence lines that follow the card's making carry a new card-change number: a
  // monitor that listed the server under the old one lists it again (closing the map)
  // some lines later. The map opens once a line sent after the listing carries the
  // number the monitor listed the server under.
  int server_id = -1;
  size_t card_index = 0;
  std::optional<size_t> presence_at_listing;
  ASSERT_TRUE(test::PumpUntil(
      [&] {
        drain_monitor();
        lender->drain();
        for (const auto& s : core.servers())
          for (size_t i = 0; i < s->cards.size(); ++i)
            if (s->cards[i].ends_with("Device = 1005")) {
              if (!presence_at_listing) presence_at_listing = presence_lines;
              server_id = s->id;
              card_index = i;
              return presence_lines > *presence_at_listing && !s->next &&
                     s->instance == presence_number;
            }
        return false;
      },
      30000));
  core.open_card(server_id, card_index);
  ASSERT_TRUE(test::PumpUntil(
      [&] {
        drain_monitor();
        lender->drain();
        return core.card_window() == monitor::CardWindow::IoMap;
      },
      10000));
  std::vector<int> outputs;  // the outputs that the map shows
  for (int cell = 0; cell < monitor::IoMap::kOutputCells; ++cell)
    if (core.io_map().output(cell) == monitor::CellColour::White) outputs.push_back(cell);
  ASSERT_GE(outputs.size(), 8u);

  // 61 watchers, the first of which drives the card: with the lender and the monitor,
  // 63 subscribers.
  for (int i = 0; i < 61; ++i)
    subscribers.push_back(std::make_unique<Subscriber>(kovp_port, "SD:1005:", i));
  const auto pump_all = [&] {
    drain_all();
    drain_monitor();
    lender->drain();
  };
  ASSERT_TRUE(link_all(1005));
  Subscriber& driver = *subscribers.front();
  // Writes over the map's outputs, round after round, each round the opposite value;
  // `end` gets the last value of each output.
  const auto sd = [&](size_t pairs, size_t bytes, int parity, std::map<int, int>& end) {
    std::string text = "SD:1005:";
    for (size_t i = 0; i < pairs && text.size() + 8 < bytes; ++i) {
      const int n = outputs[i % outputs.size()];
      const int v = int((i / outputs.size() + size_t(parity)) % 2);
      text += std::to_string(n) + "," + std::to_string(v) + ";";
      end[n] = v;
    }
    return text;
  };
  const auto everyone_ends_with = [&](const std::map<int, int>& end) {
    return test::PumpUntil(
        [&] {
          pump_all();
          for (const auto& [n, v] : end) {
            if (lender->latest[n] != v) return false;
            const auto shown = core.io_map().output(n);
            if (shown != (v ? monitor::CellColour::Green : monitor::CellColour::White)) return false;
            for (const auto& s : subscribers)
              if (s->latest[n] != v) return false;
          }
          return true;
        },
        30000);
  };

  // Who has not learnt the end, for the failure's message.
  const auto behind = [&](const std::map<int, int>& end) {
    std::string out;
    for (const auto& [n, v] : end) {
      if (lender->latest[n] != v) out += " lender:" + std::to_string(n);
      if (core.io_map().output(n) != (v ? monitor::CellColour::Green : monitor::CellColour::White))
        out += " monitor:" + std::to_string(n);
      for (size_t i = 0; i < subscribers.size(); ++i)
        if (subscribers[i]->latest[n] != v) out += " " + std::to_string(i) + ":" + std::to_string(n);
    }
    return out.substr(0, 1000);
  };

  // A datagram of 100 writes: the lender gets every one of them, in order.
  lender->keep_writes = true;
  lender->restart_counts();
  std::map<int, int> end;
  const std::string small = sd(100, 65000, 1, end);
  driver.send(small);
  ASSERT_TRUE(everyone_ends_with(end)) << "behind:" << behind(end);
  keep_reading(200);
  lender->drain();
  std::vector<std::pair<int, int>> expected;
  for (const auto& p : test::NoticePairs(std::string_view(small).substr(8))) expected.push_back(p);
  EXPECT_EQ(lender->every_write, expected);
  EXPECT_LT(lender->datagrams, 100u);

  // Two datagrams of 61 kB, over 11,000 writes each: spread over passes, KOVP is
  // served meanwhile, the bytes out stay within the budget, and everyone learns the end.
  for (auto& s : subscribers) s->restart_counts();
  lender->restart_counts();
  monitor_bytes = 0;
  const auto started = Clock::now();
  for (int k = 0; k < 2; ++k) {
    end.clear();
    const std::string big = sd(100000, 61000, k, end);
    ASSERT_GT(big.size(), 60000u);
    driver.send(big);
    ASSERT_TRUE(AnswersFreshClient(kovp_port)) << "datagram " << k;
    // One after the other: what the server's socket cannot hold meanwhile, the kernel
    // drops.
    ASSERT_TRUE(everyone_ends_with(end)) << "datagram " << k << ", behind:" << behind(end);
  }
  keep_reading(1000);
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  const size_t bytes = total(&Subscriber::bytes) + lender->bytes + monitor_bytes;
  std::printf("63 subscribers: %zu bytes in %.2f s\n", bytes, seconds);
  EXPECT_LE(double(bytes), budget(seconds)) << bytes << " bytes in " << seconds << " s";
  EXPECT_LE(lender->largest, limits.datagram_bytes);
  EXPECT_TRUE(logged(kovo, "KOVO MONITOR: notices over their budget: "));
  EXPECT_TRUE(AnswersFreshClient(kovp_port));
  kovo.signal(SIGTERM);
  EXPECT_TRUE(kovo.wait_for_clean_exit());
}

}  // namespace
}  // namespace kovo
