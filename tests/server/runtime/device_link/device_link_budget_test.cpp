// The device link's reply budget on a clock of the test's own: who is answered, how
// often and how many bytes, what the total and its reserve hold, and what the bounded
// table of senders gives (nothing) to addresses that come and go.
#include "device_link_budget.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kovo {
namespace {

using Verdict = ReplyBudget::Verdict;
using Charge = ReplyBudget::Charge;

// Weights of the answers of a monitor's requests, headers included.
constexpr uint64_t kInfo = 12 * 28 + 160;          // INFO: twelve short lines
constexpr uint64_t kCardList = 257 * (28 + 40);    // LISTDEVICES of 256 cards

std::string address(int i) {
  return "10." + std::to_string(i / 62500 % 250) + "." + std::to_string(i / 250 % 250) + "." +
         std::to_string(i % 250);
}

struct Asking {
  const char* name;
  int per_second;  // requests, evenly spaced
  int seconds;
  uint64_t answer;  // bytes of each answer
  int at_least, at_most;  // answers
};

TEST(ReplyBudget, AWatcherNeverNoticesItAndAnEagerAskerGetsAboutOneASecond) {
  const ReplyBudget::Limits limits;
  const int burst = int(limits.sender_burst);
  const auto by_bytes = [&](uint64_t answer, int seconds) {
    return int((limits.sender_bytes_burst + limits.sender_bytes_rate * seconds) /
               double(answer)) + 1;
  };
  const Asking cases[] = {
      {"a watcher polling INFO 4 times a second, and a small card list as often", 8, 60,
       (kInfo + 2 * 68) / 2, 480, 480},
      {"just under the refill rate", 9, 60, kInfo, 540, 540},
      {"hundreds a second", 300, 10, kInfo, burst, burst + 1 + 10},
      // The burst lasts one second at this rate, then one a second.
      {"twice the refill rate, for long", 20, 60, kInfo, 60, 2 * burst + 2 + 60},
      // Big answers: the sender's bytes hold it, whatever the rate of its requests.
      {"a list of 256 cards once a second", 1, 60, kCardList, by_bytes(kCardList, 60) - 2,
       by_bytes(kCardList, 60)},
      {"a list of 256 cards ten times a second", 10, 60, kCardList, 2,
       by_bytes(kCardList, 60)},
  };
  for (const Asking& c : cases) {
    ReplyBudget budget;
    int answers = 0;
    const int n = c.per_second * c.seconds;
    for (int i = 0; i < n; ++i) {
      const int64_t now = int64_t(i) * 1000 / c.per_second;
      if (budget.admit("10.0.0.1", now) != Verdict::Answer) continue;
      ++answers;
      budget.spend(c.answer);
    }
    EXPECT_GE(answers, c.at_least) << c.name;
    EXPECT_LE(answers, c.at_most) << c.name;
  }
}

TEST(ReplyBudget, AnAskerThatCalmsDownIsAnsweredInFullAgainAndOthersAreNotHeld) {
  ReplyBudget budget;
  int64_t now = 0;
  for (int i = 0; i < 1000; ++i, now += 2)
    if (budget.admit("10.0.0.1", now) == Verdict::Answer) budget.spend(kInfo);
  EXPECT_EQ(budget.admit("10.0.0.1", now), Verdict::SenderOverBudget);
  EXPECT_EQ(budget.admit("10.0.0.2", now), Verdict::Answer);
  budget.spend(kInfo);
  now += 5000;
  for (int i = 0; i < 5; ++i, now += 500) {
    EXPECT_EQ(budget.admit("10.0.0.1", now), Verdict::Answer) << i;
    budget.spend(kInfo);
  }
  // What comes with the pair's own traffic from a peer that the settings name is held by
  // the total only...
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(budget.admit("10.0.0.3", now, Charge::NamedEcho), Verdict::Answer);
    budget.spend(100);
  }
  // ...while its questions keep to the 10 a second of any sender, and so do those forged
  // in its name.
  int questions = 0;
  for (int i = 0; i < 100; ++i) {
    if (budget.admit("10.0.0.4", now, Charge::NamedPeer) != Verdict::Answer) continue;
    ++questions;
    budget.spend(100);
  }
  // (One more: the answer a second of a sender that asks too fast.)
  EXPECT_EQ(questions, int(ReplyBudget::Limits{}.sender_burst) + 1);
}

TEST(ReplyBudget, ABigAnswerIsChargedItsBytesAndLeavesTheSenderInDebt) {
  ReplyBudget::Limits limits;
  ReplyBudget budget(limits);
  // A list bigger than the sender's whole share is still answered once, whole...
  EXPECT_EQ(budget.admit("10.0.0.1", 0), Verdict::Answer);
  budget.spend(uint64_t(limits.sender_bytes_burst) + kCardList);
  // ...and then nothing until the debt is repaid, however calmly it asks.
  const int64_t repaid_ms = int64_t(1000 * double(kCardList) / limits.sender_bytes_rate);
  for (int64_t now = 1000; now < repaid_ms; now += 1000)
    EXPECT_EQ(budget.admit("10.0.0.1", now), Verdict::SenderOverBudget) << now;
  EXPECT_EQ(budget.admit("10.0.0.1", repaid_ms + 1), Verdict::Answer);
}

// Many senders, a forged source each, every one asking once for a list of 256 cards.
// `known` senders were heard long enough ago; the others are new. Returns the bytes
// answered over `seconds`, the requests spread evenly.
uint64_t flood(ReplyBudget& budget, int first, int senders, int seconds, int64_t start_ms) {
  uint64_t answered = 0;
  for (int i = 0; i < senders; ++i) {
    const int64_t now = start_ms + int64_t(i) * 1000 * seconds / senders;
    if (budget.admit(address(first + i), now) != Verdict::Answer) continue;
    answered += kCardList;
    budget.spend(kCardList);
  }
  return answered;
}

TEST(ReplyBudget, AddressesThatComeAndGoGetNoMoreThanTheTotalAndLeaveTheReserve) {
  ReplyBudget::Limits limits;
  ReplyBudget budget(limits);
  // A monitor was heard before the flood: it is known by the time it asks again.
  ASSERT_EQ(budget.admit("192.0.2.1", 0), Verdict::Answer);
  budget.spend(kInfo);
  ASSERT_EQ(budget.admit("192.0.2.2", 0, Charge::Echo), Verdict::Answer);

  // 10 s of 400 new addresses a second: never more bytes than the total allows.
  constexpr int kSeconds = 10;
  const int64_t start = limits.known_after_ms;
  const uint64_t answered = flood(budget, 0, 400 * kSeconds, kSeconds, start);
  EXPECT_LE(double(answered), limits.total_burst + limits.total_rate * kSeconds + kCardList);
  EXPECT_GE(double(answered), limits.total_rate * kSeconds - limits.reserve - kCardList);
  EXPECT_LE(budget.senders(), limits.max_senders);

  // The flood left the reserve: the known monitor and the known pinging peer are
  // answered, new addresses are not.
  const int64_t end = start + kSeconds * 1000;
  EXPECT_EQ(budget.admit(address(1 << 20), end), Verdict::TotalSpent);
  EXPECT_EQ(budget.admit(address(1 << 21), end, Charge::Echo), Verdict::TotalSpent);
  EXPECT_EQ(budget.admit("192.0.2.2", end, Charge::Echo), Verdict::Answer);
  budget.spend(40);
  EXPECT_EQ(budget.admit("192.0.2.1", end), Verdict::Answer);
  budget.spend(kInfo + kCardList);
  // The total refills with time.
  EXPECT_EQ(budget.admit(address(1 << 20), end + 2000), Verdict::Answer);
}

TEST(ReplyBudget, EchoesComeFromTheSendersOwnBytesHoweverManyComeAtOnce) {
  ReplyBudget::Limits limits;
  ReplyBudget budget(limits);
  // The longest ping's echo. More at once than the sender may ask questions (a lender
  // pings for each card): answered while its bytes last, and no longer.
  const uint64_t pong = ReplyBudget::Weight(4 + 32 + 1);
  int answered = 0;
  for (int i = 0; i < 5000; ++i) {
    if (budget.admit("192.0.2.7", 0, Charge::Echo) != Verdict::Answer) break;
    budget.spend(pong);
    ++answered;
  }
  EXPECT_GT(answered, int(limits.sender_burst));
  EXPECT_LE(double(answered), limits.sender_bytes_burst / double(pong) + 1);
  // The total is left to the others.
  EXPECT_EQ(budget.admit("192.0.2.8", 0), Verdict::Answer);
  // Its bytes come back at their own rate.
  EXPECT_EQ(budget.admit("192.0.2.7", 0, Charge::Echo), Verdict::SenderOverBudget);
  EXPECT_EQ(budget.admit("192.0.2.7", 1000, Charge::Echo), Verdict::Answer);
}

TEST(ReplyBudget, ASenderInDebtIsNotForgottenAndNewcomersPastTheTableShareOneShare) {
  ReplyBudget::Limits limits;
  limits.total_burst = 1e9;  // only the senders' own budgets are looked at here
  ReplyBudget budget(limits);
  ASSERT_EQ(budget.admit("192.0.2.1", 0), Verdict::Answer);
  budget.spend(uint64_t(limits.sender_bytes_burst) + kCardList);
  // The table fills up with others, each answered once with a small answer.
  for (int i = 0; i < int(limits.max_senders) - 1; ++i) {
    ASSERT_EQ(budget.admit(address(i), 1), Verdict::Answer) << i;
    budget.spend(100);
  }
  // More new addresses at once: the one heard longest ago has not refilled and stays, so
  // coming back it is still in debt; the newcomers share one sender's share.
  int answered = 0, shared_spent = 0;
  for (int i = 0; i < 1000; ++i) {
    const Verdict v = budget.admit(address(5000 + i), 2);
    // Each asked once: it is the newcomers' share that is spent, not its own.
    shared_spent += v == Verdict::NewSendersShareSpent;
    if (v != Verdict::Answer) continue;
    ++answered;
    budget.spend(kCardList);
  }
  EXPECT_EQ(answered, int(limits.sender_bytes_burst / double(kCardList)) + 1);
  EXPECT_EQ(shared_spent, 1000 - answered);
  EXPECT_EQ(budget.admit(address(7000), 2, Charge::Echo), Verdict::NewSendersShareSpent);
  EXPECT_EQ(budget.admit("192.0.2.1", 3), Verdict::SenderOverBudget);
  EXPECT_EQ(budget.senders(), limits.max_senders);

  // Once the one heard longest ago has refilled, it makes room for a newcomer, who gets
  // a share of its own.
  const int64_t later = 2 * int64_t(1000 * limits.sender_bytes_burst / limits.sender_bytes_rate) +
                        int64_t(1000 * double(kCardList) / limits.sender_bytes_rate);
  EXPECT_EQ(budget.admit(address(9000), later), Verdict::Answer);
  budget.spend(kCardList);
  EXPECT_EQ(budget.senders(), limits.max_senders);
}

// A stream of requests from one address, evenly spaced, each answered with `answer`
// bytes when admitted.
struct Stream {
  std::string address;
  Charge charge;
  double per_second;
  uint64_t answer;
  int count = -1;  // at most this many (-1: for the whole run)
  int64_t from_ms = 0;  // the first one, from the start
};
struct Got {
  int asked = 0, answered = 0;
  uint64_t bytes = 0;
};

// Plays the streams together from `start_ms` for `seconds`, in time order, on the
// budget's millisecond clock.
std::vector<Got> play(ReplyBudget& budget, const std::vector<Stream>& streams,
                      int64_t start_ms, int seconds) {
  std::vector<Got> got(streams.size());
  for (int64_t ms = 0; ms < int64_t(seconds) * 1000; ++ms) {
    for (size_t i = 0; i < streams.size(); ++i) {
      const Stream& s = streams[i];
      Got& g = got[i];
      // Requests due by the end of this millisecond.
      while ((s.count < 0 || g.asked < s.count) && ms >= s.from_ms &&
             double(g.asked) < s.per_second * double(ms - s.from_ms + 1) / 1000) {
        ++g.asked;
        if (budget.admit(s.address, start_ms + ms, s.charge) != Verdict::Answer) continue;
        ++g.answered;
        g.bytes += s.answer;
        budget.spend(s.answer);
      }
    }
  }
  return got;
}

// Each address of `flooders` has been heard once, so that all are known at `start`.
int64_t heard_before(ReplyBudget& budget, const std::vector<std::string>& flooders) {
  for (const auto& a : flooders) {
    EXPECT_EQ(budget.admit(a, 0, Charge::Echo), Verdict::Answer) << a;
    budget.spend(40);
  }
  return ReplyBudget::Limits{}.known_after_ms + 1;
}

constexpr uint64_t kPong = ReplyBudget::Weight(4 + 32 + 1);  // the longest ping's echo

std::vector<std::string> flooder_addresses(int n) {
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.push_back("198.51.100." + std::to_string(i + 1));
  return out;
}

struct KnownFlood {
  const char* name;
  int addresses;
  double per_second;  // all of them together
  Charge charge;
  uint64_t answer;
};

TEST(ReplyBudget, KnownAddressesThatFloodShareTheReserveAndAKnownMonitorIsAnswered) {
  const ReplyBudget::Limits limits;
  const KnownFlood floods[] = {
      {"10,000 pings a second from 16 known addresses", 16, 10000, Charge::Echo, kPong},
      {"10,000 pings a second from 32 known addresses", 32, 10000, Charge::Echo, kPong},
      {"one known address", 1, 10000, Charge::Echo, kPong},
      // Each as often as its own share allows: only the total holds them.
      {"INFO from 32 known addresses, 9 a second each", 32, 32 * 9, Charge::OwnShare, kInfo},
  };
  constexpr int kSeconds = 20;
  for (const KnownFlood& f : floods) {
    ReplyBudget budget;
    const auto addresses = flooder_addresses(f.addresses);
    std::vector<Stream> streams;
    for (const auto& a : addresses)
      streams.push_back({a, f.charge, f.per_second / f.addresses, f.answer});
    // A monitor heard before the flood asks for INFO once a second, and for a list of 8
    // cards every 4 s: well under an equal share of the total among all the addresses.
    streams.push_back({"192.0.2.1", Charge::OwnShare, 1, kInfo});
    streams.push_back({"192.0.2.1", Charge::OwnShare, 0.25, 9 * 68, -1, 500});
    auto known = addresses;
    known.push_back("192.0.2.1");
    const int64_t start = heard_before(budget, known);

    const std::vector<Got> got = play(budget, streams, start, kSeconds);
    const Got& info = got[got.size() - 2];
    const Got& lists = got.back();
    EXPECT_EQ(info.answered, info.asked) << f.name;
    EXPECT_EQ(lists.answered, lists.asked) << f.name;

    // The total holds, and the flood gets what the monitor leaves.
    uint64_t bytes = 0;
    for (const Got& g : got) bytes += g.bytes;
    EXPECT_LE(double(bytes), limits.total_burst + limits.total_rate * kSeconds + kCardList)
        << f.name;
    // (One address alone is held by its own share.)
    if (f.addresses > 1) {
      EXPECT_GE(double(bytes), limits.total_rate * kSeconds - limits.reserve) << f.name;
    }
  }
}

TEST(ReplyBudget, TheAddressThatTookTheReserveGivesWayToAKnownOneThatTookNone) {
  ReplyBudget::Limits limits;
  ReplyBudget budget(limits);
  const int64_t start = heard_before(budget, {"192.0.2.1", "192.0.2.2"});
  // Both are heard now and then.
  for (const char* a : {"192.0.2.1", "192.0.2.2"}) {
    ASSERT_EQ(budget.admit(a, start, Charge::Echo), Verdict::Answer);
    budget.spend(40);
  }
  // INFO from new addresses brings the total down to the reserve.
  for (int i = 0; i < 200; ++i)
    if (budget.admit(address(i), start) == Verdict::Answer) budget.spend(kInfo);
  ASSERT_EQ(budget.admit(address(1000), start), Verdict::TotalSpent);
  // The first known address asks for many answers at once: it takes its part and then
  // waits, however many it asks...
  int answered = 0;
  for (int i = 0; i < 100; ++i) {
    if (budget.admit("192.0.2.1", start, Charge::Echo) != Verdict::Answer) continue;
    ++answered;
    budget.spend(kInfo);
  }
  EXPECT_GE(answered, 1);
  EXPECT_LT(double(answered * kInfo), limits.reserve);
  EXPECT_EQ(budget.admit("192.0.2.1", start, Charge::Echo), Verdict::TotalSpent);
  // ...while the other finds its own part.
  EXPECT_EQ(budget.admit("192.0.2.2", start), Verdict::Answer);
  budget.spend(kInfo);
}

TEST(ReplyBudget, ThePeersPartIsLeftToThemAndHoldsThemToItAndTheirOwnShare) {
  const ReplyBudget::Limits limits;
  constexpr int kSeconds = 20;
  constexpr uint64_t kLinkAnswer = 150;  // DEVICE_INFO and its ping
  const auto addresses = flooder_addresses(16);
  // Others flood: pings from known addresses and card lists from new ones.
  const auto others = [&](std::vector<Stream> more) {
    std::vector<Stream> streams;
    for (const auto& a : addresses) streams.push_back({a, Charge::Echo, 10000.0 / 16, kPong});
    for (int i = 0; i < 400; ++i)
      streams.push_back({address(i), Charge::OwnShare, 1, kCardList, 1});
    streams.insert(streams.end(), more.begin(), more.end());
    return streams;
  };

  {
    // A slave and its master meet under that flood: a list of 40 cards, a LINKDEVICE
    // answer for each at once, then an echo for each every 2 s.
    ReplyBudget budget;
    const int64_t start = heard_before(budget, addresses);
    const std::vector<Got> got =
        play(budget,
             others({{"192.0.2.9", Charge::NamedPeer, 1000, 41 * 68, 1},
                     {"192.0.2.9", Charge::NamedEcho, 40000, kLinkAnswer, 40},
                     {"192.0.2.9", Charge::NamedEcho, 20, kPong}}),
             start, kSeconds);
    for (size_t i = got.size() - 3; i < got.size(); ++i)
      EXPECT_EQ(got[i].answered, got[i].asked) << i;
  }
  {
    // A peer the settings name, or one forged in its name, that asks as fast as it can
    // for big answers: its part and its own share, no more; a monitor is still answered.
    ReplyBudget budget;
    const int64_t start = heard_before(budget, {"192.0.2.1"});
    const std::vector<Got> got =
        play(budget,
             {{"192.0.2.9", Charge::NamedEcho, 10000, 1000},
              {"192.0.2.1", Charge::OwnShare, 3, kInfo}},
             start, kSeconds);
    EXPECT_LE(double(got[0].bytes),
              limits.peers_burst + limits.peers_rate * kSeconds + limits.sender_bytes_burst +
                  limits.sender_bytes_rate * kSeconds + 2 * 1000);
    EXPECT_EQ(got[1].answered, got[1].asked);
  }
}

}  // namespace
}  // namespace kovo
