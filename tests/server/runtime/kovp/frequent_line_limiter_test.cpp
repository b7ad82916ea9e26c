// Lines that are normal a few at a time and that a peer can repeat at will: the few are
// written as they come, a flood is one line a second with the count.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frequent_line_limiter.h"
#include "kovp_test_support.h"

namespace kovo {
namespace {

// The Qt application object of this test program is made by kovp_server_test.cpp.

TEST(FrequentLineLimiter, AFewASecondAreWrittenAFloodIsCountedOnceASecond) {
  std::vector<std::string> log;
  int64_t now = 100000;
  FrequentLineLimiter limiter([&](const std::string& l) { log.push_back(l); },
                              [&] { return now; });
  const auto events = [&](const std::string& part) { return test::LoggedEvents(log, part); };

  // A few a second, second after second: every line as it comes.
  for (int second = 0; second < 3; ++second, now += 1000)
    for (int i = 0; i < FrequentLineLimiter::kFewPerSecond; ++i)
      limiter.line("connected", "KOVP client connected");
  EXPECT_EQ(log.size(), size_t(3 * FrequentLineLimiter::kFewPerSecond));
  EXPECT_EQ(log.back(), "KOVP client connected");

  // A flood of 1,000 a second for five seconds: a line or two a second, and every
  // connect is counted; another kind is not held back by it.
  log.clear();
  for (int second = 0; second < 5; ++second) {
    for (int i = 0; i < 1000; ++i, ++now) limiter.line("connected", "KOVP client connected");
    limiter.flush();
  }
  limiter.line("disconnected", "Card disconnected: IDX = * - CanBusTZ19 - Device = 5012");
  now += 1000;
  limiter.flush();
  EXPECT_EQ(events("KOVP client connected"), 5000u);
  EXPECT_LE(log.size(), size_t(FrequentLineLimiter::kFewPerSecond + 2 * 5 + 1));
  EXPECT_EQ(log.back().rfind("KOVP client connected [", 0), 0u) << log.back();
  EXPECT_EQ(events("Card disconnected:"), 1u);

  // A quiet second ends the flood: a few are written as they come again.
  log.clear();
  now += 2000;
  limiter.line("connected", "KOVP client connected");
  EXPECT_EQ(log, std::vector<std::string>{"KOVP client connected"});
}

}  // namespace
}  // namespace kovo
