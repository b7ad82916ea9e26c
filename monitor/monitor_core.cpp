#include "monitor_core.h"

#include <algorithm>

#include "device_link_text.h"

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

  if (text.size() >= 5 && StartsWith(text, "INFO")) {
    const int i = InfoIndex(text[4]);
    if (i >= 0 && find(from)) {
      info_[size_t(i)] = std::string(text.size() > 6 ? text.substr(6) : std::string_view());
      if (view_) view_->info_changed();
    }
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

  // Pings and notices are taken only from the server whose card window is open.
  const bool from_linked = card_window_ != CardWindow::None && from == linked_;
  if (StartsWith(text, "PING") && from_linked)
    send_(from, "PONG" + std::string(text.substr(4)) + ":");

  if (from_linked && (StartsWith(text, "ED:") || StartsWith(text, "SD:") ||
                      StartsWith(text, "SR:") || StartsWith(text, "EA:") ||
                      StartsWith(text, "SK:")))
    apply_notice(text, from);

  if (StartsWith(text, "DEVICE_INFO:")) link_card(text.substr(12), from);
}

void MonitorCore::presence(std::string_view text, const Endpoint& from, int64_t now_ms) {
  const size_t hash = text.find('#');
  if (hash == std::string_view::npos) return;
  FieldReader r(text.substr(hash + 1));
  const auto instance = r.number();
  if (!instance) return;

  int64_t period = 0;
  for (size_t i = 0; i < servers_.size(); ++i) {
    okovo& s = *servers_[i];
    if (s.address != from) continue;
    const int64_t gap = now_ms - s.last_heard_ms;
    if (gap >= kShortestPeriodMs) s.period_ms = gap;
    s.last_heard_ms = now_ms;
    if (s.instance == *instance) return;
    // A new card list on that server (or a restart): list it again from scratch.
    period = s.period_ms;
    remove_server(i);
    break;
  }

  if (servers_.size() >= kMaxServers) {
    refused("servers", "Presence line from " + Address(from) + " refused: " +
                           std::to_string(kMaxServers) + " servers listed");
    return;
  }
  if (period == 0) {
    if (auto it = dropped_heard_.find(from); it != dropped_heard_.end()) {
      if (now_ms - it->second >= kShortestPeriodMs) period = now_ms - it->second;
      dropped_heard_.erase(it);
    }
  }
  auto s = std::make_unique<okovo>();
  s->id = next_id_++;
  s->text = std::string(text) + " - IP=" + Address(from);
  s->address = from;
  s->instance = *instance;
  s->last_heard_ms = now_ms;
  s->period_ms = period;
  servers_.push_back(std::move(s));
  send_(from, "LISTDEVICES");
  if (view_) view_->server_added(*servers_.back());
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
  for (auto it = dropped_heard_.begin(); it != dropped_heard_.end();)
    it = now_ms - it->second > kForgetDroppedMs ? dropped_heard_.erase(it) : std::next(it);

  for (size_t i = servers_.size(); i-- > 0;) {
    const okovo& s = *servers_[i];
    const int64_t period = s.period_ms > 0 ? s.period_ms : kDefaultPeriodMs;
    const int64_t limit = std::max(kMinimumSilenceMs, 3 * period);
    if (now_ms - s.last_heard_ms <= limit) continue;
    remember_dropped(s.address, s.last_heard_ms);
    if (has_selected_ && selected_ == s.address && view_) view_->close_info_window_if_active();
    remove_server(i);
  }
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
