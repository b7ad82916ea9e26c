#pragma once
// What the device link may answer: a forged source address must not turn the server into
// an amplifier. Each sender address has a small budget of answered requests, refilled
// over time; a sender that keeps asking faster than it refills gets one answer a second
// until it has been quiet for a while. All answers together spend one total budget of
// reply datagrams. The table of senders is bounded: the one heard from least recently
// leaves first (it comes back with a full budget, which the total budget still bounds).
#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <unordered_map>

namespace kovo {

class ReplyBudget {
 public:
  struct Limits {
    double sender_rate = 10;     // answered requests a second, per sender
    double sender_burst = 10;    // the most a sender may ask at once
    int64_t throttled_answer_ms = 1000;  // an over-eager sender's answer period
    double total_rate = 4096;    // reply datagrams a second, all senders together
    double total_burst = 4096;
    size_t max_senders = 1024;
  };
  enum class Verdict { Answer, SenderOverBudget, TotalSpent };

  ReplyBudget() : ReplyBudget(Limits{}) {}
  explicit ReplyBudget(const Limits& limits);

  // One request of `sender` at `now_ms` (monotonic). `own_budget` false: held only by
  // the total budget (an answer no bigger than its request, or a peer the settings name).
  Verdict admit(const std::string& sender, int64_t now_ms, bool own_budget = true);
  // Datagrams that an admitted answer sent.
  void spend(size_t datagrams);

  size_t senders() const { return senders_.size(); }

 private:
  struct Sender {
    double tokens = 0;
    int64_t at_ms = 0;
    bool throttled = false;
    int64_t last_answer_ms = INT64_MIN / 2;
    std::list<std::string>::iterator order;
  };
  void refill_total(int64_t now_ms);

  Limits limits_;
  double total_tokens_;
  int64_t total_at_ms_ = INT64_MIN;
  std::unordered_map<std::string, Sender> senders_;
  std::list<std::string> order_;  // most recently heard first
};

}  // namespace kovo
