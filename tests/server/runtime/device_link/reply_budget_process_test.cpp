// The real kovo as a reflector, played in small on loopback: requests from many
// forged-looking addresses (sockets of the test on 127.x.y.z, all of them loopback),
// each asking no faster than its own share allows, so that only the total can hold them.
// A lending peer has made 256 virtual cards first, so that a card list is big. Each phase
// checks the bytes answered against the total budget, the held-back log line once a
// second with its count, and that a monitor heard before keeps being answered in full.
#include <unistd.h>

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "device_link_budget.h"
#include "kovo_process.h"
#include "kovp_test_support.h"
#include "loopback_udp_peer.h"
#include "repeated_line_limiter.h"
#include "temp_folder.h"

namespace kovo {
namespace {

using test::Peer;
using test::free_port;
using test::KovoProcess;
using Clock = std::chrono::steady_clock;

const auto* const kQtApp = ::testing::AddGlobalTestEnvironment(new test::QtApp);

constexpr int kCards = 256;

// What a monitor made of the answers it heard.
struct MonitorHeard {
  int info_lines = 0, list_lines = 0, card_info = 0, card_outputs = 0;
  uint64_t weight = 0;  // answers only: pings are no answers
};

class ReplyBudgetRun : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string ini = dir.write(
        "kovo.ini", "KOVP_PORT=" + std::to_string(port) +
                        "\nLOCAL_IP=NO\nKOVP_IP=127.0.0.1\nKOVPCLIENT0_DISABLE=YES\n"
                        "KOVPCLIENT1_DISABLE=YES\nFSUIPCDISABLE=YES\nCONFIG_FILE=none.vxs\n"
                        "CANBUS_DISABLE=YES\nVDEVICES_ENABLE=YES\n");
    kovo = std::make_unique<KovoProcess>(std::vector<std::string>{ini});
    // Cards made before the start is through would go with its card lists.
    ASSERT_TRUE(kovo->wait_for_line("CANBus: Disabled"));
    // The lender answers every ping, so its cards stay.
    lender.on_datagram = [this](const std::string& d) {
      if (d.rfind("PING", 0) == 0) lender.send(port, "PONG" + d.substr(4) + ":");
      if (d == "LISTDEVICES") lender_asked = true;
      if (d.rfind("LINKDEVICE ", 0) == 0) linked.insert(d.substr(11));
    };
    monitor.on_datagram = [this](const std::string& d) {
      if (d.rfind("PING", 0) == 0) return;
      heard.weight += ReplyBudget::Weight(d.size());
      if (d.rfind("INFO", 0) == 0) ++heard.info_lines;
      if (d.rfind("CDEVICES:", 0) == 0 || d.rfind("DEVICES:", 0) == 0) ++heard.list_lines;
      if (d.rfind("DEVICE_INFO:6000:", 0) == 0) ++heard.card_info;
      if (d.rfind("SD:6000:", 0) == 0) ++heard.card_outputs;
    };
    ASSERT_TRUE(lender.bound());
    ASSERT_TRUE(monitor.bound());
  }
  void TearDown() override {
    if (!kovo) return;
    kovo->signal(SIGTERM);
    EXPECT_TRUE(kovo->wait_for_clean_exit());
  }

  // Reads every peer (the lender answers its pings meanwhile) until `done`.
  bool run_until(const std::function<bool()>& done, int limit_ms = 20000,
                 const std::vector<std::unique_ptr<Peer>>* flood = nullptr) {
    const auto end = Clock::now() + std::chrono::milliseconds(limit_ms);
    for (;;) {
      lender.drain();
      monitor.drain();
      if (flood != nullptr)
        for (const auto& p : *flood) p->drain();
      // The log comes through the event loop.
      QCoreApplication::processEvents();
      kovo->lines();
      if (done()) return true;
      if (Clock::now() > end) return false;
      ::usleep(1000);
    }
  }

  // Sends `ask` from each peer of `flood` once every `period_ms`, evenly spread, for
  // `seconds`; the monitor's requests go at their offsets (ms). Returns the seconds from
  // the first request to the end of reading.
  double play(const std::vector<std::unique_ptr<Peer>>& flood, const std::string& ask,
              int period_ms, int seconds,
              const std::vector<std::pair<int, std::string>>& monitor_asks) {
    const auto start = Clock::now();
    const size_t total = flood.size() * size_t(seconds * 1000 / period_ms);
    size_t sent = 0, monitor_sent = 0;
    const auto elapsed_ms = [&] {
      return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    };
    run_until(
        [&] {
          // Requests due by now, paced over the whole period.
          const double due = elapsed_ms() * double(flood.size()) / period_ms;
          while (sent < total && double(sent) < due) flood[sent++ % flood.size()]->send(port, ask);
          while (monitor_sent < monitor_asks.size() &&
                 elapsed_ms() >= monitor_asks[monitor_sent].first)
            monitor.send(port, monitor_asks[monitor_sent++].second);
          return sent == total && monitor_sent == monitor_asks.size();
        },
        seconds * 1000 + 20000, &flood);
    asked += sent;
    // The last answers.
    const auto settle = Clock::now() + std::chrono::milliseconds(500);
    run_until([&] { return Clock::now() > settle; }, 2000, &flood);
    return std::chrono::duration<double>(Clock::now() - start).count();
  }

  static std::vector<std::unique_ptr<Peer>> peers(int third, int count) {
    std::vector<std::unique_ptr<Peer>> out;
    for (int i = 1; i <= count; ++i) {
      out.push_back(std::make_unique<Peer>("127.0." + std::to_string(third) + "." +
                                           std::to_string(i)));
      EXPECT_TRUE(out.back()->bound()) << out.back()->address();
    }
    return out;
  }
  static uint64_t sum(const std::vector<std::unique_ptr<Peer>>& flood,
                      uint64_t (*of)(const Peer&)) {
    uint64_t n = 0;
    for (const auto& p : flood) n += of(*p);
    return n;
  }

  bool logged(const std::string& part) {
    for (const auto& l : kovo->lines())
      if (l.find(part) != std::string::npos) return true;
    return false;
  }
  // Held-back answers the log stands for, counting what each line says it did not show.
  size_t held_back() {
    size_t n = 0;
    for (const auto& l : kovo->lines())
      if (l.rfind(kHeldPrefix, 0) == 0) n += size_t(RepeatedLineLimiter::LinesMeant(l));
    return n;
  }
  size_t held_back_lines() {
    size_t n = 0;
    for (const auto& l : kovo->lines()) n += l.rfind(kHeldPrefix, 0) == 0;
    return n;
  }

  // The bound of the total budget over `seconds`, plus the one answer that may overrun.
  static double total_bound(double seconds, double biggest_answer) {
    const ReplyBudget::Limits limits;
    return limits.total_burst + limits.total_rate * seconds + biggest_answer;
  }

  static constexpr const char* kHeldPrefix = "KOVO MONITOR: answer to ";
  test::TempFolder dir;
  uint16_t port = free_port(true);
  std::unique_ptr<KovoProcess> kovo;
  Peer lender{"127.0.0.1"};
  Peer monitor{"127.0.1.1"};
  bool lender_asked = false;
  std::set<std::string> linked;  // the cards the server asked the lender for
  MonitorHeard heard;
  size_t asked = 0;
};

TEST_F(ReplyBudgetRun, ForgedAddressesGetNoMoreThanTheTotalAndAKnownMonitorIsAnswered) {
  // A lending peer makes 256 virtual cards, 6000 to 6255: it echoes the server's ping,
  // lists its cards and answers each LINKDEVICE, as a slave does.
  lender.send(port, "VIRTUALKOVO");
  ASSERT_TRUE(run_until([&] { return lender_asked; }));
  for (int n = 5000; n < 5000 + kCards; ++n) {
    const std::string card = std::to_string(n);
    // An answer the budget held back is asked for again by the next line of the list.
    for (int tries = 0; linked.count(card) == 0 && tries < 20; ++tries) {
      lender.send(port, "DEVICES:IDX = * - CanBusTZ16 - Device = " + card);
      run_until([&] { return linked.count(card) != 0; }, 500);
    }
    ASSERT_EQ(linked.count(card), 1u) << card;
    lender.send(port, "DEVICE_INFO:" + card + ":16:8:3:20:0:0:1:0:8:0:0:1:");
  }
  // The monitor lists the server as it appears: the whole list, a datagram per card.
  bool listed = false;
  ASSERT_TRUE(run_until([&] {
    if (!listed && logged("Device = " + std::to_string(6000 + kCards - 1))) {
      monitor.send(port, "LISTDEVICES");
      listed = true;
    }
    return heard.list_lines == 1 + kCards;
  })) << heard.list_lines << ::testing::PrintToString(kovo->lines());
  const double list_weight = double(heard.weight);
  // It is known once it was heard a while ago.
  const ReplyBudget::Limits limits;
  const auto known_at = Clock::now() + std::chrono::milliseconds(limits.known_after_ms + 200);
  ASSERT_TRUE(run_until([&] { return Clock::now() > known_at; }));

  // INFO from 250 addresses, each twice a second (its own share allows ten), for 4 s:
  // more than the total. The monitor meanwhile asks as a user clicks.
  {
    const auto flood = peers(2, 250);
    heard = {};
    const double seconds = play(flood, "INFO", 500, 4,
                                {{1000, "INFO"}, {2000, "LISTDEVICES"}, {3000, "LINKDEVICE 6000"}});
    const uint64_t weight = sum(flood, [](const Peer& p) { return p.weight(); }) + heard.weight;
    const uint64_t in = sum(flood, [](const Peer& p) { return p.sent_bytes; });
    const uint64_t out = sum(flood, [](const Peer& p) { return p.bytes; });
    std::printf("INFO from 250 addresses: %.0f bytes a second answered (headers included), "
                "%.1f times the bytes asked\n", double(weight) / seconds, double(out) / double(in));
    EXPECT_LE(double(weight), total_bound(seconds, list_weight));
    // Every answer whole: twelve lines each.
    const uint64_t lines = sum(flood, [](const Peer& p) { return p.datagrams; });
    EXPECT_EQ(lines % 12, 0u);
    const size_t answered = lines / 12;
    EXPECT_LT(answered, asked / 2);
    EXPECT_EQ(heard.info_lines, 12);
    EXPECT_EQ(heard.list_lines, 1 + kCards);
    EXPECT_EQ(heard.card_info, 1);
    EXPECT_EQ(heard.card_outputs, 1);
    // The held-back answers, in one line a second.
    EXPECT_TRUE(run_until([&] { return held_back() >= asked - answered; }, 10000))
        << held_back() << " of " << asked - answered;
    EXPECT_EQ(held_back(), asked - answered);
    EXPECT_LE(double(held_back_lines()), 2 + seconds);
  }

  // Card lists from 40 other addresses, each every 2 s, for 4 s.
  {
    const auto flood = peers(3, 40);
    heard = {};
    asked = 0;
    const size_t held_before = held_back();
    const size_t lines_before = held_back_lines();
    const double seconds =
        play(flood, "LISTDEVICES", 2000, 4, {{1000, "INFO"}, {2500, "LISTDEVICES"}});
    const uint64_t weight = sum(flood, [](const Peer& p) { return p.weight(); }) + heard.weight;
    const uint64_t in = sum(flood, [](const Peer& p) { return p.sent_bytes; });
    const uint64_t out = sum(flood, [](const Peer& p) { return p.bytes; });
    std::printf("Card lists of %d cards to 40 addresses: %.0f bytes a second answered "
                "(headers included), %.0f times the bytes asked\n",
                kCards, double(weight) / seconds, double(out) / double(in));
    EXPECT_LE(double(weight), total_bound(seconds, list_weight));
    const uint64_t lines = sum(flood, [](const Peer& p) { return p.datagrams; });
    EXPECT_EQ(lines % (1 + kCards), 0u);
    const size_t answered = lines / (1 + kCards);
    EXPECT_GE(answered, 1u);
    EXPECT_LT(answered, asked / 2);
    EXPECT_EQ(heard.info_lines, 12);
    EXPECT_EQ(heard.list_lines, 1 + kCards);
    EXPECT_TRUE(run_until([&] { return held_back() - held_before >= asked - answered; }, 10000));
    EXPECT_EQ(held_back() - held_before, asked - answered);
    EXPECT_LE(double(held_back_lines() - lines_before), 2 + seconds);
  }
}

}  // namespace
}  // namespace kovo
