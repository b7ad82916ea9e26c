// The device link's reply budget on a clock of the test's own: who is answered, how
// often, and what the total and the table of senders hold.
#include "device_link_budget.h"

#include <gtest/gtest.h>

#include <string>

namespace kovo {
namespace {

using Verdict = ReplyBudget::Verdict;

struct Asking {
  const char* name;
  int per_second;  // requests, evenly spaced
  int seconds;
  int at_least, at_most;  // answers
};

TEST(ReplyBudget, AWatcherNeverNoticesItAndAnEagerAskerGetsAboutOneASecond) {
  const ReplyBudget::Limits limits;
  const int burst = int(limits.sender_burst);
  const Asking cases[] = {
      {"a watcher polling INFO and LISTDEVICES 4 times a second each", 8, 60, 480, 480},
      {"just under the refill rate", 9, 60, 540, 540},
      {"hundreds a second", 300, 10, burst, burst + 1 + 10},
      // The burst lasts one second at this rate, then one a second.
      {"twice the refill rate, for long", 20, 60, 60, 2 * burst + 2 + 60},
  };
  for (const Asking& c : cases) {
    ReplyBudget budget;
    int answers = 0;
    const int n = c.per_second * c.seconds;
    for (int i = 0; i < n; ++i) {
      const int64_t now = int64_t(i) * 1000 / c.per_second;
      answers += budget.admit("10.0.0.1", now) == Verdict::Answer;
    }
    EXPECT_GE(answers, c.at_least) << c.name;
    EXPECT_LE(answers, c.at_most) << c.name;
  }
}

TEST(ReplyBudget, AnAskerThatCalmsDownIsAnsweredInFullAgainAndOthersAreNotHeld) {
  ReplyBudget budget;
  int64_t now = 0;
  for (int i = 0; i < 1000; ++i, now += 2) budget.admit("10.0.0.1", now);
  EXPECT_EQ(budget.admit("10.0.0.1", now), Verdict::SenderOverBudget);
  EXPECT_EQ(budget.admit("10.0.0.2", now), Verdict::Answer);
  now += 5000;
  for (int i = 0; i < 5; ++i, now += 500)
    EXPECT_EQ(budget.admit("10.0.0.1", now), Verdict::Answer) << i;
  // A peer made known by the settings is held by the total only.
  for (int i = 0; i < 100; ++i) EXPECT_EQ(budget.admit("10.0.0.3", now, false), Verdict::Answer);
}

TEST(ReplyBudget, AllAnswersTogetherSpendOneTotalAndTheTableOfSendersIsBounded) {
  ReplyBudget::Limits limits;
  ReplyBudget budget(limits);
  // Many senders (a forged source each), each asking once for a card list of 257 datagrams.
  int answered = 0;
  for (int i = 0; i < 5000; ++i) {
    if (budget.admit("10.1." + std::to_string(i / 250) + "." + std::to_string(i % 250), 0) !=
        Verdict::Answer)
      continue;
    ++answered;
    budget.spend(257);
  }
  EXPECT_EQ(answered, int(limits.total_burst + 256) / 257);
  EXPECT_EQ(budget.admit("10.2.0.1", 0), Verdict::TotalSpent);
  EXPECT_LE(budget.senders(), limits.max_senders);
  // The total refills with time.
  EXPECT_EQ(budget.admit("10.2.0.1", 1000), Verdict::Answer);
}

}  // namespace
}  // namespace kovo
