// The gathering of card notices: one datagram per run of notices with the same head, in
// order and under the size limit; the byte budgets per address and in total, with values
// folded to their latest while an address waits, and the counts for the log.
#include "notice_gatherer.h"
#include "notice_pairs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace kovo {
namespace {

using ::testing::ElementsAre;

struct Sent {
  std::string to;
  std::string text;
  bool operator==(const Sent&) const = default;
};

class Gatherer : public ::testing::Test {
 protected:
  NoticeGatherer make(const NoticeGatherer::Limits& limits = {}) {
    return NoticeGatherer(
        [this](const std::string& ip, uint16_t port, std::string_view text) {
          sent.push_back({ip + ":" + std::to_string(port), std::string(text)});
        },
        [this] { return now; }, limits);
  }
  std::vector<std::string> texts(const std::string& to = "") const {
    std::vector<std::string> out;
    for (const auto& s : sent)
      if (to.empty() || s.to == to) out.push_back(s.text);
    return out;
  }
  size_t bytes() const {
    size_t n = 0;
    for (const auto& s : sent) n += s.text.size();
    return n;
  }
  int64_t now = 1000;
  std::vector<Sent> sent;
};

// The values of «<n>,<v>;» pairs after the head, as a peer reads them, in order.
std::vector<std::pair<int, int>> pairs_after(const std::string& head,
                                             const std::vector<std::string>& datagrams) {
  std::vector<std::pair<int, int>> out;
  for (const auto& d : datagrams) {
    if (d.rfind(head, 0) != 0) continue;
    const auto pairs = test::NoticePairs(std::string_view(d).substr(head.size()));
    out.insert(out.end(), pairs.begin(), pairs.end());
  }
  return out;
}

TEST_F(Gatherer, RunsOfOneHeadShareADatagramInTheOrderTheyWereWritten) {
  struct Case {
    const char* name;
    std::vector<std::string> notices;
    std::vector<std::string> datagrams;
  };
  const Case cases[] = {
      {"one head", {"SD:5:1,1;", "SD:5:2,0;", "SD:5:1,0;"}, {"SD:5:1,1;2,0;1,0;"}},
      {"a other head ends the run",
       {"SD:5:1,1;", "DDP:5:0,3;", "SD:5:1,0;"},
       {"SD:5:1,1;", "DDP:5:0,3;", "SD:5:1,0;"}},
      {"another card number is another head",
       {"SD:5:1,1;", "SD:1005:1,1;", "SD:1005:2,1;"},
       {"SD:5:1,1;", "SD:1005:1,1;2,1;"}},
      {"pings and removals go as they are",
       {"EA:7:1,4;2,5;", "PING7", "PING7", "EA:7:1,6;", "STOPDEVICE 7:"},
       {"EA:7:1,4;2,5;", "PING7", "PING7", "EA:7:1,6;", "STOPDEVICE 7:"}},
      {"key codes run on", {"SK:3:12;13;", "SK:3:14;"}, {"SK:3:12;13;14;"}},
      {"a body without its ';' is not joined",
       {"SR:2:1,1;", "SR:2:2,1", "SR:2:3,1;"},
       {"SR:2:1,1;", "SR:2:2,1", "SR:2:3,1;"}},
  };
  for (const Case& c : cases) {
    sent.clear();
    NoticeGatherer g = make();
    for (const auto& n : c.notices) g.add("127.0.0.1", 4000, n);
    EXPECT_TRUE(sent.empty()) << c.name << ": nothing goes before the end of the pass";
    g.flush();
    EXPECT_EQ(texts(), c.datagrams) << c.name;
    EXPECT_FALSE(g.pending()) << c.name;
  }
}

TEST_F(Gatherer, EachAddressGetsItsOwnDatagrams) {
  NoticeGatherer g = make();
  g.add("127.0.0.1", 4000, "SD:5:1,1;");
  g.add("127.0.0.2", 4000, "SD:5:1,1;");
  g.add("127.0.0.1", 4001, "SD:9:1,1;");
  g.add("127.0.0.1", 4000, "SD:5:2,1;");
  g.flush();
  EXPECT_THAT(texts("127.0.0.1:4000"), ElementsAre("SD:5:1,1;2,1;"));
  EXPECT_THAT(texts("127.0.0.2:4000"), ElementsAre("SD:5:1,1;"));
  EXPECT_THAT(texts("127.0.0.1:4001"), ElementsAre("SD:9:1,1;"));
}

TEST_F(Gatherer, DatagramsStayUnderTheLimitAndCarryEveryWriteInOrder) {
  NoticeGatherer::Limits limits;
  limits.datagram_bytes = 100;
  NoticeGatherer g = make(limits);
  std::vector<std::pair<int, int>> written;
  for (int i = 0; i < 200; ++i) {
    written.emplace_back(i % 70, i % 2);
    g.add("127.0.0.1", 4000, "SD:1005:" + std::to_string(i % 70) + "," + std::to_string(i % 2) + ";");
  }
  // One notice longer than a datagram is cut between its pairs.
  std::string longer = "SD:1005:";
  for (int i = 0; i < 40; ++i) {
    longer += std::to_string(i) + ",1;";
    written.emplace_back(i, 1);
  }
  g.add("127.0.0.1", 4000, longer);
  g.flush();
  ASSERT_GT(sent.size(), 1u);
  for (const auto& s : sent) {
    EXPECT_LE(s.text.size(), limits.datagram_bytes) << s.text;
    EXPECT_EQ(s.text.rfind("SD:1005:", 0), 0u) << s.text;
    EXPECT_EQ(s.text.back(), ';') << s.text;
  }
  EXPECT_EQ(pairs_after("SD:1005:", texts()), written);
}

TEST_F(Gatherer, AnAddressOverItsBudgetGetsTheLatestValueOfEachOutputLater) {
  NoticeGatherer::Limits limits;
  limits.datagram_bytes = 100;
  limits.address_rate = 1000;  // bytes a second
  limits.address_burst = 200;
  NoticeGatherer g = make(limits);
  // 2,000 writes of outputs 0..9, far more than 200 bytes.
  std::map<int, int> latest;
  for (int i = 0; i < 2000; ++i) {
    const int n = i % 10, v = (i / 10) % 2;
    latest[n] = v;
    g.add("127.0.0.1", 4000, "SD:5:" + std::to_string(n) + "," + std::to_string(v) + ";");
  }
  g.add("127.0.0.1", 4000, "PING5");
  g.flush();
  // The first flush fits the burst; what waits is folded.
  EXPECT_LE(bytes(), limits.address_burst);
  for (int step = 0; step < 10 && g.pending(); ++step) {
    now += 100;
    g.flush();
  }
  EXPECT_FALSE(g.pending());
  std::map<int, int> seen;
  for (const auto& [n, v] : pairs_after("SD:5:", texts())) seen[n] = v;
  EXPECT_EQ(seen, latest);
  // The ping waited for the budget but not for the values.
  EXPECT_EQ(std::count(sent.begin(), sent.end(), Sent{"127.0.0.1:4000", "PING5"}), 1);
  EXPECT_LE(double(bytes()), limits.address_burst + limits.address_rate * double(now - 1000) / 1000);

  const NoticeGatherer::Counts c = g.take_counts();
  EXPECT_GT(c.folded, 1900u);
  EXPECT_GT(c.replaced, 1900u);
  EXPECT_EQ(c.dropped, 0u);
  EXPECT_EQ(c.most, "127.0.0.1:4000");
  EXPECT_EQ(g.take_counts().folded, 0u) << "counts start again once taken";
}

TEST_F(Gatherer, ThePortsOfOneHostShareTheHostsBudgetCountedWithHeaders) {
  NoticeGatherer::Limits limits;
  limits.datagram_bytes = 100;
  limits.address_burst = 1000;
  limits.host_rate = 1000;
  limits.host_burst = 1000;
  NoticeGatherer g = make(limits);
  // Pings of one card to 64 ports of one host and to a port of another: each port's own
  // budget would let them all through at once.
  for (int round = 0; round < 5; ++round) {
    for (int port = 4000; port < 4064; ++port) g.add("127.0.0.1", uint16_t(port), "PING0:x");
    g.add("127.0.0.2", 4000, "PING0:x");
    g.flush();
  }
  const auto weight = [&](const std::string& host) {
    size_t n = 0;
    for (const auto& s : sent)
      if (s.to.rfind(host + ":", 0) == 0) n += s.text.size() + NoticeGatherer::kHeaderBytes;
    return n;
  };
  EXPECT_LE(weight("127.0.0.1"), limits.host_burst);
  EXPECT_GT(weight("127.0.0.1"), limits.host_burst - 35 - 1);
  EXPECT_EQ(weight("127.0.0.2"), 5 * 35u);
  for (int step = 0; step < 200 && g.pending(); ++step) {
    now += 100;
    g.flush();
  }
  EXPECT_FALSE(g.pending());
  EXPECT_EQ(weight("127.0.0.1"), 5 * 64 * 35u) << "pings wait, none is lost";
}

TEST_F(Gatherer, TheTotalBudgetBoundsAllAddressesAndServesEachInTurn) {
  NoticeGatherer::Limits limits;
  limits.datagram_bytes = 200;
  limits.total_rate = 10000;
  limits.total_burst = 2000;
  NoticeGatherer g = make(limits);
  constexpr int kAddresses = 50;
  for (int pass = 0; pass < 100; ++pass) {
    for (int a = 0; a < kAddresses; ++a)
      for (int n = 0; n < 20; ++n)
        g.add("127.0.1." + std::to_string(a + 1), 4000,
              "SD:0:" + std::to_string(n) + "," + std::to_string(pass % 2) + ";");
    g.flush();
    now += 10;
  }
  for (int step = 0; step < 200 && g.pending(); ++step) {
    now += 10;
    g.flush();
  }
  EXPECT_FALSE(g.pending());
  EXPECT_LE(double(bytes()), limits.total_burst + limits.total_rate * double(now - 1000) / 1000);
  // Every address ends with the last value of every output.
  for (int a = 0; a < kAddresses; ++a) {
    std::map<int, int> seen;
    for (const auto& [n, v] : pairs_after("SD:0:", texts("127.0.1." + std::to_string(a + 1) + ":4000")))
      seen[n] = v;
    ASSERT_EQ(seen.size(), 20u) << a;
    for (const auto& [n, v] : seen) EXPECT_EQ(v, 1) << a << " output " << n;
  }
}

TEST_F(Gatherer, WhatWaitsIsBoundedAndTheRestIsCountedAsDropped) {
  NoticeGatherer::Limits limits;
  limits.datagram_bytes = 50;
  limits.address_burst = 100;
  limits.folded_values = 50;
  limits.held_bytes = 40;
  NoticeGatherer g = make(limits);
  for (int n = 0; n < 200; ++n) g.add("127.0.0.1", 4000, "SD:5:" + std::to_string(n) + ",1;");
  for (int k = 0; k < 20; ++k) g.add("127.0.0.1", 4000, "SK:5:" + std::to_string(k) + ";");
  const NoticeGatherer::Counts c = g.take_counts();
  EXPECT_EQ(c.folded, 50u);
  // Outputs beyond the 50 kept, and key notices beyond 40 bytes.
  EXPECT_GT(c.dropped, 150u);

  // All addresses together keep no more than their own total.
  limits.total_folded_values = 80;
  NoticeGatherer both = make(limits);
  for (const char* ip : {"127.0.0.1", "127.0.0.2"})
    for (int n = 0; n < 200; ++n) both.add(ip, 4000, "SD:5:" + std::to_string(n) + ",1;");
  EXPECT_EQ(both.take_counts().folded, 80u);
}

TEST_F(Gatherer, AnAddressWithNothingLeftIsForgottenOnceItsBudgetIsWholeAgain) {
  NoticeGatherer::Limits limits;
  limits.datagram_bytes = 50;
  limits.address_rate = 1000;
  limits.address_burst = 100;
  NoticeGatherer g = make(limits);
  g.add("127.0.0.1", 4000, "SD:5:1,1;");
  g.flush();
  EXPECT_FALSE(g.pending());
  // Its spent budget is still remembered: a burst right after is held to what is left.
  for (int n = 0; n < 30; ++n) g.add("127.0.0.1", 4000, "SD:5:" + std::to_string(n) + ",0;");
  g.flush();
  EXPECT_LE(bytes(), limits.address_burst);
  EXPECT_TRUE(g.pending());
  for (int second = 0; second < 5 && g.pending(); ++second) {
    now += 1000;
    g.flush();
  }
  EXPECT_FALSE(g.pending());
}

}  // namespace
}  // namespace kovo
