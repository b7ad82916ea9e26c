#include "device_link.h"

#include <QHostAddress>
#include <QNetworkInterface>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <utility>
#include <vector>

#include "c_exp.h"
#include "card_models.h"
#include "device_registry.h"
#include "hid_card.h"
#include "host_lookup.h"
#include "proof_token.h"
#include "settings.h"
#include "single_cards.h"

namespace kovo {

namespace {

using devlink::Keyword;
using devlink::Message;

// A lender's number plus 1000 must still be a device number.
constexpr int32_t kHighestLentNumber = 65535 - 1000;

uint16_t setting_port(const std::string& text, uint16_t fallback) {
  const auto v = ParseSettingInt(text);
  return v && *v >= 1 && *v <= 65535 ? uint16_t(*v) : fallback;
}

// Every IPv4 address of a host text, dotted, as received datagrams carry them.
std::set<std::string> ipv4_addresses(const std::string& host) {
  const std::vector<std::string> found = Ipv4AddressesOf(host);
  return {found.begin(), found.end()};
}

int64_t steady_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool in_range(int32_t v, int32_t low, int32_t high) { return v >= low && v <= high; }

bool pairs_in(const Message& m, int32_t low, int32_t high, int32_t vlow = INT32_MIN,
              int32_t vhigh = INT32_MAX) {
  return std::all_of(m.pairs.begin(), m.pairs.end(), [&](const auto& p) {
    return in_range(p[0], low, high) && in_range(p[1], vlow, vhigh);
  });
}

std::string pair_text(int32_t a, int32_t b) {
  return std::to_string(a) + "," + std::to_string(b) + ";";
}

constexpr const char* kTakesNoLentCards = "this server takes no lent cards: VDEVICES_ENABLE is not YES";

}  // namespace

DeviceLinkConfig DeviceLinkConfig::FromSettings(const ServerSettings& s) {
  DeviceLinkConfig c;
  c.disabled = s.monitor_disable;
  c.local_ip = s.local_ip;
  c.kovp_ip = s.kovp_ip;
  c.port = setting_port(s.kovp_port, 8092);
  c.monitor_time = std::max(s.monitor_time, 1);
  c.name = s.name;
  c.slave = s.vdevices_slave;
  c.master_host = s.vdevices_host;
  c.master_port = uint16_t(std::clamp(s.vdevices_port, 1, 65535));
  c.cards_disabled = s.vardo_disable;
  c.master = s.vdevices_enable;
  return c;
}

DeviceLink::DeviceLink(Hooks hooks, const NoticeGatherer::Limits& notice_limits)
    : hooks_(std::move(hooks)),
      limited_log_([this](const std::string& line) {
        if (hooks_.log) hooks_.log(line);
      }),
      notices_([this](const std::string& ip, uint16_t port,
                      std::string_view text) { send_datagram(ip, port, text); },
               steady_ms, notice_limits),
      pass_end_(std::make_unique<QTimer>()) {
  own_change_counter_ = uint32_t(std::rand() % 10000);
  pass_end_->setSingleShot(true);
  QObject::connect(pass_end_.get(), &QTimer::timeout, pass_end_.get(), [this] { end_pass(); });
  notices_reported_ms_ = steady_ms();
}

DeviceLink::~DeviceLink() {
  // The registry outlives the link: no entry may keep a pointer to it.
  if (registry_ != nullptr)
    for (const auto& c : registry_->subscribers())
      if (c->conexion == this) c->conexion = nullptr;
  Close();
}

void DeviceLink::set_registry(DeviceRegistry* registry) {
  registry_ = registry;
  ledger_.set_registry(registry);
}

uint16_t DeviceLink::port() const { return socket_ ? socket_->port() : 0; }

// ---- socket ----

std::optional<BindFailure> DeviceLink::Start(const DeviceLinkConfig& config) {
  if (config.disabled) {
    Close();
    config_ = config;
    return std::nullopt;
  }
  const bool same_binding = socket_ && config.port != 0 && config.port == config_.port &&
                            config.local_ip == config_.local_ip &&
                            (config.local_ip || config.kovp_ip == config_.kovp_ip);
  if (!same_binding) {
    Close();
    auto socket = std::make_unique<LinkSocket>();
    if (auto failure = socket->bind(config.local_ip ? std::string() : config.kovp_ip, config.port))
      return failure;
    socket->on_readable([this] { read_pending(); });
    socket_ = std::move(socket);
  }
  config_ = config;
  // What this server's own datagrams carry as their source.
  own_ips_.clear();
  bound_any_ = socket_->bound_any();
  if (bound_any_) {
    for (const QHostAddress& a : QNetworkInterface::allAddresses())
      if (a.protocol() == QAbstractSocket::IPv4Protocol)
        own_ips_.insert(QHostAddress(a.toIPv4Address()).toString().toStdString());
  } else {
    own_ips_.insert(socket_->local_ip());
  }
  // Looked up once per start, and only on a slave: the announcement goes out every period,
  // and a server that is no slave trusts no master address (the default names this host).
  EchoLedger::Settings peers{.slave = config.slave,
                             .master = config.master,
                             .master_host = config.master_host,
                             .master_ips = {},
                             .master_port = config.master_port};
  if (config.slave) peers.master_ips = ipv4_addresses(config.master_host);
  const bool master_found = !peers.master_ips.empty();
  ledger_.configure(std::move(peers));
  if (config.slave && !master_found && hooks_.log)
    hooks_.log("KOVO MONITOR: master " + config.master_host +
               " not found, this server does not announce itself");

  presence_host_ = "255.255.255.255";
  presence_port_ = 8199;
  presence_broadcast_ = true;
  presence_valid_ = true;
  if (const char* env = std::getenv("KOVO_PRESENCE_ADDRESS"); env != nullptr) {
    const std::string text = env;
    const size_t colon = text.rfind(':');
    const auto port = colon == std::string::npos ? std::nullopt
                                                 : ParseSettingInt(text.substr(colon + 1));
    if (colon == std::string::npos || colon == 0 || !port || *port < 1 || *port > 65535) {
      presence_valid_ = false;
      if (hooks_.log)
        hooks_.log("KOVO_PRESENCE_ADDRESS=" + text + " is not host:port, no presence line is sent");
    } else {
      presence_host_ = text.substr(0, colon);
      presence_port_ = uint16_t(*port);
      presence_broadcast_ = false;
    }
  }
  announce();
  return std::nullopt;
}

void DeviceLink::Close() {
  // What the budget allows of the last notices (a reload's STOPDEVICE) still goes.
  notices_.flush();
  notices_.clear();
  deferred_.reset();
  waiting_.clear();
  waiting_senders_.clear();
  waiting_bytes_ = 0;
  if (pass_end_) pass_end_->stop();
  socket_.reset();
}

void DeviceLink::send_notice(const c_con& to, std::string_view text) {
  // A watcher gets notices once it has echoed its card's ping.
  if (to.awaits_echo()) {
    HeldForEcho& held = held_for(to.ip, to.port);
    hold_values(held, held.missed[to.ndevice], text);
    return;
  }
  add_notice(to.ip, to.port, text);
}

void DeviceLink::add_notice(const std::string& ip, int32_t port, std::string_view text) {
  if (!socket_ || port < 1 || port > 65535) return;
  notices_.add(ip, uint16_t(port), text);
  end_pass_soon();
}

void DeviceLink::end_pass_soon() {
  // Without a socket nothing is sent, and a direct caller of HandleDatagram gets what is
  // left done at its next call.
  if (socket_ && (!pass_end_->isActive() || pass_end_->interval() != 0)) pass_end_->start(0);
}

void DeviceLink::end_pass() {
  work_left_ = kNoticeWorkPerPass;
  continue_work();
  notices_.flush();
  if (!socket_) return;
  if (work_pending())
    pass_end_->start(0);
  else if (notices_.pending())
    pass_end_->start(kNoticeRetryMs);
}

void DeviceLink::continue_work() {
  for (;;) {
    if (deferred_) {
      continue_deferred();
      if (deferred_) return;
    }
    if (waiting_.empty() || work_left_ == 0) return;
    Waiting w = std::move(waiting_.front());
    waiting_.pop_front();
    waiting_bytes_ -= waiting_cost(w.text.size());
    if (auto it = waiting_senders_.find(w.sender); it != waiting_senders_.end() && --it->second == 0)
      waiting_senders_.erase(it);
    try {
      handle(w.text, w.ip, w.port);
    } catch (const std::exception& e) {
      if (hooks_.log) hooks_.log(std::string("KOVO MONITOR: ") + e.what());
    }
  }
}

bool DeviceLink::must_wait(std::string_view text, const std::string& sender) const {
  if (!work_pending()) return false;
  // Pings and their answers keep a busy peer subscribed; their order matters to no one.
  if (text.starts_with("PING") || text.starts_with("PONG")) return false;
  // A peer's datagrams keep their order; and a card's writes wait for those before them.
  if (waiting_senders_.count(sender) != 0 || (deferred_ && deferred_->sender == sender))
    return true;
  for (const char* drive : {"SD:", "DDP:", "DDN:", "SR:", "SST:", "SDC:", "SSR:", "CST:"})
    if (text.starts_with(drive)) return true;
  return false;
}

std::deque<DeviceLink::Waiting>::iterator DeviceLink::queue_waiting(
    std::deque<Waiting>::iterator at, std::string text, const std::string& ip, uint16_t port,
    const std::string& sender) {
  if (waiting_bytes_ + waiting_cost(text.size()) > kWaitingBytes) {
    limited_log_.line("dropped", "KOVO MONITOR: datagram from " + sender +
                                     " dropped (the card writes before it are still being applied)");
    return at;
  }
  waiting_bytes_ += waiting_cost(text.size());
  ++waiting_senders_[sender];
  return std::next(waiting_.insert(at, Waiting{std::move(text), ip, port, sender}));
}

void DeviceLink::continue_deferred() {
  Deferred& d = *deferred_;
  // The watcher may have gone meanwhile: the rest goes with it.
  c_con* e = find_entry(d.message.dev, d.ip, d.port);
  if (e == nullptr || e->virtualkovo || e->dev == nullptr) {
    deferred_.reset();
    return;
  }
  d.next = drive_card(d.message, *e->dev, d.next);
  if (d.next >= d.message.pairs.size()) deferred_.reset();
}

void DeviceLink::report_notices() {
  const int64_t now = steady_ms();
  if (now - notices_reported_ms_ < RepeatedLineLimiter::kIntervalMs) return;
  notices_reported_ms_ = now;
  const NoticeGatherer::Counts c = notices_.take_counts();
  if (c.folded == 0 && c.dropped == 0) return;
  std::string line = "KOVO MONITOR: notices over their budget: " + std::to_string(c.folded) +
                     " values folded to the latest of each (" + std::to_string(c.replaced) +
                     " replaced by a later one";
  if (!c.most.empty()) line += ", most to " + c.most;
  line += ")";
  if (c.dropped > 0) line += ", " + std::to_string(c.dropped) + " dropped";
  limited_log_.line("notices folded", line);
}

void DeviceLink::send_datagram(const std::string& ip, int32_t port, std::string_view text) {
  if (!socket_ || port < 1 || port > 65535) return;
  sent_ += ReplyBudget::Weight(text.size());
  // A failure is not reported: a peer that went away is noticed by the ping round.
  socket_->send(ip, uint16_t(port), text);
}

void DeviceLink::read_pending() {
  // A bounded share of each pass: KOVP and the timers run between. The datagrams left
  // make the socket readable again, so the next pass comes back for them.
  work_left_ = kNoticeWorkPerPass;
  continue_work();
  LinkSocket::Datagram datagram;
  for (int read = 0; read < kDatagramsPerPass && socket_ && socket_->read(datagram); ++read) {
    if (datagram.ip.empty() || datagram.port == 0) {
      limited_log_.line("ignored", "KOVO MONITOR: datagram from a non-IPv4 sender ignored");
      continue;
    }
    const std::string& ip = datagram.ip;
    const uint16_t from_port = datagram.port;
    const std::string_view text(datagram.bytes);
    // While a card's writes are still being applied, the others' pings and requests are
    // answered; writes, and whatever their senders send after them, wait their turn.
    if (const std::string sender = work_pending() ? ip + ":" + std::to_string(from_port) : "";
        must_wait(text, sender)) {
      queue_waiting(waiting_.end(), std::string(text), ip, from_port, sender);
      continue;
    }
    try {
      handle(text, ip, from_port);
    } catch (const std::exception& e) {
      if (hooks_.log) hooks_.log(std::string("KOVO MONITOR: ") + e.what());
    }
  }
  if (work_pending()) end_pass_soon();
}

// ---- presence ----

std::string DeviceLink::PresenceLine() const {
  const uint32_t counter =
      registry_ != nullptr ? registry_->device_change_counter() : own_change_counter_;
  return "KOVO - " + config_.name + " - " + std::string(kKovoVersionLabel) + " #" +
         std::to_string(counter);
}

void DeviceLink::send_presence() {
  if (!socket_ || !presence_valid_) return;
  // Sent at once: broadcasting is on for this one send only.
  const std::string line = PresenceLine();
  const LinkSocket::SendResult sent =
      presence_broadcast_ ? socket_->send_broadcast(presence_host_, presence_port_, line)
                          : socket_->send(presence_host_, presence_port_, line);
  if (!sent.ok())
    limited_log_.line("presence", "KOVO MONITOR: presence line to " + presence_host_ + ":" +
                                      std::to_string(presence_port_) + " not sent (" +
                                      sent.text() + ")");
}

void DeviceLink::announce() {
  // The card list follows the presence line: a card made without any event of its own
  // (the emulated card) shows up here.
  if (registry_ != nullptr) registry_->refresh_device_list();
  send_presence();
  if (const auto& masters = ledger_.settings().master_ips; config_.slave && !masters.empty())
    send_datagram(*masters.begin(), config_.master_port, "VIRTUALKOVO");
}

void DeviceLink::BroadcastPresence() {
  report_notices();
  limited_log_.flush();
  if (!socket_) return;
  if (++presence_counter_ < config_.monitor_time) return;
  presence_counter_ = 0;
  announce();
  if (registry_ == nullptr) return;

  // The ping round, last entry first, each address with a new token. Dropping an entry
  // may take others with it (the subscribers of a withdrawn card); the walk goes on with
  // those that remain.
  start_round();
  std::vector<c_con*> walk;
  for (const auto& c : registry_->subscribers()) walk.push_back(c.get());
  for (auto it = walk.rbegin(); it != walk.rend(); ++it) {
    c_con* c = *it;
    if (!entry_alive(c)) continue;
    if (c->contador < kMaxMissedPings) {
      ping(*c);
      ++c->contador;
    } else {
      drop_silent(c);
    }
  }
}

size_t DeviceLink::value_count(const HeldValues& held) {
  size_t n = 0;
  for (const auto& [head, values] : held) n += values.size();
  return n;
}

void DeviceLink::hold_values(HeldForEcho& proof, HeldValues& held, std::string_view text) {
  // "<KEYWORD>:<dev>:" and «<n>,<v>;» pairs, of the notices that are values.
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) return;
  if (!IsValueNotice(text.substr(0, colon))) return;
  const size_t second = text.find(':', colon + 1);
  if (second == std::string_view::npos) return;
  const std::string_view head = text.substr(0, second + 1);
  std::vector<std::pair<int32_t, int32_t>> pairs;
  if (!ReadNoticePairs(text.substr(second + 1),
                       [&](int32_t n, int32_t v) { pairs.emplace_back(n, v); }))
    return;
  auto it = held.find(head);
  if (it == held.end()) it = held.emplace(std::string(head), std::map<int32_t, int32_t>{}).first;
  for (const auto& [n, v] : pairs) {
    if (auto at = it->second.find(n); at != it->second.end()) {
      at->second = v;
    } else if (proof.held_count < kMaxHeldValues) {
      it->second.emplace(n, v);
      ++proof.held_count;
    }
  }
}

DeviceLink::HeldForEcho& DeviceLink::held_for(const std::string& ip, int32_t port) {
  return held_[address_key(ip, port)];
}

void DeviceLink::start_round() {
  ledger_.new_round();
  // The cards whose watcher at each address still waits for its echo.
  std::map<std::string, std::set<int32_t>> unproven;
  for (const auto& c : registry_->subscribers()) {
    std::set<int32_t>& cards = unproven[address_key(c->ip, c->port)];
    if (c->awaits_echo()) cards.insert(c->ndevice);
  }
  for (auto it = held_.begin(); it != held_.end();) {
    const auto live = unproven.find(it->first);
    forget_unproven(it->first, it->second,
                    live == unproven.end() ? std::set<int32_t>{} : live->second);
    it = live == unproven.end() ? held_.erase(it) : std::next(it);
  }
}

void DeviceLink::forget_unproven(const std::string& key, HeldForEcho& proof,
                                 const std::set<int32_t>& waiting) {
  std::erase_if(proof.missed, [&](const auto& card) {
    if (waiting.count(card.first) != 0) return false;
    proof.held_count -= value_count(card.second);
    return true;
  });
  // The writes of a watcher that the ping round dropped never apply.
  size_t dropped =
      take_writes(proof, [&](const HeldWrite& w) { return waiting.count(w.card) == 0; }).size();
  if (dropped == 0) return;
  const std::string line =
      "KOVO MONITOR: writes from " + key + " dropped (its subscription never echoed its ping)";
  for (; dropped > 0; --dropped) limited_log_.line("writes dropped", line);
}

template <typename Pred>
std::deque<DeviceLink::HeldWrite> DeviceLink::take_writes(HeldForEcho& proof, Pred pred) {
  std::deque<HeldWrite> kept, taken;
  for (HeldWrite& w : proof.writes) {
    const bool take = pred(std::as_const(w));
    (take ? taken : kept).push_back(std::move(w));
    if (!take) continue;
    proof.write_bytes -= taken.back().text.size();
    held_write_bytes_ -= taken.back().text.size();
  }
  proof.writes = std::move(kept);
  return taken;
}

void DeviceLink::hold_write(int32_t card, std::string_view text, const std::string& ip,
                            uint16_t port) {
  HeldForEcho& proof = held_for(ip, port);
  const size_t cost = text.size();
  const auto drop = [&](const std::string& from, const std::string& why) {
    limited_log_.line("writes dropped", "KOVO MONITOR: writes from " + from + " dropped (" + why + ")");
  };
  if (proof.write_bytes + cost > kHeldWriteBytes)
    return drop(address_key(ip, port),
                std::to_string(proof.write_bytes) + " bytes of its writes wait for its echo");
  // All addresses together: the one holding the most gives way, while it holds more.
  static constexpr const char* kBound = "the writes waiting for echoes are at their bound";
  while (held_write_bytes_ + cost > kHeldWriteBytesTotal) {
    auto most = held_.begin();
    for (auto it = held_.begin(); it != held_.end(); ++it)
      if (it->second.write_bytes > most->second.write_bytes) most = it;
    if (&most->second == &proof ||
        most->second.write_bytes <= proof.write_bytes + cost)
      return drop(address_key(ip, port), kBound);
    // Its oldest write.
    take_writes(most->second, [first = true](const HeldWrite&) mutable {
      return std::exchange(first, false);
    });
    drop(most->first, kBound);
  }
  proof.writes.push_back(HeldWrite{card, std::string(text)});
  proof.write_bytes += cost;
  held_write_bytes_ += cost;
}

void DeviceLink::release_writes(HeldForEcho& proof, int32_t card, const std::string& ip,
                                uint16_t port) {
  const std::string sender = address_key(ip, port);
  // Before whatever the watcher sent after them that still waits its turn.
  auto at = std::find_if(waiting_.begin(), waiting_.end(),
                         [&](const Waiting& w) { return w.sender == sender; });
  for (HeldWrite& w : take_writes(proof, [&](const HeldWrite& h) { return h.card == card; }))
    at = queue_waiting(at, std::move(w.text), ip, port, sender);
  if (work_pending()) end_pass_soon();
}

void DeviceLink::ping(const c_con& entry) {
  add_notice(entry.ip, entry.port,
             "PING" + std::to_string(entry.ndevice) + ":" + ledger_.token_for(entry));
}

bool DeviceLink::echoed(const Message& m, const std::string& ip, uint16_t port) {
  if (registry_ == nullptr || m.token.empty()) return false;
  bool kept = false, slave = false;
  std::vector<c_con*> watchers;  // proven by this echo
  for (const auto& c : registry_->subscribers()) {
    if (c->ndevice != m.dev || c->port != port || c->ip != ip || !ledger_.proves(*c, m.token))
      continue;
    kept = true;
    c->contador = 0;
    if (c->proven) continue;
    c->proven = true;
    if (c->dev == nullptr)
      slave = true;
    else if (!c->virtualkovo)
      watchers.push_back(c.get());
  }
  if (!kept) return false;
  if (slave) {
    // A slave that receives at the address it announced itself from: its card list. It
    // watches none of this master's cards: a watcher made in its name before goes.
    ledger_.slave_proven(ip, port);
    if (!ledger_.may_watch(ip, port)) {
      std::vector<c_con*> forged;
      for (const auto& c : registry_->subscribers())
        if (c->port == port && c->ip == ip && !c->virtualkovo && c->dev != nullptr)
          forged.push_back(c.get());
      for (c_con* c : forged) registry_->remove_subscriber(c);
    }
    reply(ip, port, "LISTDEVICES");
  }
  const auto held = held_.find(address_key(ip, port));
  if (watchers.empty() || held == held_.end()) return true;
  HeldForEcho& proof = held->second;
  if (auto missed = proof.missed.extract(m.dev)) {
    // What the watchers of this card missed meanwhile: its state, and what was written.
    HeldValues& values_held = missed.mapped();
    proof.held_count -= value_count(values_held);
    for (c_con* w : watchers) send_snapshot(*w, true, &values_held);
    for (const auto& [head, values] : values_held) {
      std::string text = head;
      for (const auto& [n, v] : values) text += pair_text(n, v);
      if (!values.empty()) add_notice(ip, port, text);
    }
  }
  release_writes(proof, m.dev, ip, port);
  return true;
}

bool DeviceLink::entry_alive(const c_con* entry) const {
  const auto& list = registry_->subscribers();
  return std::any_of(list.begin(), list.end(), [entry](const auto& p) { return p.get() == entry; });
}

void DeviceLink::drop_silent(c_con* c) {
  if (!c->virtualkovo) {
    registry_->remove_subscriber(c);
  } else if (c->dev != nullptr) {
    withdraw(c);
  } else {
    // A silent slave takes the cards it lent with it, whatever their own pings say.
    const std::string ip = c->ip;
    const int32_t port = c->port;
    ledger_.slave_gone(ip, uint16_t(port));
    registry_->remove_subscriber(c);
    for (;;) {
      c_con* lent = nullptr;
      for (const auto& e : registry_->subscribers())
        if (e->virtualkovo && e->dev != nullptr && e->ip == ip && e->port == port) lent = e.get();
      if (lent == nullptr) break;
      withdraw(lent);
    }
  }
}

void DeviceLink::withdraw(c_con* lending_entry) {
  c_device* card = lending_entry->dev;
  // The lender is not told of its own withdrawal; every other subscriber is.
  registry_->remove_subscriber(lending_entry);
  if (card != nullptr) registry_->withdraw_virtual_device(card);
}

// ---- lookups ----

c_con* DeviceLink::find_entry(int32_t ndevice, const std::string& ip, uint16_t port) const {
  if (registry_ == nullptr) return nullptr;
  for (const auto& c : registry_->subscribers())
    if (c->ndevice == ndevice && c->port == port && c->ip == ip) return c.get();
  return nullptr;
}

bool DeviceLink::slave_entry_proven(const std::string& ip, uint16_t port) const {
  if (!config_.master) return false;
  const c_con* e = find_entry(kSlaveEntry, ip, port);
  return e != nullptr && e->dev == nullptr && e->virtualkovo && e->proven;
}

bool DeviceLink::own_address(const std::string& ip, uint16_t port) const {
  if (!socket_ || port != socket_->port()) return false;
  // Bound to 0.0.0.0, the socket sends from whichever address of this host a peer wrote
  // to (or the route takes), and no other socket of the host has that port.
  return own_ips_.count(ip) != 0 || (bound_any_ && ip.starts_with("127."));
}

std::optional<ReplyBudget::Charge> DeviceLink::echo_charge(int32_t card, const std::string& ip,
                                                           uint16_t port) {
  // An echo tells the pinging server that this one wants the card: only where it asked
  // for it, or any server would vouch for a subscription forged in its name.
  switch (ledger_.may_echo(card, ip, port)) {
    case EchoLedger::Echo::Yes:
      break;
    case EchoLedger::Echo::NotTheMaster: {
      const EchoLedger::Settings& peers = ledger_.settings();
      std::string resolved;
      for (const std::string& a : peers.master_ips) resolved += (resolved.empty() ? "" : ", ") + a;
      limited_log_.line("announcement ping",
                        "KOVO MONITOR: ping of card " + std::to_string(card) + " from " +
                            address_key(ip, port) + " not echoed (not this slave's master: " +
                            "VDEVICES_HOST=" + peers.master_host + " is " +
                            (resolved.empty() ? std::string("no address") : resolved) +
                            ", VDEVICES_PORT=" + std::to_string(peers.master_port) +
                            "; the master must answer from that address)");
      return std::nullopt;
    }
    case EchoLedger::Echo::NotAsked:
      limited_log_.line("card ping", "KOVO MONITOR: ping of card " + std::to_string(card) +
                                         " from " + address_key(ip, port) +
                                         " not echoed (this server did not ask that address "
                                         "for the card)");
      return std::nullopt;
  }
  // Only a slave and its master draw on their own part: a forger could spend it with
  // pings in the name of another server this one asked.
  return ledger_.named_peer(ip, port) ? ReplyBudget::Charge::NamedEcho
                                      : ReplyBudget::Charge::Echo;
}

std::optional<ReplyBudget::Charge> DeviceLink::link_charge(int32_t card, const std::string& ip,
                                                           uint16_t port) {
  if (!ledger_.may_watch(ip, port)) {
    ignored(ip, port, "a slave does not watch its master's cards");
    return std::nullopt;
  }
  if (!ledger_.is_master(ip, port)) return ReplyBudget::Charge::OwnShare;
  // The master links each card of the list once a round, many at once: those answers
  // draw on the pair's part; more, as forgeries in its name would ask, are questions like
  // any other sender's, held to its 10 a second.
  const bool lent = registry_ != nullptr &&
                    std::any_of(registry_->devices().begin(), registry_->devices().end(),
                                [&](const auto& d) {
                                  return d->device == card && d->tipo != MODEL_GANTRY_SHADOW;
                                });
  return lent && ledger_.first_link_this_round(card) ? ReplyBudget::Charge::NamedEcho
                                                     : ReplyBudget::Charge::NamedPeer;
}

// ---- datagrams ----

void DeviceLink::HandleDatagram(std::string_view text, const std::string& ip, uint16_t port) {
  // In order: what is left of earlier datagrams comes first (a direct caller gets it done
  // here).
  while (work_pending()) {
    work_left_ = kNoticeWorkPerPass;
    continue_work();
  }
  handle(text, ip, port);
}

void DeviceLink::handle(std::string_view text, const std::string& ip, uint16_t port) {
  // Nothing this server sends itself is a request: what claims its address is forged
  // (a subscription there would have it drive its own cards).
  if (own_address(ip, port)) return ignored(ip, port, "it claims this server's own address");
  const std::optional<Message> parsed = devlink::ParseMessage(text);
  if (!parsed) return ignored(ip, port, "not a message of the device link");
  const Message& m = *parsed;
  auto charge = ReplyBudget::Charge::OwnShare;
  switch (m.keyword) {
    case Keyword::PING:
      if (m.rest.size() > devlink::kMaxPingRest)
        return ignored(ip, port, "longer than any ping a peer sends");
      if (m.card_ping) {
        const auto echo = echo_charge(m.dev, ip, port);
        if (!echo) return;
        charge = *echo;
        break;
      }
      // An answer no bigger than its request still spends everyone's total: it comes
      // from the sender's own share of bytes (a master and its slave ask no such thing).
      charge = ReplyBudget::Charge::Echo;
      break;
    case Keyword::VIRTUALKOVO:
      // A known slave's announcement is a question of the pair, once a period.
      if (!config_.master) return ignored(ip, port, kTakesNoLentCards);
      charge = ledger_.named_peer(ip, port) ? ReplyBudget::Charge::NamedPeer
                                            : ReplyBudget::Charge::Echo;
      break;
    case Keyword::DEVICES:
      // Each card line is answered with its LINKDEVICE.
      if (refused_lender(ip, port)) return;
      charge = ReplyBudget::Charge::NamedEcho;
      break;
    case Keyword::LINKDEVICE: {
      const auto link = link_charge(m.dev, ip, port);
      if (!link) return;
      charge = *link;
      break;
    }
    case Keyword::LISTDEVICES:
      // A master lists its slave a few times a round; a slave asks its master no list.
      if (ledger_.is_master(ip, port)) charge = ReplyBudget::Charge::NamedPeer;
      break;
    case Keyword::INFO:
      break;
    default:
      dispatch(m, text, ip, port);  // no answer
      return;
  }
  if (!admitted(m.keyword, ip, port, charge)) return;
  const uint64_t before = sent_;
  dispatch(m, text, ip, port);
  budget_.spend(sent_ - before);
}

bool DeviceLink::admitted(Keyword keyword, const std::string& ip, uint16_t port,
                          ReplyBudget::Charge charge) {
  const auto verdict = budget_.admit(ip, steady_ms(), charge);
  if (verdict == ReplyBudget::Verdict::Answer) return true;
  const std::string word(devlink::KeywordWord(keyword));
  const char* why = "all answers together over their budget";
  if (verdict == ReplyBudget::Verdict::SenderOverBudget)
    why = "the sender asks too often or for too much";
  else if (verdict == ReplyBudget::Verdict::NewSendersShareSpent)
    why = "too many new senders at once: the share they have together is spent";
  limited_log_.line(std::string("held back ") + why,
                    "KOVO MONITOR: answer to " + word + " from " + address_key(ip, port) +
                        " held back (" + why + ")");
  return false;
}

void DeviceLink::ignored(const std::string& ip, uint16_t port, std::string_view why) {
  limited_log_.line("ignored", "KOVO MONITOR: datagram from " + address_key(ip, port) +
                                   " ignored (" + std::string(why) + ")");
}

bool DeviceLink::refused_lender(const std::string& ip, uint16_t port) {
  if (!config_.master)
    ignored(ip, port, kTakesNoLentCards);
  else if (!slave_entry_proven(ip, port))
    ignored(ip, port, "no slave has echoed this server's token from that address");
  else
    return false;
  return true;
}

void DeviceLink::control(Keyword keyword, const std::string& ip, uint16_t port,
                         const std::function<void()>& act) {
  // A burst of one command is merged by the housekeeping into one act, and so in the log.
  const std::string word(devlink::KeywordWord(keyword));
  limited_log_.line(word, "KOVO MONITOR: " + word + " from " + ip + ":" + std::to_string(port));
  if (act) act();
}

void DeviceLink::dispatch(const Message& m, std::string_view text, const std::string& ip,
                          uint16_t port) {
  switch (m.keyword) {
    case Keyword::EA:
    case Keyword::ED: {
      // Inputs of a lent card, only from its lender.
      c_con* e = find_entry(m.dev, ip, port);
      if (e == nullptr || !e->virtualkovo || e->dev == nullptr)
        return ignored(ip, port, "that address lends this server no such card");
      feed_card(m, *e->dev);
      return;
    }
    case Keyword::PONG:
      if (!echoed(m, ip, port)) ignored(ip, port, "an echo of no token this server sent there");
      return;
    case Keyword::PING:
      reply(ip, port, "PONG" + m.rest + ":");
      return;
    case Keyword::VIRTUALKOVO:
      slave_announcement(ip, port);
      return;
    case Keyword::SD: case Keyword::DDP: case Keyword::DDN: case Keyword::SR:
    case Keyword::SST: case Keyword::SDC: case Keyword::SSR: case Keyword::CST: {
      // Only a watcher subscribed to the card drives it.
      c_con* e = find_entry(m.dev, ip, port);
      if (e == nullptr || e->dev == nullptr)
        return ignored(ip, port, "that address watches no such card here");
      // A lender tells its subscribers, this server among them, what the lent card's
      // outputs became: nothing to do here.
      if (e->virtualkovo) return;
      // A watcher's writes wait for the echo that shows it asked for the card: a
      // subscription forged in a server's name would have it apply the card's state
      // it was sent as writes.
      if (!e->proven) return hold_write(m.dev, text, ip, port);
      if (const size_t next = drive_card(m, *e->dev, 0); next < m.pairs.size()) {
        deferred_ = Deferred{m, next, ip, port, ip + ":" + std::to_string(port)};
        end_pass_soon();
      }
      return;
    }
    case Keyword::DEVICES:
    case Keyword::DEVICE_INFO:
    case Keyword::CDEVICES:
    case Keyword::DEVICE:
      // The card lists and cards of a lender, only from a slave that proved its address.
      if (refused_lender(ip, port)) return;
      if (m.keyword == Keyword::DEVICES) listed_card(m.dev, ip, port);
      else if (m.keyword == Keyword::DEVICE_INFO) lent_card(m, ip, port);
      else if (m.keyword == Keyword::CDEVICES) listing_started(ip, port);
      else emulated_card_listed(ip, port);
      return;
    case Keyword::RELOAD:
      control(m.keyword, ip, port, hooks_.reload);
      return;
    case Keyword::EMPTY:
      control(m.keyword, ip, port, hooks_.empty_reload);
      return;
    case Keyword::QUIT:
      control(m.keyword, ip, port, hooks_.shutdown);
      return;
    case Keyword::INFO: {
      std::array<std::string, 12> texts;
      if (hooks_.info) texts = hooks_.info();
      static constexpr char kKeys[] = "123456789ABC";
      for (size_t i = 0; i < texts.size(); ++i)
        reply(ip, port, std::string("INFO") + kKeys[i] + ":" + texts[i]);
      return;
    }
    case Keyword::LISTDEVICES:
      list_devices(ip, port);
      return;
    case Keyword::LINKDEVICE:
      link_device(m.dev, ip, port);
      return;
    case Keyword::STOPDEVICE:
      // A master that reloads ends the announcement too; the next one is taken anew.
      if (m.dev == kSlaveEntry && ledger_.is_master(ip, port)) return;
      if (!stop_device(m.dev, ip, port))
        ignored(ip, port, "that address has no such subscription or card here");
      return;
  }
}

void DeviceLink::slave_announcement(const std::string& ip, uint16_t port) {
  if (registry_ == nullptr) return;
  c_con* e = find_entry(kSlaveEntry, ip, port);
  if (e == nullptr) {
    // A flood of announcements from ever new addresses adds nothing past the cap.
    size_t slaves = 0;
    for (const auto& c : registry_->subscribers())
      if (c->ndevice == kSlaveEntry) ++slaves;
    if (slaves >= kMaxSlaves) return;
    c_con entry;
    entry.conexion = this;
    entry.ndevice = kSlaveEntry;
    entry.virtualkovo = true;
    entry.ip = ip;
    entry.port = port;
    e = registry_->add_peer_entry(std::move(entry));
  }
  // Also to a slave already known: it may have reloaded or gained cards since. (Only an
  // echo of a ping keeps it.)
  if (e->proven) return reply(ip, port, "LISTDEVICES");
  // An announcement proves nothing of its sender: its card list is asked for once it has
  // echoed this ping from the address it announced itself from.
  reply(ip, port, "PING" + std::to_string(kSlaveEntry) + ":" + ledger_.asked_token(ip, port));
}

void DeviceLink::list_devices(const std::string& ip, uint16_t port) {
  reply(ip, port, "CDEVICES:" + std::string(kKovoVersionLabel));
  if (registry_ == nullptr) return;
  const auto& devices = registry_->devices();
  for (size_t i = 0; i < devices.size(); ++i) {
    const c_device& d = *devices[i];
    if (d.tipo == MODEL_GANTRY_SHADOW) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "$%03X", unsigned(d.device));
      reply(ip, port, "DEVICE:IDX = " + std::to_string(i) + " - Gantry Shadow - Device = " + hex);
      continue;
    }
    const std::string idx = d.idx == -1 ? "*" : std::to_string(d.idx);
    const auto line = [&](std::string_view name) {
      reply(ip, port, "DEVICES:IDX = " + idx + " - " + std::string(name) +
                          " - Device = " + std::to_string(d.device));
    };
    if (d.hidd != nullptr)
      line(d.hidd->info().product);
    else if (d.Cbusd != nullptr)
      line(model_name_can(d.tipo));
    if (d.virtualkovo) line(model_name_usb(d.tipo));
  }
}

void DeviceLink::link_device(int32_t n, const std::string& ip, uint16_t port) {
  if (registry_ == nullptr) return;
  // Copies: nothing here frees cards, but sending must not see the list move.
  std::vector<c_device*> cards;
  for (const auto& d : registry_->devices())
    if (d->device == n) cards.push_back(d.get());
  bool waiting = false;
  for (c_device* card : cards) {
    c_con* entry = nullptr;
    for (c_con* c : card->conexiones)
      if (c->ip == ip && c->port == port) entry = c;
    // Already subscribed: nothing is added, the peer gets the card's state again (only
    // an echo of a ping keeps the subscription).
    if (entry == nullptr) {
      if (card->conexiones.size() >= kMaxSubscribersPerCard && !make_room(*card, ip, port))
        continue;
      c_con c;
      c.conexion = this;
      c.ndevice = card->device;
      c.ip = ip;
      c.port = port;
      entry = registry_->add_subscriber(*card, std::move(c));
    }
    const c_device& d = *card;
    std::string info = "DEVICE_INFO:";
    for (int32_t v : {int32_t(d.device), int32_t(d.tipo), d.n_diginputs, d.n_digoutputs,
                      d.n_digoutini, d.n_anainputs, d.n_servos, d.n_dcmotors, d.n_stpmotors,
                      d.n_digits, d.n_keys, d.n_relays, int32_t(d.ncards)})
      info += std::to_string(v) + ":";
    reply(ip, port, info);
    send_snapshot(*entry);
    waiting = waiting || !entry->proven;
  }
  // Notices wait for the echo of this ping's token, unless it came already.
  if (waiting) reply(ip, port, "PING" + std::to_string(n) + ":" + ledger_.watcher_token(ip, port));
}

bool DeviceLink::make_room(c_device& card, const std::string& ip, uint16_t port) {
  // As at the KOVP connection cap: a place held by one that never showed it receives
  // goes to a newcomer, the longest waiting first (the list keeps arrival order).
  const auto waiting = std::find_if(card.conexiones.begin(), card.conexiones.end(),
                                    [](const c_con* c) { return c->awaits_echo(); });
  if (waiting == card.conexiones.end()) {
    limited_log_.line("watchers full", "KOVO MONITOR: LINKDEVICE " + std::to_string(card.device) +
                                           " from " + address_key(ip, port) +
                                           " refused (the card has " +
                                           std::to_string(kMaxSubscribersPerCard) +
                                           " watchers that echoed their pings)");
    return false;
  }
  limited_log_.line("watcher displaced",
                    "KOVO MONITOR: watcher " + address_key((*waiting)->ip, (*waiting)->port) +
                        " of card " + std::to_string(card.device) + " gave its place to " +
                        address_key(ip, port) + " (it had not echoed its ping)");
  registry_->remove_subscriber(*waiting);
  return true;
}

void DeviceLink::send_snapshot(const c_con& entry, bool as_notices, HeldValues* held) {
  const c_device& d = *entry.dev;
  const std::string dev = std::to_string(entry.ndevice);
  // An answer to LINKDEVICE is sent at once as the other answers are.
  const auto answer = [&](std::string text) {
    const size_t second = text.find(':', text.find(':') + 1);
    if (held != nullptr && second != std::string::npos) {
      const auto it = held->find(std::string_view(text).substr(0, second + 1));
      std::vector<std::pair<int32_t, int32_t>> pairs;
      if (it != held->end() &&
          ReadNoticePairs(std::string_view(text).substr(second + 1),
                          [&](int32_t n, int32_t v) { pairs.emplace_back(n, v); })) {
        text.resize(second + 1);
        for (auto [n, v] : pairs) {
          if (const auto at = it->second.find(n); at != it->second.end()) {
            v = at->second;
            it->second.erase(at);
          }
          text += pair_text(n, v);
        }
        if (it->second.empty()) held->erase(it);
      }
    }
    if (as_notices)
      entry.send(text);
    else
      reply(entry.ip, uint16_t(entry.port), text);
  };
  if (d.tipo >= MODEL_GAUGEDRIVE) {
    std::string ea;
    if (d.ad != nullptr)
      for (int32_t i = 1; i <= std::min(d.n_anainputs, int32_t(c_ad::kChannels)); ++i)
        ea += pair_text(i, d.ad->ent[size_t(i)]);
    if (!ea.empty()) answer("EA:" + dev + ":" + ea);
    if (d.tipo == MODEL_CLICKBOX) {
      std::string sr;
      const auto* rel = dynamic_cast<const c_rel*>(d.controller.get());
      for (int32_t i = 1; i <= d.n_relays; ++i)
        sr += pair_text(i, rel != nullptr && i <= 8 && (rel->relay >> (i - 1) & 1) ? 1 : 0);
      answer("SR:" + dev + ":" + sr);
    }
    return;
  }
  const auto* e = dynamic_cast<const c_exp*>(d.controller.get());
  if (e == nullptr) return;
  std::string ed;
  for (int32_t b = 0; b < d.ncards; ++b)
    for (int32_t k = 0; k < d.n_diginputs; ++k) {
      const int32_t n = b * 72 + k;
      if (n >= c_exp::kInputs) break;
      ed += pair_text(n, e->vardo_in[size_t(n)] != 0 ? 1 : 0);
    }
  if (!ed.empty()) answer("ED:" + dev + ":" + ed);
  std::string sd;
  int32_t first = d.n_digoutini, last = d.n_digoutini + d.n_digoutputs - 1;
  if (d.tipo < 5 || d.tipo == MODEL_TZ20) {
    first = 1;
    last = int32_t(d.ncards) * 64;
  }
  for (int32_t i = std::max(first, 0); i <= last && i < c_exp::kOutputs; ++i)
    sd += pair_text(i, e->vardo_out[size_t(i)] != 0 ? 1 : 0);
  answer("SD:" + dev + ":" + sd);
  std::string ea;
  for (int32_t i = 1; i <= std::min(d.n_anainputs, int32_t(c_exp::kAnalogChannels)); ++i)
    ea += pair_text(i, e->vardo_ad[size_t(i)]);
  if (!ea.empty()) answer("EA:" + dev + ":" + ea);
}

bool DeviceLink::stop_device(int32_t dev, const std::string& ip, uint16_t port) {
  c_con* e = find_entry(dev, ip, port);
  if (e == nullptr || e->dev == nullptr) return false;
  if (e->virtualkovo)
    withdraw(e);
  else
    registry_->remove_subscriber(e);
  return true;
}

// ---- a master: the cards a slave lends ----

void DeviceLink::listing_started(const std::string& ip, uint16_t port) {
  if (registry_ == nullptr) return;
  // A card that the lender's lists keep leaving out is no longer lent (its STOPDEVICE
  // was lost, or the lender reloaded without it).
  for (;;) {
    c_con* gone = nullptr;
    for (const auto& e : registry_->subscribers())
      if (e->virtualkovo && e->dev != nullptr && e->ip == ip && e->port == port &&
          e->listings_missed >= kMaxMissedListings)
        gone = e.get();
    if (gone == nullptr) break;
    withdraw(gone);
  }
  for (const auto& e : registry_->subscribers())
    if (e->virtualkovo && e->dev != nullptr && e->ip == ip && e->port == port)
      ++e->listings_missed;
}

void DeviceLink::listed_card(int32_t n, const std::string& ip, uint16_t port) {
  if (!in_range(n, 0, kHighestLentNumber) || config_.cards_disabled) return;
  if (c_con* e = find_entry(n, ip, port); e != nullptr && e->virtualkovo && e->dev != nullptr)
    e->listings_missed = 0;
  // Only the answer to this ask makes a card, and only its pings are echoed meanwhile.
  if (!ledger_.ask(n, ip, port)) return;
  // Also for a card already lent: a lender that reloaded takes the subscription anew.
  reply(ip, port, "LINKDEVICE " + std::to_string(n));
}

void DeviceLink::emulated_card_listed(const std::string& ip, uint16_t port) {
  if (ledger_.first_emulated_line(ip, port) && hooks_.log)
    hooks_.log("KOVO MONITOR: the emulated card of " + address_key(ip, port) +
               " is not lent (an emulated card cannot be lent)");
}

void DeviceLink::lent_card(const Message& m, const std::string& ip, uint16_t port) {
  if (registry_ == nullptr || config_.cards_disabled) return;
  if (!in_range(m.dev, 0, kHighestLentNumber)) return;
  if (!ledger_.asked(m.dev, ip, port))
    return ignored(ip, port, "this server did not ask that address for card " +
                                 std::to_string(m.dev));
  // A card not taken is asked no more, so that its pings are not echoed: a card line in
  // a slave's name would otherwise have the slave stream a card to this server.
  const auto refuse = [&](std::string_view why) {
    ledger_.unask(m.dev, ip, port);
    if (!why.empty()) ignored(ip, port, why);
  };
  // An emulated card is not lent (a slave lists it apart); only a forged line names it.
  if (m.type == MODEL_GANTRY_SHADOW) return refuse("an emulated card cannot be lent");
  if (controller_kind(m.type) == ControllerKind::none) return refuse("");
  // A card already lent: only an echo of a ping keeps it.
  if (find_entry(m.dev, ip, port) != nullptr) return;
  const auto& devices = registry_->devices();
  const size_t virtual_cards = size_t(std::count_if(
      devices.begin(), devices.end(), [](const auto& d) { return d->virtualkovo; }));
  if (virtual_cards >= kMaxVirtualCards) return refuse("");
  c_device* card = registry_->create_virtual_device(m.type, uint16_t(m.dev));
  if (card == nullptr) return refuse("");
  c_con entry;
  entry.conexion = this;
  entry.ndevice = m.dev;
  entry.virtualkovo = true;
  entry.ip = ip;
  entry.port = port;
  entry.proven = true;  // the lender echoed this server's token
  registry_->add_subscriber(*card, std::move(entry));
}

void DeviceLink::feed_card(const Message& m, c_device& card) {
  if (m.keyword == Keyword::ED) {
    auto* e = dynamic_cast<c_exp*>(card.controller.get());
    if (e == nullptr || !pairs_in(m, 0, c_exp::kInputs - 1, 0, 1)) return;
    for (const auto& p : m.pairs) e->vardo_input(p[0], p[1] != 0);
    return;
  }
  if (auto* e = dynamic_cast<c_exp*>(card.controller.get())) {
    if (!pairs_in(m, 1, c_exp::kAnalogChannels)) return;
    for (const auto& p : m.pairs) e->vardo_inputa(p[0], p[1] & 0xFF);
    return;
  }
  if (!pairs_in(m, 1, c_ad::kChannels)) return;
  for (const auto& p : m.pairs) registry_->virtual_analog_input(p[0], p[1], card);
}

// ---- a watcher drives a card ----

size_t DeviceLink::drive_card(const Message& m, c_device& card, size_t from) {
  CardLink* controller = card.controller.get();
  const size_t all = m.pairs.size();
  // Each pair is one write that every subscriber hears of; at least one pair goes per
  // pass, so that a datagram always comes to its end.
  const auto apply = [&](size_t per_pair, const auto& write) {
    size_t i = from;
    for (; i < all && (i == from || work_left_ >= per_pair); ++i) {
      write(m.pairs[i]);
      work_left_ -= std::min(work_left_, per_pair);
    }
    return i;
  };
  const size_t per_pair = 1 + card.conexiones.size();
  switch (m.keyword) {
    case Keyword::SD: case Keyword::DDP: case Keyword::DDN: {
      auto* e = dynamic_cast<c_exp*>(controller);
      if (e == nullptr) return all;
      if (m.keyword == Keyword::SD) {
        if (!pairs_in(m, 0, c_exp::kOutputs - 1, 0, 1)) return all;
        return apply(per_pair, [&](const auto& p) { e->vardo_write(p[0], p[1] != 0); });
      }
      if (m.keyword == Keyword::DDP) {
        if (!pairs_in(m, 0, c_exp::kDigits - 1, 0, 255)) return all;
        return apply(per_pair, [&](const auto& p) { e->display_write(p[0], uint8_t(p[1])); });
      }
      if (!pairs_in(m, 0, c_exp::kDigits - 1)) return all;
      // A number writes one digit per character of its text, sign included.
      return apply(per_pair * 11, [&](const auto& p) {
        e->display_numero(p[0], int32_t(std::to_string(p[1]).size()), p[1]);
      });
    }
    case Keyword::SR: {
      auto* r = dynamic_cast<c_rel*>(controller);
      if (r == nullptr || !pairs_in(m, 1, 7)) return all;
      return apply(per_pair, [&](const auto& p) { r->salida_rel(p[0], p[1]); });
    }
    case Keyword::SDC: {
      auto* d = dynamic_cast<c_dcm*>(controller);
      if (d == nullptr || !pairs_in(m, 1, 6)) return all;
      return apply(per_pair, [&](const auto& p) { d->control_motor(p[0], p[1]); });
    }
    case Keyword::SSR: {
      auto* s = dynamic_cast<c_ser*>(controller);
      if (s == nullptr || !pairs_in(m, 1, 16)) return all;
      return apply(per_pair, [&](const auto& p) { s->salida_ser(p[0], p[1]); });
    }
    case Keyword::SST: {
      auto* s = dynamic_cast<c_stp*>(controller);
      if (s == nullptr || !pairs_in(m, 1, 3)) return all;
      // A negative angle is kept as the engine's stepper link keeps it.
      for (const auto& p : m.pairs)
        s->motor[size_t(p[0])].target = p[1] >= 0 ? int64_t(p[1]) : 36000 - int64_t(p[1]);
      return all;
    }
    case Keyword::CST: {
      auto* s = dynamic_cast<c_stp*>(controller);
      if (s == nullptr) return all;
      for (const auto& g : m.groups)
        if (!in_range(g.motor, 1, 3) || !in_range(g.half_step, 0, 1) ||
            !in_range(g.speed, 0, 255) || g.max_step < 0 || !in_range(g.steps_rev, 0, 65535))
          return all;
      for (const auto& g : m.groups) {
        c_stp::Motor& mo = s->motor[size_t(g.motor)];
        mo.half_step = g.half_step;
        mo.command = g.speed;
        mo.max_step = g.max_step;
        mo.steps_rev = g.steps_rev;
      }
      uint8_t data[8] = {};
      for (int k = 1; k <= 3; ++k)
        if (s->motor[size_t(k)].half_step == 1) data[2 * (k - 1)] = 0xC0;
      data[6] = 3;
      if (CardTransport* t = card.transport()) t->send_report(data);
      for (int32_t k = 1; k <= 3; ++k) {
        const int32_t cmd = s->motor[size_t(k)].command;
        if (cmd != 0) s->salida_stp(k, uint8_t(uint8_t(cmd) + 128), 0);
      }
      return all;
    }
    default:
      return all;
  }
}

}  // namespace kovo
