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

  // Takes one question for `host`; false, taking nothing, when its share or the total is spent.
  bool take(const std::string& host, int64_t now_ms);
  // Forgets the hosts whose share is whole again, so the table holds only the hosts asked
  // within the last moments (at most what the total allows).
  void forget_refilled(int64_t now_ms);
  size_t hosts_held() const { return hosts_.size(); }

 private:
  // Thousandths of a question, so that a millisecond refills a whole number of them.
  struct Bucket {
    int64_t milli = 0;
    int64_t at_ms = 0;
  };
  static void refill(Bucket& b, int64_t per_second, int64_t burst, int64_t now_ms);

  int64_t per_second_, burst_, host_per_second_, host_burst_;
  Bucket total_;
  std::map<std::string, Bucket> hosts_;
};

}  // namespace kovo::monitor
