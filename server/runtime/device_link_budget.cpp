#include "device_link_budget.h"

#include <algorithm>

namespace kovo {

namespace {

double refilled_value(double tokens, int64_t from_ms, int64_t now_ms, double rate, double cap) {
  const int64_t dt = now_ms > from_ms ? now_ms - from_ms : 0;
  return std::min(cap, tokens + rate * double(dt) / 1000.0);
}

}  // namespace

ReplyBudget::ReplyBudget(const Limits& limits)
    : limits_(limits), total_tokens_(limits.total_burst) {}

void ReplyBudget::refill_total(int64_t now_ms) {
  if (total_at_ms_ != INT64_MIN)
    total_tokens_ = refilled_value(total_tokens_, total_at_ms_, now_ms, limits_.total_rate,
                                   limits_.total_burst);
  total_at_ms_ = now_ms;
}

void ReplyBudget::refill(Sender& s, int64_t now_ms) const {
  s.tokens = refilled_value(s.tokens, s.at_ms, now_ms, limits_.sender_rate, limits_.sender_burst);
  s.bytes = refilled_value(s.bytes, s.at_ms, now_ms, limits_.sender_bytes_rate,
                           limits_.sender_bytes_burst);
  s.at_ms = std::max(s.at_ms, now_ms);
}

bool ReplyBudget::refilled(const Sender& s, int64_t now_ms) const {
  Sender copy = s;
  refill(copy, now_ms);
  return copy.tokens >= limits_.sender_burst && copy.bytes >= limits_.sender_bytes_burst;
}

ReplyBudget::Sender ReplyBudget::fresh(int64_t now_ms) const {
  Sender s;
  s.tokens = limits_.sender_burst;
  s.bytes = limits_.sender_bytes_burst;
  s.at_ms = now_ms;
  s.first_ms = now_ms;
  return s;
}

ReplyBudget::Sender& ReplyBudget::entry(const std::string& sender, int64_t now_ms) {
  if (auto it = senders_.find(sender); it != senders_.end()) {
    Sender& s = it->second;
    const bool known = now_ms - s.first_ms >= limits_.known_after_ms;
    (known ? known_ : new_).splice((known ? known_ : new_).begin(), s.known ? known_ : new_,
                                   s.order);
    s.known = known;
    return s;
  }
  if (senders_.size() >= limits_.max_senders) {
    // New senders that have become known meanwhile join the known ones, as the least
    // recently heard.
    while (!new_.empty()) {
      Sender& last = senders_.at(new_.back());
      if (now_ms - last.first_ms < limits_.known_after_ms) break;
      known_.splice(known_.end(), new_, last.order);
      last.known = true;
    }
    // Only the new sender heard least recently is looked at (a known one when there is no
    // new one left), a bounded cost per request. While it has not refilled, the newcomer
    // shares the strangers' entry.
    std::list<std::string>& from = new_.empty() ? known_ : new_;
    if (from.empty() || !refilled(senders_.at(from.back()), now_ms)) {
      if (!strangers_used_) strangers_ = fresh(now_ms);
      strangers_used_ = true;
      return strangers_;
    }
    senders_.erase(from.back());
    from.pop_back();
  }
  new_.push_front(sender);
  Sender& s = senders_.emplace(sender, fresh(now_ms)).first->second;
  s.order = new_.begin();
  return s;
}

ReplyBudget::Verdict ReplyBudget::admit(const std::string& sender, int64_t now_ms,
                                        Charge charge) {
  charged_ = nullptr;
  refill_total(now_ms);
  if (charge == Charge::NamedPeer) return total_tokens_ > 0 ? Verdict::Answer : Verdict::TotalSpent;

  Sender& s = entry(sender, now_ms);
  refill(s, now_ms);
  // New senders (forged ones among them) leave the reserve to the known ones.
  const double floor = &s != &strangers_ && s.known ? 0 : limits_.reserve;
  if (charge == Charge::Echo) {
    if (s.bytes <= 0) return Verdict::SenderOverBudget;
    if (total_tokens_ <= floor) return Verdict::TotalSpent;
    charged_ = &s;
    return Verdict::Answer;
  }

  // The sender's own share first: what it may not have leaves the total untouched.
  // Calm again once the request budget has filled up.
  if (s.throttled && s.tokens >= limits_.sender_burst) s.throttled = false;
  const bool calm = !s.throttled && s.tokens >= 1;
  if (!calm) {
    // Asking faster than the budget refills: every request keeps it down, so the sender
    // stays throttled until it slows below the refill rate.
    s.throttled = true;
    s.tokens = std::max(s.tokens - 1, -limits_.sender_burst);
    if (now_ms - s.last_answer_ms < limits_.throttled_answer_ms) return Verdict::SenderOverBudget;
  }
  // A big answer left it in debt: nothing more until the debt is repaid.
  if (s.bytes <= 0) return Verdict::SenderOverBudget;
  if (total_tokens_ <= floor) return Verdict::TotalSpent;
  if (calm)
    s.tokens -= 1;
  else
    s.last_answer_ms = now_ms;
  charged_ = &s;
  return Verdict::Answer;
}

void ReplyBudget::spend(uint64_t bytes) {
  total_tokens_ = std::max(total_tokens_ - double(bytes), -limits_.total_burst);
  if (charged_ != nullptr)
    charged_->bytes = std::max(charged_->bytes - double(bytes), -limits_.sender_bytes_burst);
  charged_ = nullptr;
}

}  // namespace kovo
