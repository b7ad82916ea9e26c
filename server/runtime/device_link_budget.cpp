#include "device_link_budget.h"

#include <algorithm>
#include <cmath>

namespace kovo {

namespace {

double refilled_value(double tokens, int64_t from_ms, int64_t now_ms, double rate, double cap) {
  const int64_t dt = now_ms > from_ms ? now_ms - from_ms : 0;
  return std::min(cap, tokens + rate * double(dt) / 1000.0);
}

}  // namespace

ReplyBudget::ReplyBudget(const Limits& limits)
    : limits_(limits), total_tokens_(limits.total_burst), peers_tokens_(limits.peers_burst) {}

void ReplyBudget::refill_total(int64_t now_ms) {
  if (total_at_ms_ != INT64_MIN) {
    total_tokens_ = refilled_value(total_tokens_, total_at_ms_, now_ms, limits_.total_rate,
                                   limits_.total_burst);
    peers_tokens_ = refilled_value(peers_tokens_, total_at_ms_, now_ms, limits_.peers_rate,
                                   limits_.peers_burst);
  }
  total_at_ms_ = std::max(total_at_ms_, now_ms);
}

void ReplyBudget::refill(Sender& s, int64_t now_ms) const {
  s.tokens = refilled_value(s.tokens, s.at_ms, now_ms, limits_.sender_rate, limits_.sender_burst);
  s.bytes = refilled_value(s.bytes, s.at_ms, now_ms, limits_.sender_bytes_rate,
                           limits_.sender_bytes_burst);
  if (now_ms > s.at_ms) s.took *= std::exp(-double(now_ms - s.at_ms) / double(limits_.lately_ms));
  s.at_ms = std::max(s.at_ms, now_ms);
}

bool ReplyBudget::refilled(const Sender& s, int64_t now_ms) const {
  Sender copy = s;
  refill(copy, now_ms);
  // A known one heard lately is still counted among those sharing the reserve.
  return copy.tokens >= limits_.sender_burst && copy.bytes >= limits_.sender_bytes_burst &&
         !s.sharing;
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
    prune_sharing(now_ms);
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

void ReplyBudget::prune_sharing(int64_t now_ms) {
  while (!sharing_.empty() && now_ms - sharing_.back()->heard_ms > limits_.sharing_ms) {
    sharing_.back()->sharing = false;
    sharing_.pop_back();
  }
}

ReplyBudget::Verdict ReplyBudget::from_total(Sender& s, bool known) {
  // The peers' part is below what anyone else may spend.
  const double level = total_tokens_ - std::clamp(peers_tokens_, 0.0, limits_.peers_burst);
  if (level > limits_.reserve) {
    charged_ = &s;
    return Verdict::Answer;
  }
  // New senders (forged ones among them) leave the reserve to the known ones.
  if (!known || level <= 0) return Verdict::TotalSpent;

  // Fair shares: one that took less than half an equal share of the total lately (one
  // share more is counted, for a known sender that comes back) may draw on it; those that
  // took more give way. A flood that takes the whole total, however many addresses it
  // comes from, takes more than an equal share on each of them.
  const double equal_share = limits_.total_rate / double(sharing_.size() + 1);
  if (s.took >= equal_share / 2) return Verdict::TotalSpent;
  charged_ = &s;
  return Verdict::Answer;
}

void ReplyBudget::share(Sender& s, int64_t now_ms) {
  prune_sharing(now_ms);
  if (s.sharing) sharing_.erase(s.sharing_at);
  sharing_.push_front(&s);
  s.sharing_at = sharing_.begin();
  s.sharing = true;
  s.heard_ms = now_ms;
}

ReplyBudget::Verdict ReplyBudget::admit(const std::string& sender, int64_t now_ms,
                                        Charge charge) {
  charged_ = nullptr;
  charged_peers_ = false;
  refill_total(now_ms);
  const bool peers_part = peers_tokens_ > 0 && total_tokens_ > 0;
  if (charge == Charge::NamedEcho && peers_part) {
    charged_peers_ = true;
    return Verdict::Answer;
  }

  Sender& s = entry(sender, now_ms);
  refill(s, now_ms);
  const bool stranger = &s == &strangers_;
  // A peer the settings name is known from the start.
  const bool named = charge == Charge::NamedPeer || charge == Charge::NamedEcho;
  const bool known = !stranger && (s.known || named);
  const Verdict over = stranger ? Verdict::NewSendersShareSpent : Verdict::SenderOverBudget;
  if (known) share(s, now_ms);
  if (charge == Charge::Echo || charge == Charge::NamedEcho) {
    if (s.bytes <= 0) return over;
    return from_total(s, known);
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
    if (now_ms - s.last_answer_ms < limits_.throttled_answer_ms) return over;
  }
  if (charge == Charge::NamedPeer && peers_part) {
    charged_peers_ = true;
  } else {
    // A big answer left it in debt: nothing more until the debt is repaid.
    if (s.bytes <= 0) return over;
    if (const Verdict v = from_total(s, known); v != Verdict::Answer) return v;
  }
  if (calm)
    s.tokens -= 1;
  else
    s.last_answer_ms = now_ms;
  return Verdict::Answer;
}

void ReplyBudget::spend(uint64_t bytes) {
  const double b = double(bytes);
  total_tokens_ = std::max(total_tokens_ - b, -limits_.total_burst);
  if (charged_peers_) peers_tokens_ = std::max(peers_tokens_ - b, -limits_.peers_burst);
  if (charged_ != nullptr) {
    charged_->bytes = std::max(charged_->bytes - b, -limits_.sender_bytes_burst);
    charged_->took += b * 1000.0 / double(limits_.lately_ms);
  }
  charged_ = nullptr;
  charged_peers_ = false;
}

}  // namespace kovo
