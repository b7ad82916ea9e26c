#pragma once
// The card notices of one pass of the event loop, gathered per subscriber address and
// sent at the end of the pass under a byte budget.
//
// Consecutive notices to one address with the same head ("SD:<dev>:", "EA:<dev>:",
// "SK:<dev>:" ...) share one datagram: their bodies follow each other after the one
// head, in the order they were written, so a peer that reads a pair list until the text
// is used up learns every write as before. A datagram never grows past
// Limits::datagram_bytes; other notices (PING, STOPDEVICE) go as they are, in order.
//
// Each address (ip:port) has a budget of bytes a second, each host (ip) one for all its
// ports, and all addresses together one more; a datagram counts with its IPv4 and UDP
// headers.
// When an address cannot be sent what it was given, its values fold: each output (or
// input, relay, digit ...) keeps only its latest value until the budget allows, and
// then those latest values go. Notices that are not values (keys, pings, removals) wait
// in order too, a bounded number, and go first (beyond that number they are dropped).
// What was folded or dropped is counted for the log.
//
// Plain C++, one thread; the clock is given so that tests control it.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kovo {

// The notices whose body is a list of «<n>,<v>;» values, each the state of one output,
// input, relay, digit ... of the card: of those only the latest value matters.
bool IsValueNotice(std::string_view keyword);

// Reads a notice body's «<n>,<v>;» pairs; false when it is not made of them alone.
template <class F>
bool ReadNoticePairs(std::string_view body, F&& each) {
  const char* p = body.data();
  const char* const end = p + body.size();
  while (p < end) {
    int32_t n = 0, v = 0;
    auto r = std::from_chars(p, end, n);
    if (r.ec != std::errc() || r.ptr == end || *r.ptr != ',') return false;
    r = std::from_chars(r.ptr + 1, end, v);
    if (r.ec != std::errc() || r.ptr == end || *r.ptr != ';') return false;
    p = r.ptr + 1;
    each(n, v);
  }
  return true;
}

class NoticeGatherer {
 public:
  struct Limits {
    // Under the 1,472 bytes that an Ethernet frame carries without fragments, with room
    // for a tunnel's headers: a lost fragment would lose the whole datagram.
    size_t datagram_bytes = 1400;
    // A card of four boards scanning its strobes writes about 40 kB a second of gathered
    // notices: a borrower of such a card gets every write.
    double address_rate = 64 * 1024;  // bytes a second, per subscriber address
    double address_burst = 16 * 1024;
    // A host's ports together: a monitor and a borrowing server on one machine each get
    // their whole share.
    double host_rate = 128 * 1024;
    double host_burst = 32 * 1024;
    double total_rate = 1024 * 1024;  // bytes a second, all addresses together
    double total_burst = 128 * 1024;
    // What an address that waits for its budget may keep: folded values, and notices
    // that are not values (their bytes); and all addresses together.
    size_t folded_values = 8192;
    size_t held_bytes = 16 * 1024;
    size_t total_folded_values = 256 * 1024;
    size_t total_held_bytes = 4 * 1024 * 1024;
  };
  // What one datagram costs on the wire: its text plus the IPv4 and UDP headers.
  static constexpr size_t kHeaderBytes = 28;

  using SendFn = std::function<void(const std::string& ip, uint16_t port, std::string_view text)>;
  using ClockFn = std::function<int64_t()>;  // milliseconds, monotonic

  // What was held back since the last take_counts().
  struct Counts {
    uint64_t folded = 0;    // values that waited for the budget, each kept as its latest
    uint64_t replaced = 0;  // of them, values that a later value of the same output replaced
    uint64_t dropped = 0;   // notices that were not values, dropped while their address waited
    std::string most;       // the address ("ip:port") with the most folded values
  };

  NoticeGatherer(SendFn send, ClockFn clock) : NoticeGatherer(std::move(send), std::move(clock), Limits{}) {}
  NoticeGatherer(SendFn send, ClockFn clock, const Limits& limits);
  ~NoticeGatherer();
  NoticeGatherer(const NoticeGatherer&) = delete;
  NoticeGatherer& operator=(const NoticeGatherer&) = delete;

  // One notice's text for ip:port.
  void add(const std::string& ip, uint16_t port, std::string_view text);
  // Sends what the budgets allow; what they do not waits (folded) for a later flush.
  void flush();
  // Something is gathered or waiting for its budget.
  bool pending() const;
  // Forgets everything gathered (the socket closed).
  void clear();

  Counts take_counts();
  uint64_t bytes_sent() const { return bytes_sent_; }
  uint64_t datagrams_sent() const { return datagrams_sent_; }

 private:
  struct Datagram;
  struct Peer;
  struct Host {
    double tokens = 0;
    int64_t at_ms = 0;
    size_t peers = 0;
  };
  Peer& peer(const std::string& ip, uint16_t port);
  // Appends to the datagrams in order, sharing the last one's head when it can.
  void gather(std::deque<Datagram>& queue, size_t& bytes, std::string_view head,
              std::string_view body, bool mergeable);
  void fold(Peer& p, std::string_view head, std::string_view body);
  // Keeps a notice that is no value in order while the address waits; dropped (and
  // counted) past what may be kept.
  void hold(Peer& p, std::string_view head, std::string_view body, bool mergeable);
  bool room_to_hold(const Peer& p, size_t bytes) const;
  void start_folding(Peer& p);
  // Sends the peer's datagrams while the budgets allow; false when one had to wait.
  bool send_waiting(Peer& p, int64_t now);
  bool spend(Peer& p, size_t bytes, int64_t now);
  void refill(Peer& p, int64_t now) const;
  void refill(Host& h, int64_t now) const;
  void refill_total(int64_t now);

  SendFn send_;
  ClockFn clock_;
  Limits limits_;
  std::vector<std::unique_ptr<Peer>> peers_;
  std::unordered_map<std::string, size_t> index_;  // "ip:port" -> position in peers_
  std::unordered_map<std::string, Host> hosts_;    // ip -> its budget; kept until refilled
  std::string key_;     // reused for lookups
  size_t next_ = 0;     // the peer served first at the next flush, for fairness
  double total_tokens_;
  int64_t total_at_ms_ = INT64_MIN;
  uint64_t bytes_sent_ = 0, datagrams_sent_ = 0;
  size_t folded_total_ = 0, held_total_ = 0;
  Counts counts_;
  std::map<std::string, uint64_t> folded_by_address_;
};

}  // namespace kovo
