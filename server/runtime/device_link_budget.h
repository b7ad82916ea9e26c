#pragma once
// What the device link may answer: a forged source address must not turn the server into
// an amplifier, so answers are counted in bytes, headers included.
//
// Each sender address has a small budget of answered requests (a sender that keeps asking
// faster than it refills gets one answer a second until it has been quiet for a while)
// and a share of bytes. All answers together spend one total of bytes, laid out from the
// bottom:
// - the peers' part: kept for the answers between a slave and its master (Charge::
//   NamedPeer, NamedEcho), which no other sender can spend. It refills at its own rate, so
//   a peer the settings name cannot take more than that part and its own share of bytes.
//   Their questions are held to the sender's budget of requests as anyone's, so that
//   questions forged in a peer's name spend no more of the part than that peer may ask;
// - the reserve: only for senders heard for a while (a monitor, a master or slave that
//   pings), so that a flood of new (forged) addresses cannot spend what they need. Known
//   senders share it by fair shares (max-min): those that took more than half an equal
//   share of the total lately give way to those that took less. So a flood from known
//   addresses takes the rest of the total, and a monitor that asks now and then finds
//   the reserve;
// - the rest, first come first served.
//
// An answer is whole or not at all: a cut card list or INFO would look complete to a
// monitor. Its bytes are known only once it is made, so a budget answers while it is not
// in debt and is charged the real bytes afterwards (spend); one big answer may leave it in
// debt, and nothing more is answered from it until the debt is repaid. Over any t seconds
// the total sends at most total_burst + total_rate * t plus one answer.
//
// The table of senders is bounded. A sender is forgotten only once its budgets have
// refilled, so coming back fresh gives it nothing it would not have had; new senders are
// forgotten before known ones, so a flood of new addresses does not push a known monitor
// out; when no sender can be forgotten, new senders share one entry (one sender's share
// for all of them).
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
    double sender_bytes_rate = 8192;     // bytes a second, per sender
    // A monitor's first contact at once: INFO, a list of 256 cards and one card's state.
    double sender_bytes_burst = 32768;
    double total_rate = 65536;   // bytes a second, all answers together
    double total_burst = 65536;
    // The total's last bytes, kept for the peers the settings name; refilled at its own
    // rate.
    double peers_rate = 8192;
    double peers_burst = 8192;
    double reserve = 16384;      // the bytes above the peers' part: only for known senders
    int64_t known_after_ms = 10000;  // a sender heard this long ago is known
    // The known senders heard this recently share the reserve, by what each took of the
    // total over about lately_ms.
    int64_t sharing_ms = 2000;
    int64_t lately_ms = 1000;
    size_t max_senders = 1024;
  };
  enum class Verdict {
    Answer,
    SenderOverBudget,  // the sender's own share of requests or bytes is spent
    // The sender is new and, the table being full, shares the one entry of new senders,
    // whose share is spent.
    NewSendersShareSpent,
    TotalSpent,  // all answers together: what this sender may take of the total is spent
  };
  // Which budgets an answer is held to.
  enum class Charge {
    OwnShare,   // the sender's own budgets, then the total
    // An answer no bigger than its request (many come at once: a lender's pings and card
    // lines): the sender's byte share, then the total.
    Echo,
    // A question between a slave and its master (a list, an announcement): the sender's
    // budget of requests as OwnShare, then the peers' part, then as OwnShare for a known
    // sender.
    NamedPeer,
    // An answer between them that comes with the pair's own traffic, many at once (an
    // echo of a card's ping, the LINKDEVICE of a listed card): the peers' part, then as
    // Echo for a known sender.
    NamedEcho,
  };

  // What one datagram costs on the wire: its text plus the IPv4 and UDP headers.
  static constexpr size_t kHeaderBytes = 28;
  static constexpr uint64_t Weight(size_t text_bytes) { return text_bytes + kHeaderBytes; }

  ReplyBudget() : ReplyBudget(Limits{}) {}
  explicit ReplyBudget(const Limits& limits);

  // One request of `sender` at `now_ms` (monotonic).
  Verdict admit(const std::string& sender, int64_t now_ms, Charge charge = Charge::OwnShare);
  // The bytes (Weight of each datagram) that the answer just admitted sent.
  void spend(uint64_t bytes);

  size_t senders() const { return senders_.size(); }

 private:
  struct Sender {
    double tokens = 0;  // requests
    double bytes = 0;
    int64_t at_ms = 0;
    int64_t first_ms = 0;
    bool throttled = false;
    int64_t last_answer_ms = INT64_MIN / 2;
    bool known = false;  // in known_, else in new_
    std::list<std::string>::iterator order;
    // Bytes a second it took of the total lately (a moving average over lately_ms).
    double took = 0;
    int64_t heard_ms = 0;  // when it was last heard as a known sender
    bool sharing = false;  // in sharing_
    std::list<Sender*>::iterator sharing_at;
  };
  void refill_total(int64_t now_ms);
  void refill(Sender& s, int64_t now_ms) const;
  bool refilled(const Sender& s, int64_t now_ms) const;
  // The sender's entry, made when new; the shared entry when the table is full and no
  // one in it can be forgotten.
  Sender& entry(const std::string& sender, int64_t now_ms);
  Sender fresh(int64_t now_ms) const;
  // The total past the sender's own budgets: the open part, or a known sender's part of
  // the reserve.
  Verdict from_total(Sender& s, bool known);
  // A known sender heard now shares the reserve; those not heard lately no longer do.
  void share(Sender& s, int64_t now_ms);
  void prune_sharing(int64_t now_ms);

  Limits limits_;
  double total_tokens_;
  double peers_tokens_;
  int64_t total_at_ms_ = INT64_MIN;
  std::unordered_map<std::string, Sender> senders_;
  // Most recently heard first: senders heard for less than known_after_ms, and the others.
  std::list<std::string> new_, known_;
  // The known senders heard lately, the latest first: they share the reserve.
  std::list<Sender*> sharing_;
  Sender strangers_;              // the new senders that the full table cannot take
  bool strangers_used_ = false;
  // What the next spend() takes: the sender's share, and the peers' part.
  Sender* charged_ = nullptr;
  bool charged_peers_ = false;
};

}  // namespace kovo
