#pragma once
// How many questions the monitor may send to senders it does not know yet: a total and a
// smaller share per host, each a bucket that refills with time. A sender that forges its
// address can then make the monitor send only a trickle, and one host's questions never
// use up what the others are asked.
#include <cstdint>
#include <map>
#include <string>

namespace kovo::monitor {

class QuestionBudget {
 public:
  QuestionBudget(int64_t per_second, int64_t burst, int64_t host_per_second, int64_t host_burst);

  // Takes one question for `host`, leaving at least `keep` questions in the total; false,
  // taking nothing, when that share or the total is spent.
  bool take(const std::string& host, int64_t now_ms, int64_t keep = 0);
  // When `host` was last asked; INT64_MIN once it is forgotten.
  int64_t last_asked(const std::string& host) const;
  // Forgets the hosts whose share is whole again and that were not asked for a while, so
  // the table holds at most what the total allows in that while.
  void forget_refilled(int64_t now_ms);

  static constexpr int64_t kRememberHostMs = 10000;

 private:
  // Thousandths of a question, so that a millisecond refills a whole number of them.
  struct Bucket {
    int64_t milli = 0;
    int64_t at_ms = 0;
    int64_t asked_ms = INT64_MIN;
  };
  static void refill(Bucket& b, int64_t per_second, int64_t burst, int64_t now_ms);

  int64_t per_second_, burst_, host_per_second_, host_burst_;
  Bucket total_;
  std::map<std::string, Bucket> hosts_;
};

}  // namespace kovo::monitor
