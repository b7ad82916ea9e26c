#include "notice_gatherer.h"

#include <algorithm>
#include <charconv>

namespace kovo {

namespace {

// A notice as "<KEYWORD>:<dev>:<body>": the head up to its second ":", and the body.
struct Shape {
  std::string_view head;
  std::string_view body;
  bool mergeable = false;  // the body is items ended by ";" that may follow another body
  bool values = false;     // the items are values that may fold
};

Shape shape_of(std::string_view text) {
  Shape s;
  s.body = text;
  size_t k = 0;
  while (k < text.size() && text[k] >= 'A' && text[k] <= 'Z') ++k;
  if (k == 0 || k >= text.size() || text[k] != ':') return s;
  size_t d = k + 1;
  if (d < text.size() && text[d] == '-') ++d;
  const size_t digits = d;
  while (d < text.size() && text[d] >= '0' && text[d] <= '9') ++d;
  if (d == digits || d >= text.size() || text[d] != ':') return s;
  const std::string_view body = text.substr(d + 1);
  if (body.empty() || body.back() != ';') return s;
  s.head = text.substr(0, d + 1);
  s.body = body;
  s.mergeable = true;
  s.values = IsValueNotice(text.substr(0, k));
  return s;
}

void append_pair(std::string& out, int32_t n, int32_t v) {
  // Two int32 texts take at most 22 bytes: formatted in place, without a string per
  // number on every notice.
  char buf[24];
  char* const last = buf + sizeof buf;
  const auto a = std::to_chars(buf, last - 2, n);
  *a.ptr = ',';
  const auto b = std::to_chars(a.ptr + 1, last - 1, v);
  *b.ptr = ';';
  out.append(buf, size_t(b.ptr + 1 - buf));
}

}  // namespace

bool IsValueNotice(std::string_view k) {
  return k == "SD" || k == "DDP" || k == "SR" || k == "SDC" || k == "SSR" || k == "ED" ||
         k == "EA";
}

struct NoticeGatherer::Datagram {
  std::string text;
  size_t head = 0;      // the head's length; 0: the datagram takes no other notice
  bool values = false;  // its body is values that may fold
};

struct NoticeGatherer::Peer {
  std::string ip;
  uint16_t port = 0;
  std::string key;
  // Not folding: the notices gathered in order.
  std::deque<Datagram> queue;
  size_t queued = 0;
  // Folding: the latest value of each (head, n), then the notices that are no values.
  bool folding = false;
  std::map<std::string, std::map<int32_t, int32_t>, std::less<>> folded;
  size_t folded_values = 0;
  std::deque<Datagram> held;
  size_t held_bytes = 0;
  uint64_t folded_since = 0;  // for the log's "most"
  double tokens = 0;
  int64_t at_ms = 0;
  Host* host = nullptr;  // in hosts_, whose nodes stay put

  bool waiting() const { return folding || !queue.empty(); }
};

NoticeGatherer::NoticeGatherer(SendFn send, ClockFn clock, const Limits& limits)
    : send_(std::move(send)), clock_(std::move(clock)), limits_(limits) {
  // A datagram must fit each budget whole.
  const double largest = double(limits_.datagram_bytes + kHeaderBytes);
  limits_.address_burst = std::max(limits_.address_burst, largest);
  limits_.host_burst = std::max(limits_.host_burst, largest);
  limits_.total_burst = std::max(limits_.total_burst, largest);
  total_tokens_ = limits_.total_burst;
}

NoticeGatherer::~NoticeGatherer() = default;

NoticeGatherer::Peer& NoticeGatherer::peer(const std::string& ip, uint16_t port) {
  key_.assign(ip);
  key_ += ':';
  char buf[8];
  const auto r = std::to_chars(buf, buf + sizeof buf, port);
  key_.append(buf, size_t(r.ptr - buf));
  if (auto it = index_.find(key_); it != index_.end()) return *peers_[it->second];
  auto p = std::make_unique<Peer>();
  p->ip = ip;
  p->port = port;
  p->key = key_;
  p->tokens = limits_.address_burst;
  p->at_ms = clock_();
  const auto [host, made] = hosts_.try_emplace(ip);
  if (made) {
    host->second.tokens = limits_.host_burst;
    host->second.at_ms = p->at_ms;
  }
  ++host->second.peers;
  p->host = &host->second;
  index_.emplace(key_, peers_.size());
  peers_.push_back(std::move(p));
  return *peers_.back();
}

void NoticeGatherer::gather(std::deque<Datagram>& queue, size_t& bytes, std::string_view head,
                            std::string_view body, bool mergeable) {
  const size_t limit = std::max(limits_.datagram_bytes, head.size() + 1);
  while (!body.empty() || !mergeable) {
    if (mergeable && !queue.empty()) {
      Datagram& last = queue.back();
      if (last.head == head.size() && std::string_view(last.text).substr(0, last.head) == head &&
          last.text.size() < limit) {
        // As many whole items as fit; an item longer than a datagram goes alone.
        std::string_view part = body;
        if (last.text.size() + part.size() > limit) {
          const size_t cut = part.rfind(';', limit - last.text.size() - 1);
          part = cut == std::string_view::npos ? std::string_view() : part.substr(0, cut + 1);
        }
        if (!part.empty()) {
          last.text += part;
          bytes += part.size();
          body.remove_prefix(part.size());
          continue;
        }
      }
    }
    Datagram d;
    bytes += kHeaderBytes;
    if (!mergeable) {
      d.text = std::string(body);
      bytes += d.text.size();
      queue.push_back(std::move(d));
      return;
    }
    std::string_view part = body;
    if (head.size() + part.size() > limit) {
      const size_t cut = part.rfind(';', limit - head.size() - 1);
      part = cut == std::string_view::npos ? body.substr(0, body.find(';') + 1) : part.substr(0, cut + 1);
    }
    d.text.reserve(std::min(limit, head.size() + body.size()));
    d.text.append(head).append(part);
    d.head = head.size();
    d.values = IsValueNotice(head.substr(0, head.find(':')));
    bytes += d.text.size();
    body.remove_prefix(part.size());
    queue.push_back(std::move(d));
  }
}

void NoticeGatherer::fold(Peer& p, std::string_view head, std::string_view body) {
  // Pairs that do not read go on as text (the card layer never writes such).
  if (!ReadNoticePairs(body, [](int32_t, int32_t) {})) {
    hold(p, head, body, true);
    return;
  }
  auto it = p.folded.find(head);
  if (it == p.folded.end()) it = p.folded.emplace(std::string(head), std::map<int32_t, int32_t>{}).first;
  auto& values = it->second;
  ReadNoticePairs(body, [&](int32_t n, int32_t v) {
    if (auto at = values.find(n); at != values.end()) {
      at->second = v;
      ++counts_.replaced;
    } else if (p.folded_values >= limits_.folded_values ||
               folded_total_ >= limits_.total_folded_values) {
      ++counts_.dropped;
      return;
    } else {
      values.emplace(n, v);
      ++p.folded_values;
      ++folded_total_;
    }
    ++counts_.folded;
    ++p.folded_since;
  });
  if (values.empty()) p.folded.erase(it);
}

bool NoticeGatherer::room_to_hold(const Peer& p, size_t bytes) const {
  return p.held_bytes + bytes <= limits_.held_bytes &&
         held_total_ + bytes <= limits_.total_held_bytes;
}

void NoticeGatherer::hold(Peer& p, std::string_view head, std::string_view body, bool mergeable) {
  if (!room_to_hold(p, head.size() + body.size() + kHeaderBytes)) {
    ++counts_.dropped;
    return;
  }
  const size_t before = p.held_bytes;
  gather(p.held, p.held_bytes, head, body, mergeable);
  held_total_ += p.held_bytes - before;
}

void NoticeGatherer::start_folding(Peer& p) {
  p.folding = true;
  for (Datagram& d : p.queue) {
    const std::string_view text(d.text);
    if (d.values) {
      fold(p, text.substr(0, d.head), text.substr(d.head));
    } else if (!room_to_hold(p, d.text.size() + kHeaderBytes)) {
      ++counts_.dropped;
    } else {
      p.held_bytes += d.text.size() + kHeaderBytes;
      held_total_ += d.text.size() + kHeaderBytes;
      p.held.push_back(std::move(d));
    }
  }
  p.queue.clear();
  p.queued = 0;
}

void NoticeGatherer::add(const std::string& ip, uint16_t port, std::string_view text) {
  if (text.empty()) return;
  Peer& p = peer(ip, port);
  const Shape s = shape_of(text);
  const double cost = double(text.size() + kHeaderBytes);
  if (!p.folding && double(p.queued) + cost > p.tokens) {
    refill(p, clock_());
    // More than the address may be sent before the end of the pass: it folds from here.
    if (double(p.queued) + cost > p.tokens) start_folding(p);
  }
  if (!p.folding) {
    gather(p.queue, p.queued, s.head, s.body, s.mergeable);
    return;
  }
  if (s.values)
    fold(p, s.head, s.body);
  else
    hold(p, s.head, s.body, s.mergeable);
}

void NoticeGatherer::refill(Peer& p, int64_t now) const {
  if (now > p.at_ms)
    p.tokens = std::min(limits_.address_burst,
                        p.tokens + double(now - p.at_ms) * limits_.address_rate / 1000.0);
  p.at_ms = std::max(p.at_ms, now);
}

void NoticeGatherer::refill(Host& h, int64_t now) const {
  if (now > h.at_ms)
    h.tokens = std::min(limits_.host_burst,
                        h.tokens + double(now - h.at_ms) * limits_.host_rate / 1000.0);
  h.at_ms = std::max(h.at_ms, now);
}

void NoticeGatherer::refill_total(int64_t now) {
  if (total_at_ms_ == INT64_MIN) total_at_ms_ = now;
  if (now > total_at_ms_)
    total_tokens_ = std::min(limits_.total_burst,
                             total_tokens_ + double(now - total_at_ms_) * limits_.total_rate / 1000.0);
  total_at_ms_ = std::max(total_at_ms_, now);
}

bool NoticeGatherer::spend(Peer& p, size_t text_bytes, int64_t now) {
  refill(p, now);
  refill(*p.host, now);
  refill_total(now);
  const double bytes = double(text_bytes + kHeaderBytes);
  if (p.tokens < bytes || p.host->tokens < bytes || total_tokens_ < bytes) return false;
  p.tokens -= bytes;
  p.host->tokens -= bytes;
  total_tokens_ -= bytes;
  return true;
}

bool NoticeGatherer::send_waiting(Peer& p, int64_t now) {
  const auto send = [&](const std::string& text) {
    send_(p.ip, p.port, text);
    bytes_sent_ += text.size();
    ++datagrams_sent_;
  };
  if (!p.folding) {
    while (!p.queue.empty()) {
      const Datagram& d = p.queue.front();
      if (!spend(p, d.text.size(), now)) {
        start_folding(p);
        return false;
      }
      send(d.text);
      p.queued -= d.text.size() + kHeaderBytes;
      p.queue.pop_front();
    }
    return true;
  }
  // Notices that are no values first (a ping must not wait for a flood of values to end,
  // or the peer is dropped), then the latest values, head by head, each in output order,
  // as many as the budgets pay for now.
  while (!p.held.empty()) {
    const Datagram& d = p.held.front();
    if (!spend(p, d.text.size(), now)) return false;
    send(d.text);
    p.held_bytes -= d.text.size() + kHeaderBytes;
    held_total_ -= d.text.size() + kHeaderBytes;
    p.held.pop_front();
  }
  while (!p.folded.empty()) {
    refill(p, now);
    refill(*p.host, now);
    refill_total(now);
    const double paid = std::min({p.tokens, p.host->tokens, total_tokens_}) - kHeaderBytes;
    const size_t room = std::min(limits_.datagram_bytes, size_t(std::max(paid, 0.0)));
    auto it = p.folded.begin();
    std::string text = it->first;
    auto& values = it->second;
    auto v = values.begin();
    size_t taken = 0;
    for (; v != values.end(); ++v, ++taken) {
      const size_t before = text.size();
      append_pair(text, v->first, v->second);
      if (text.size() > room) {
        text.resize(before);
        break;
      }
    }
    if (taken == 0 || !spend(p, text.size(), now)) return false;
    send(text);
    values.erase(values.begin(), v);
    p.folded_values -= taken;
    folded_total_ -= taken;
    if (values.empty()) p.folded.erase(it);
  }
  p.folding = false;
  return true;
}

void NoticeGatherer::flush() {
  if (peers_.empty()) return;
  const int64_t now = clock_();
  const size_t n = peers_.size();
  const size_t start = next_ % n;
  bool moved = false;
  for (size_t i = 0; i < n; ++i) {
    Peer& p = *peers_[(start + i) % n];
    if (!send_waiting(p, now) && !moved && total_tokens_ < double(limits_.datagram_bytes)) {
      // The total ran out here: this address is served first next time.
      next_ = (start + i) % n;
      moved = true;
    }
  }
  if (!moved) next_ = start + 1;
  // An address with nothing waiting and its whole budget back is forgotten.
  for (size_t i = peers_.size(); i-- > 0;) {
    Peer& p = *peers_[i];
    if (p.waiting()) continue;
    refill(p, now);
    if (p.tokens < limits_.address_burst) continue;
    if (p.folded_since > 0) folded_by_address_[p.key] += p.folded_since;
    --p.host->peers;
    index_.erase(p.key);
    if (i + 1 != peers_.size()) {
      peers_[i] = std::move(peers_.back());
      index_[peers_[i]->key] = i;
    }
    peers_.pop_back();
  }
  // A host is forgotten once it has no address left and its whole budget back.
  for (auto it = hosts_.begin(); it != hosts_.end();) {
    refill(it->second, now);
    if (it->second.peers == 0 && it->second.tokens >= limits_.host_burst)
      it = hosts_.erase(it);
    else
      ++it;
  }
}

bool NoticeGatherer::pending() const {
  return std::any_of(peers_.begin(), peers_.end(), [](const auto& p) { return p->waiting(); });
}

void NoticeGatherer::clear() {
  peers_.clear();
  index_.clear();
  hosts_.clear();
  next_ = 0;
  folded_total_ = 0;
  held_total_ = 0;
}

NoticeGatherer::Counts NoticeGatherer::take_counts() {
  for (auto& p : peers_) {
    if (p->folded_since > 0) folded_by_address_[p->key] += p->folded_since;
    p->folded_since = 0;
  }
  Counts c = counts_;
  uint64_t most = 0;
  for (const auto& [key, n] : folded_by_address_)
    if (n > most) {
      most = n;
      c.most = key;
    }
  counts_ = Counts{};
  folded_by_address_.clear();
  return c;
}

}  // namespace kovo
