#include "device_link_budget.h"

#include <algorithm>

namespace kovo {

namespace {

double refilled(double tokens, int64_t from_ms, int64_t now_ms, double rate, double cap) {
  const int64_t dt = now_ms > from_ms ? now_ms - from_ms : 0;
  return std::min(cap, tokens + rate * double(dt) / 1000.0);
}

}  // namespace

ReplyBudget::ReplyBudget(const Limits& limits)
    : limits_(limits), total_tokens_(limits.total_burst) {}

void ReplyBudget::refill_total(int64_t now_ms) {
  if (total_at_ms_ != INT64_MIN)
    total_tokens_ =
        refilled(total_tokens_, total_at_ms_, now_ms, limits_.total_rate, limits_.total_burst);
  total_at_ms_ = now_ms;
}

ReplyBudget::Verdict ReplyBudget::admit(const std::string& sender, int64_t now_ms,
                                        bool own_budget) {
  refill_total(now_ms);
  if (total_tokens_ < 1) return Verdict::TotalSpent;
  if (!own_budget) return Verdict::Answer;

  auto it = senders_.find(sender);
  if (it == senders_.end()) {
    if (senders_.size() >= limits_.max_senders && !order_.empty()) {
      senders_.erase(order_.back());
      order_.pop_back();
    }
    order_.push_front(sender);
    Sender fresh;
    fresh.tokens = limits_.sender_burst;
    fresh.at_ms = now_ms;
    fresh.order = order_.begin();
    it = senders_.emplace(sender, fresh).first;
  } else {
    order_.splice(order_.begin(), order_, it->second.order);
  }
  Sender& s = it->second;
  s.tokens = refilled(s.tokens, s.at_ms, now_ms, limits_.sender_rate, limits_.sender_burst);
  s.at_ms = now_ms;
  // Calm again once the budget has filled up.
  if (s.throttled && s.tokens >= limits_.sender_burst) s.throttled = false;
  if (!s.throttled && s.tokens >= 1) {
    s.tokens -= 1;
    return Verdict::Answer;
  }
  // Asking faster than the budget refills: every request keeps it down, so the sender
  // stays throttled until it slows below the refill rate.
  s.throttled = true;
  s.tokens = std::max(s.tokens - 1, -limits_.sender_burst);
  if (now_ms - s.last_answer_ms < limits_.throttled_answer_ms) return Verdict::SenderOverBudget;
  s.last_answer_ms = now_ms;
  return Verdict::Answer;
}

void ReplyBudget::spend(size_t datagrams) {
  total_tokens_ = std::max(total_tokens_ - double(datagrams), -limits_.total_burst);
}

}  // namespace kovo
