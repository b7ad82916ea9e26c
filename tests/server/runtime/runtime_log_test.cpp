// The limiter of repeated log lines: one line of a kind per second, with a count of
// those held back.
#include "runtime_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kovo {
namespace {

TEST(RepeatedLineLimiter, OneLineOfAKindPerSecondWithTheCountHeldBack) {
  int64_t now = 5000;
  std::vector<std::string> out;
  RepeatedLineLimiter limiter([&](const std::string& l) { out.push_back(l); }, [&] { return now; });
  struct Step {
    int64_t at;
    const char* kind;  // nullptr: flush
    const char* text;
    std::vector<std::string> written;
  } steps[] = {
      {5000, "a", "a1", {"a1"}},
      {5100, "a", "a2", {}},
      {5200, "b", "b1", {"b1"}},  // kinds are counted apart
      {5300, "a", "a3", {}},
      {5900, nullptr, nullptr, {}},  // within the second: nothing yet
      {6000, "a", "a4", {"a4 [2 similar lines not shown]"}},
      {6100, "a", "a5", {}},
      {6200, "a", "a6", {}},
      {7000, nullptr, nullptr, {"a6 [1 similar lines not shown]"}},
      {7100, "a", "a7", {}},
      {8100, nullptr, nullptr, {"a7"}},
      {9200, nullptr, nullptr, {}},  // nothing held: nothing written
      {9300, "a", "a8", {"a8"}},
  };
  for (const Step& s : steps) {
    now = s.at;
    out.clear();
    if (s.kind)
      limiter.line(s.kind, s.text);
    else
      limiter.flush();
    EXPECT_EQ(out, s.written) << "at " << s.at;
  }
}

TEST(RepeatedLineLimiter, ALineWrittenStandsForItselfAndThoseNotShown) {
  const struct {
    const char* written;
    uint64_t meant;
  } cases[] = {
      {"a1", 1},
      {"a6 [1 similar lines not shown]", 2},
      {"x [y] [1998 similar lines not shown]", 1999},
      {"a [many similar lines not shown]", 1},
      {"a [ similar lines not shown]", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(RepeatedLineLimiter::LinesMeant(c.written), c.meant) << c.written;
}

}  // namespace
}  // namespace kovo
