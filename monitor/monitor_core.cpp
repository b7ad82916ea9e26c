#include "monitor_core.h"

#include <algorithm>
#include <tuple>

#include "device_link_text.h"
#include "proof_token.h"

namespace kovo::monitor {

namespace {

constexpr int64_t kShortestPeriodMs = 500;          // closer lines are duplicates
constexpr int64_t kForgetDroppedMs = 10 * 60 * 1000;  // how long a dropped server is remembered
constexpr size_t kRememberedDropped = 4 * MonitorCore::kMaxServers;

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

std::string Address(const Endpoint& e) { return e.ip + ":" + std::to_string(e.port); }

int InfoIndex(char key) {
  if (key >= '1' && key <= '9') return key - '1';
  if (key >= 'A' && key <= 'C') return key - 'A' + 9;
  return -1;
}

}  // namespace

MonitorCore::MonitorCore(Send send, MonitorView* view)
    : send_(std::move(send)),
      view_(view),
      refusals_([this](const std::string& line) {
                  if (view_) view_->console_line(line);
                },
                [this] { return now_ms_; }) {
  io_map_.set_send([this](const std::string& text) { send_linked(text); });
  special_panel_.set_send([this](const std::string& text) { send_linked(text); });
}

const okovo* MonitorCore::server(int id) const {
  for (const auto& s : servers_)
    if (s->id == id) return s.get();
  return nullptr;
}

okovo* MonitorCore::find(const Endpoint& at) {
  for (const auto& s : servers_)
    if (s->address == at) return s.get();
  return nullptr;
}

void MonitorCore::receive(std::string_view text, const Endpoint& from, int64_t now_ms) {
  now_ms_ = now_ms;
  if (console_on && view_) {
    // The console keeps its last lines: each is cut to the longest line the monitor keeps.
    const std::string shown = text.size() > kMaxLineBytes
                                  ? std::string(text.substr(0, kMaxLineBytes)) + "... (" +
                                        std::to_string(text.size()) + " bytes)"
                                  : std::string(text);
    view_->console_line("Received \"" + shown + "\" from " + from.ip + " on port " +
                        std::to_string(from.port));
  }

  // Lines whose text is kept (presence, information, card lines) have a longest length.
  if ((StartsWith(text, "KOVO") || StartsWith(text, "INFO") || StartsWith(text, "DEVICES")) &&
      text.size() > kMaxLineBytes) {
    refused("long", "Line of " + std::to_string(text.size()) + " bytes from " + Address(from) +
                        " refused (at most " + std::to_string(kMaxLineBytes) + " bytes)");
    return;
  }

  if (StartsWith(text, "KOVO")) presence(text, from, now_ms);

  // Only an echoed token lists a sender: any other answer can be sent blind.
  if (StartsWith(text, "PONG")) echoed(text, from, now_ms);

  const int info = text.size() >= 5 && StartsWith(text, "INFO") ? InfoIndex(text[4]) : -1;
  if (info >= 0 && find(from)) {
    info_[size_t(info)] = std::string(text.size() > 6 ? text.substr(6) : std::string_view());
    if (view_) view_->info_changed();
  }

  if (StartsWith(text, "CDEVICES")) {
    if (okovo* s = find(from); s && !s->cards.empty()) {
      s->cards.clear();
      if (view_) view_->cards_cleared(*s);
    }
  }

  if (StartsWith(text, "DEVICES")) {
    if (okovo* s = find(from)) {
      if (s->cards.size() >= kMaxCardsPerServer) {
        refused("cards", "Card line from " + Address(from) + " refused: the server has " +
                             std::to_string(kMaxCardsPerServer) + " cards listed");
      } else {
        s->cards.emplace_back(text.size() > 8 ? text.substr(8) : std::string_view());
        if (view_) view_->card_added(*s, s->cards.size() - 1);
      }
    }
  }

  // Pings and notices are taken only from the server whose card window is open, and a
  // ping is echoed only for the window's card: an echo would prove to the server any
  // subscription forged in the monitor's name.
  const bool from_linked = card_window_ != CardWindow::None && from == linked_;
  if (StartsWith(text, "PING") && from_linked && is_linked_card_ping(text.substr(4)))
    send_(from, "PONG" + std::string(text.substr(4)) + ":");

  if (from_linked && (StartsWith(text, "ED:") || StartsWith(text, "SD:") ||
                      StartsWith(text, "SR:") || StartsWith(text, "EA:") ||
                      StartsWith(text, "SK:")))
    apply_notice(text, from);

  if (StartsWith(text, "DEVICE_INFO:")) link_card(text.substr(12), from);
}

namespace {

// The gap between two presence lines as the sender's period: closer lines are duplicates,
// and no gap stretches it beyond the longest period.
int64_t Learned(int64_t period_ms, int64_t gap_ms) {
  if (gap_ms < kShortestPeriodMs) return period_ms;
  return std::min(gap_ms, MonitorCore::kLongestPeriodMs);
}

}  // namespace

void MonitorCore::presence(std::string_view text, const Endpoint& from, int64_t now_ms) {
  const size_t hash = text.find('#');
  if (hash == std::string_view::npos) return;
  FieldReader r(text.substr(hash + 1));
  const auto instance = r.number();
  if (!instance) return;

  for (size_t i = 0; i < servers_.size(); ++i) {
    okovo& s = *servers_[i];
    if (s.address != from) continue;
    s.period_ms = Learned(s.period_ms, now_ms - s.last_heard_ms);
    s.last_heard_ms = now_ms;
    if (s.instance == *instance) {
      s.next.reset();  // the server says its number: a line naming another was not its own
      return;
    }
    another_instance(i, text, *instance, now_ms);
    return;
  }
  hear_candidate(text, from, *instance, now_ms);
}

void MonitorCore::another_instance(size_t index, std::string_view text, int64_t instance,
                                   int64_t now_ms) {
  okovo& s = *servers_[index];
  if (s.next && s.next->instance == instance) {
    s.next->line = std::string(text);
    if (take_new_instance(index, now_ms)) return;
    if (!s.next->echoed && now_ms - s.next->asked_ms >= kAskAgainMs) {
      s.next->asked_ms = now_ms;
      send_(s.address, "PING" + s.next->token);
    }
    return;
  }
  // A new card list on that server (or a restart), or a forger's line in its name: the
  // address is asked to echo a token, at most twice a second whatever a forger sends.
  if (s.next && now_ms - s.next->asked_ms < kShortestPeriodMs) {
    refused("instance", "Presence line from " + Address(s.address) +
                            " refused: its server was asked about another number a moment ago");
    return;
  }
  s.next = NewInstance{.line = std::string(text), .instance = instance, .heard_ms = now_ms,
                       .asked_ms = now_ms, .token = NewProofToken()};
  send_(s.address, "PING" + s.next->token);
}

bool MonitorCore::take_new_instance(size_t index, int64_t now_ms) {
  okovo& s = *servers_[index];
  const int64_t period = s.period_ms > 0 ? s.period_ms : kDefaultPeriodMs;
  if (!s.next || !s.next->echoed || now_ms - s.next->heard_ms < period + kLateMs) return false;
  // Listed again from scratch: its cards, and the card window open on it, were of the
  // old number.
  const Candidate again{.address = s.address, .line = s.next->line, .instance = s.next->instance,
                        .last_heard_ms = s.last_heard_ms, .period_ms = s.period_ms, .token = {}};
  remove_server(index);
  ask_for_cards(list(again), now_ms);
  return true;
}

MonitorCore::Heard MonitorCore::remember_heard(const Endpoint& from, int64_t now_ms) {
  const auto [it, added] = heard_.try_emplace(from);
  int64_t period = 0;
  if (!added) {
    const int64_t gap = now_ms - it->second.heard_ms;
    if (gap < kShortestPeriodMs) return {&it->second, 0};  // a duplicate of the line just heard
    if (gap <= kLongestPeriodMs) period = gap;
  }
  it->second.heard_ms = now_ms;
  auto& lines = heard_hosts_[from.ip];
  if (!lines.empty()) heard_turns_.erase({lines.size(), -lines.front().second, from.ip});
  lines.emplace_back(from.port, now_ms);
  heard_turns_.insert({lines.size(), -lines.front().second, from.ip});
  // Making room may forget this very sender, when every host holds one line of this moment.
  if (++heard_count_ > kRememberedSenders && forget_heard() == from) return {nullptr, period};
  return {&it->second, period};
}

std::optional<Endpoint> MonitorCore::forget_heard() {
  // The host that holds the most gives way, its line heard longest ago first: a flood
  // from some hosts churns through their own lines, and one from new addresses forgets
  // the oldest.
  const auto [count, oldest, host] = *heard_turns_.rbegin();
  heard_turns_.erase(std::prev(heard_turns_.end()));
  const auto it = heard_hosts_.find(host);
  auto& lines = it->second;
  const auto [port, when] = lines.front();
  lines.pop_front();
  --heard_count_;
  std::optional<Endpoint> forgotten;
  if (const auto h = heard_.find(Endpoint{host, port}); h != heard_.end() && h->second.heard_ms == when) {
    forgotten = h->first;
    heard_.erase(h);
  }
  if (lines.empty()) heard_hosts_.erase(it);
  else heard_turns_.insert({lines.size(), -lines.front().second, host});
  return forgotten;
}

void MonitorCore::hear_candidate(std::string_view text, const Endpoint& from, int64_t instance,
                                 int64_t now_ms) {
  set_aside_unanswered(now_ms);
  const auto [heard, repeat_period] = remember_heard(from, now_ms);
  for (Candidate& c : candidates_) {
    if (c.address != from) continue;
    c.period_ms = Learned(c.period_ms, now_ms - c.last_heard_ms);
    c.last_heard_ms = now_ms;
    c.line = std::string(text);
    c.instance = instance;
    // One held back by the budget is asked now, unless it failed before: then it waits
    // for the tick.
    if (c.asked_ms < 0 && c.failures == 0) ask_at_once(c, now_ms);
    return;
  }

  const int failures = heard ? heard->failures : 0;

  // A listed server that was dropped and comes back: the gap is its period, so a slow
  // server is not dropped again after 6 s.
  int64_t period = repeat_period;
  if (auto it = dropped_heard_.find(from); it != dropped_heard_.end()) {
    period = Learned(0, now_ms - it->second);
    dropped_heard_.erase(it);
  }
  if (heard && heard->echoed_late) {
    heard->echoed_late = false;
    list_echoed(Candidate{.address = from, .line = std::string(text), .instance = instance,
                          .last_heard_ms = now_ms, .period_ms = period, .token = {}},
                now_ms);
    return;
  }
  if (candidates_.size() >= kMaxCandidates) make_room_for_candidate(from.ip, period > 0, failures > 0);
  if (candidates_.size() >= kMaxCandidates) {
    refused("waiting", "Presence line from " + Address(from) + " refused: " +
                           std::to_string(kMaxCandidates) + " senders wait for an answer");
    return;
  }
  Candidate& c = candidates_.emplace_back(Candidate{.address = from,
                                                    .line = std::string(text),
                                                    .instance = instance,
                                                    .last_heard_ms = now_ms,
                                                    .period_ms = period,
                                                    .failures = failures,
                                                    .token = failures > 0 && !heard->token.empty()
                                                                 ? heard->token
                                                                 : NewProofToken()});
  // One that failed before is asked at a tick, after those that have not; it is asked
  // with its last token again, so that the echo of its last question still counts.
  if (failures == 0) ask_at_once(c, now_ms);
}

void MonitorCore::set_aside_unanswered(int64_t now_ms) {
  std::erase_if(candidates_, [&](const Candidate& c) {
    if (c.asked_ms < 0 || now_ms - c.asked_ms < kAnswerWaitMs) return false;
    if (const auto h = heard_.find(c.address); h != heard_.end()) {
      h->second.failures = std::min(c.failures + 1, kMostFailuresCounted);
      h->second.token = c.token;
    }
    refused("set aside", "Sender " + Address(c.address) +
                             " set aside: it did not echo its token; its next line is asked behind "
                             "the senders that did");
    return true;
  });
}

bool MonitorCore::favour_repeated() const {
  const auto repeating = std::count_if(candidates_.begin(), candidates_.end(), [](const Candidate& c) {
    return c.period_ms > 0 && c.failures == 0;
  });
  return size_t(repeating) <= kMaxCandidates / 2;
}

void MonitorCore::make_room_for_candidate(const std::string& host, bool repeated, bool failed) {
  // Those asked a moment ago wait for their answer. Of the others, one that failed before
  // gives way first, then the host that holds the most, then (while those that repeat
  // their line are favoured) a sender heard once before one that repeats it, then the one
  // heard longest ago: a flood from a few hosts churns through their own places, a server
  // alone on its host keeps its place, and among hosts alike, a flood of senders heard
  // once takes no place of one that repeats its line. One that failed takes the place of
  // another that failed only.
  const bool favour = favour_repeated();
  std::map<std::string_view, size_t> held;
  for (const Candidate& c : candidates_) ++held[c.address.ip];
  ++held[host];  // the newcomer counts for its host
  using Turn = std::tuple<bool, size_t, bool, int64_t>;  // the greatest gives way
  auto pick = candidates_.end();
  Turn pick_turn{};
  for (auto it = candidates_.begin(); it != candidates_.end(); ++it) {
    if (it->asked_ms >= 0) continue;  // those past their wait were set aside just before
    const Turn turn{it->failures > 0, held[it->address.ip], favour && it->period_ms == 0, -it->last_heard_ms};
    if (pick == candidates_.end() || turn > pick_turn) {
      pick = it;
      pick_turn = turn;
    }
  }
  if (pick == candidates_.end()) return;
  if (failed && pick->failures == 0) return;
  const bool over_failed = !failed && pick->failures > 0;
  if (!over_failed && favour && !repeated && pick->period_ms > 0 && std::get<1>(pick_turn) <= held[host])
    return;
  refused("forgotten", "Unanswered sender " + Address(pick->address) + " forgotten: " +
                           std::to_string(kMaxCandidates) + " senders wait for an answer");
  candidates_.erase(pick);
}

bool MonitorCore::ask(Candidate& c, int64_t now_ms, int64_t keep) {
  if (!questions_.take(c.address.ip, now_ms, keep)) return false;
  c.asked_ms = now_ms;
  send_(c.address, "PING" + c.token);
  return true;
}

void MonitorCore::ask_at_once(Candidate& c, int64_t now_ms) {
  // A question at once leaves the tick's reserve for those held back.
  if (!ask(c, now_ms, kQuestionReserve))
    refused("questions", "No PING to " + Address(c.address) +
                             ": the questions to senders not listed are spent (" +
                             std::to_string(kQuestionsPerSecond) + " a second, " +
                             std::to_string(kHostQuestionsPerSecond) + " to one host)");
}

void MonitorCore::echoed(std::string_view text, const Endpoint& from, int64_t now_ms) {
  if (text.size() != 4 + kProofTokenLength + 1 || !text.ends_with(':')) return;
  const std::string_view token = text.substr(4, kProofTokenLength);
  for (size_t i = 0; i < servers_.size(); ++i) {
    okovo& s = *servers_[i];
    if (s.address != from) continue;
    if (s.next && !s.next->echoed && s.next->token == token) {
      s.next->echoed = true;
      take_new_instance(i, now_ms);
    }
    return;
  }
  const auto it = std::find_if(candidates_.begin(), candidates_.end(),
                               [&](const Candidate& c) { return c.address == from; });
  if (it == candidates_.end()) {
    // Set aside while its echo was on the way (or waiting behind a busy moment of the
    // monitor): it no longer counts as failed, and it has shown that it receives, so its
    // next line lists it (on a loaded machine every echo may come late).
    if (const auto h = heard_.find(from); h != heard_.end() && h->second.failures > 0 && h->second.token == token) {
      h->second.failures = 0;
      h->second.token.clear();
      h->second.echoed_late = true;
    }
    return;
  }
  // Only the token it was sent, back from the address it was sent to (one set aside waits
  // with the token of its last question).
  if ((it->asked_ms < 0 && it->failures == 0) || it->token != token) return;
  if (const auto h = heard_.find(from); h != heard_.end()) {
    h->second.failures = 0;
    h->second.token.clear();
  }
  Candidate c = std::move(*it);
  candidates_.erase(it);
  list_echoed(std::move(c), now_ms);
}

void MonitorCore::list_echoed(Candidate c, int64_t now_ms) {
  if (servers_.size() >= kMaxServers && !make_room_for_server(c.address, now_ms)) {
    refused("servers", "Server " + Address(c.address) + " not listed: " +
                           std::to_string(kMaxServers) + " servers listed, none silent past its period");
    return;
  }
  ask_for_cards(list(c), now_ms);
}

void MonitorCore::ask_for_cards(okovo& s, int64_t now_ms) {
  s.asked_ms = now_ms;
  send_(s.address, "LISTDEVICES");
}

bool MonitorCore::make_room_for_server(const Endpoint& newcomer, int64_t now_ms) {
  // The server whose card window is open stays: the user is watching it.
  const auto may_go = [&](const okovo& s) {
    return !(card_window_ != CardWindow::None && linked_ == s.address);
  };
  std::map<std::string, size_t> held;
  for (const auto& s : servers_) ++held[s->address.ip];
  const auto most = std::max_element(held.begin(), held.end(),
                                     [](const auto& a, const auto& b) { return a.second < b.second; });
  const bool over_share = most->second > kFairShareServers && held[newcomer.ip] < most->second;
  const std::string crowded = most->first;

  // How long past its next presence line a server is silent.
  const auto overdue = [&](const okovo& s) {
    return now_ms - s.last_heard_ms - (s.period_ms > 0 ? s.period_ms : kDefaultPeriodMs);
  };
  // Of the crowded host, the server heard longest ago gives way; within the shares, the
  // one most overdue, and only once it missed its presence line.
  const auto before = [&](const okovo& a, const okovo& b) {
    return over_share ? a.last_heard_ms < b.last_heard_ms : overdue(a) > overdue(b);
  };
  size_t pick = servers_.size();
  for (size_t i = 0; i < servers_.size(); ++i) {
    const okovo& s = *servers_[i];
    if (!may_go(s) || (over_share && s.address.ip != crowded)) continue;
    if (pick == servers_.size() || before(s, *servers_[pick])) pick = i;
  }
  if (pick == servers_.size()) return false;
  const okovo& s = *servers_[pick];
  if (!over_share && overdue(s) <= kLateMs) return false;
  refused("give way", "Server " + Address(s.address) + " gives way to " + Address(newcomer) +
                          (over_share ? ": its host holds " + std::to_string(most->second) +
                                            " of " + std::to_string(kMaxServers) + " servers listed"
                                      : ": silent for " + std::to_string(now_ms - s.last_heard_ms) + " ms"));
  drop_server(pick);
  return true;
}

okovo& MonitorCore::list(const Candidate& c) {
  auto s = std::make_unique<okovo>();
  s->id = next_id_++;
  s->text = c.line + " - IP=" + Address(c.address);
  s->address = c.address;
  s->instance = c.instance;
  s->last_heard_ms = c.last_heard_ms;
  s->period_ms = c.period_ms;
  s->asked_ms = c.asked_ms;
  servers_.push_back(std::move(s));
  if (view_) view_->server_added(*servers_.back());
  return *servers_.back();
}

void MonitorCore::drop_server(size_t index) {
  const okovo& s = *servers_[index];
  remember_dropped(s.address, s.last_heard_ms);
  if (has_selected_ && selected_ == s.address && view_) view_->close_info_window_if_active();
  remove_server(index);
}

void MonitorCore::remove_server(size_t index) {
  const Endpoint at = servers_[index]->address;
  const int id = servers_[index]->id;
  servers_.erase(servers_.begin() + std::ptrdiff_t(index));
  if (card_window_ != CardWindow::None && linked_ == at) close_card_window();
  if (link_pending_ && pending_link_ == at) link_pending_ = false;
  if (view_) view_->server_removed(id);
}

void MonitorCore::drop_stale(int64_t now_ms) {
  now_ms_ = now_ms;
  refusals_.flush();
  questions_.forget_refilled(now_ms);
  for (auto it = dropped_heard_.begin(); it != dropped_heard_.end();)
    it = now_ms - it->second > kForgetDroppedMs ? dropped_heard_.erase(it) : std::next(it);

  const auto silent_too_long = [&](int64_t last_heard_ms, int64_t period_ms) {
    const int64_t period = period_ms > 0 ? period_ms : kDefaultPeriodMs;
    return now_ms - last_heard_ms > std::max(kMinimumSilenceMs, 3 * period);
  };
  for (size_t i = servers_.size(); i-- > 0;) {
    if (silent_too_long(servers_[i]->last_heard_ms, servers_[i]->period_ms)) drop_server(i);
    else take_new_instance(i, now_ms);
  }
  set_aside_unanswered(now_ms);
  std::erase_if(candidates_, [&](const Candidate& c) {
    return silent_too_long(c.last_heard_ms, c.period_ms);
  });

  // Senders whose question the budget held back are asked now, those that never failed
  // before the others, host by host: first the latest heard of each host, the hosts asked
  // least lately (or not in the last 10 s) first, among those alike (while favoured) the
  // senders that repeat their line, then the next of each host. So a server heard during
  // a flood from other hosts is asked at this tick, unless it shares its host with a
  // sender asked lately, and one that repeats its line among a flood of senders heard once
  // is asked at the tick after its second line.
  std::vector<Candidate*> waiting;
  for (Candidate& c : candidates_)
    if (c.asked_ms < 0) waiting.push_back(&c);
  std::sort(waiting.begin(), waiting.end(), [](const Candidate* a, const Candidate* b) {
    return a->last_heard_ms > b->last_heard_ms;
  });
  const bool favour = favour_repeated();
  // A sender's place among the waiting of its host that failed as often.
  std::map<std::pair<int, std::string>, int> rank;
  std::vector<std::pair<Candidate*, std::tuple<int, int, int64_t, bool>>> order;
  for (Candidate* c : waiting)
    order.push_back({c, {c->failures, rank[{c->failures, c->address.ip}]++,
                         questions_.last_asked(c->address.ip), favour && c->period_ms == 0}});
  std::stable_sort(order.begin(), order.end(),
                   [](const auto& a, const auto& b) { return a.second < b.second; });
  for (const auto& [c, key] : order) ask(*c, now_ms, 0);  // else its host's share, or all, is spent
}

void MonitorCore::remember_dropped(const Endpoint& at, int64_t heard_ms) {
  if (dropped_heard_.size() >= kRememberedDropped && !dropped_heard_.contains(at)) {
    // The one heard longest ago makes room.
    dropped_heard_.erase(std::min_element(dropped_heard_.begin(), dropped_heard_.end(),
                                          [](const auto& a, const auto& b) { return a.second < b.second; }));
  }
  dropped_heard_[at] = heard_ms;
}

void MonitorCore::open_server(int server_id) {
  const okovo* s = server(server_id);
  if (!s) return;
  selected_ = s->address;
  has_selected_ = true;
  info_heading_ = Address(s->address);
  send_(selected_, "INFO");
  if (view_) {
    view_->info_changed();
    view_->show_info_window();
  }
}

void MonitorCore::open_card(int server_id, size_t card_index) {
  if (card_window_ != CardWindow::None) return;
  const okovo* s = server(server_id);
  if (!s || card_index >= s->cards.size()) return;
  std::string_view line = s->cards[card_index];
  while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
  const size_t blank = line.rfind(' ');
  const std::string_view n = blank == std::string_view::npos ? line : line.substr(blank + 1);
  pending_link_ = s->address;
  link_pending_ = true;
  send_(s->address, "LINKDEVICE " + std::string(n));
}

void MonitorCore::link_card(std::string_view text, const Endpoint& from) {
  if (card_window_ != CardWindow::None) return;
  // Only the server that was asked for a card may open a card window.
  if (!link_pending_ || from != pending_link_) return;
  const auto card = ReadDeviceInfo(text);
  if (!card) return;
  link_pending_ = false;
  linked_ = from;
  tdev_ = *card;
  card_heading_ = ModelCaption(card->type) + " Dev=" + std::to_string(card->device);
  if (IsSpecialCard(card->type)) {
    special_panel_.PreparaForm4(*card);
    card_window_ = CardWindow::SpecialPanel;
  } else {
    io_map_.PreparaForm3(*card);
    card_window_ = CardWindow::IoMap;
  }
  if (view_) view_->card_window_changed(card_window_);
}

bool MonitorCore::is_linked_card_ping(std::string_view rest) const {
  // "<dev>" or "<dev>:<token>", the token no longer than the server's.
  const std::string dev = std::to_string(tdev_.device);
  if (!rest.starts_with(dev)) return false;
  rest.remove_prefix(dev.size());
  return rest.empty() || (rest.front() == ':' && rest.size() <= 1 + kProofTokenLength);
}

void MonitorCore::apply_notice(std::string_view text, const Endpoint& from) {
  const auto notice = ReadNotice(text, 3);
  if (!notice || notice->device != tdev_.device) return;
  const std::string_view kind = text.substr(0, 3);
  if (card_window_ == CardWindow::IoMap) {
    if (kind == "ED:") io_map_.apply_inputs(notice->body);
    else if (kind == "SD:") io_map_.apply_outputs(notice->body);
    else if (kind == "EA:") io_map_.apply_analog(notice->body);
  } else {
    if (kind == "SR:") special_panel_.apply_relays(notice->body);
    else if (kind == "EA:") special_panel_.apply_analog(notice->body);
    else if (kind == "SK:") special_panel_.apply_keys(notice->body);
  }
}

void MonitorCore::close_card_window() {
  if (card_window_ == CardWindow::None) return;
  card_window_ = CardWindow::None;
  send_linked("STOPDEVICE " + std::to_string(tdev_.device) + ":");
  if (view_) view_->card_window_changed(CardWindow::None);
}

void MonitorCore::send_to_selected(const std::string& command) {
  if (has_selected_) send_(selected_, command);
}

}  // namespace kovo::monitor
