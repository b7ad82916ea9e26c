#include "echo_ledger.h"

#include <iterator>
#include <utility>

#include "card_models.h"
#include "device_registry.h"
#include "proof_token.h"

namespace kovo {

namespace {

bool at(const c_con& c, const std::string& ip, uint16_t port) {
  return c.port == port && c.ip == ip;
}

}  // namespace

// ---- the rule ----

EchoLedger::Echo EchoLedger::may_echo(int32_t card, const std::string& ip, uint16_t port) const {
  if (is_master(ip, port) &&
      (card == kAnnouncement || lends_master(card, ip, port)))
    return Echo::Yes;
  if (lends_this_server(card, ip, port) || asked(card, ip, port)) return Echo::Yes;
  if (settings_.slave && card == kAnnouncement && !is_master(ip, port)) return Echo::NotTheMaster;
  return Echo::NotAsked;
}

bool EchoLedger::proves(const c_con& entry, const std::string& token) const {
  if (token.empty()) return false;
  const auto it = tokens_.find(key(entry.ip, entry.port));
  if (it == tokens_.end()) return false;
  // The echo of the round before still counts: it may cross the next ping on its way.
  const Tokens& t = it->second.side[side_of(entry)];
  if (token != t.latest && token != t.previous) return false;
  // A slave echoes its master's pings of a card it lends, whichever subscription of that
  // number they were sent for.
  return side_of(entry) == 1 || may_watch(entry.ip, uint16_t(entry.port));
}

bool EchoLedger::may_watch(const std::string& ip, uint16_t port) const {
  return !proven_slave(ip, port);
}

bool EchoLedger::is_master(const std::string& ip, uint16_t port) const {
  return settings_.slave && port == settings_.master_port && settings_.master_ips.count(ip) != 0;
}

bool EchoLedger::named_peer(const std::string& ip, uint16_t port) const {
  return is_master(ip, port) || proven_slave(ip, port);
}

bool EchoLedger::lends_master(int32_t card, const std::string& ip, uint16_t port) const {
  if (registry_ == nullptr) return false;
  for (const auto& c : registry_->subscribers())
    if (c->ndevice == card && at(*c, ip, port) && !c->virtualkovo && c->dev != nullptr &&
        c->dev->tipo != MODEL_GANTRY_SHADOW)
      return true;
  return false;
}

bool EchoLedger::lends_this_server(int32_t card, const std::string& ip, uint16_t port) const {
  if (registry_ == nullptr) return false;
  for (const auto& c : registry_->subscribers())
    if (c->ndevice == card && at(*c, ip, port) && c->virtualkovo && c->dev != nullptr)
      return true;
  return false;
}

// ---- tokens ----

int EchoLedger::side_of(const c_con& entry) { return entry.virtualkovo ? 1 : 0; }

const std::string& EchoLedger::token(const std::string& ip, int32_t port, int side) {
  Tokens& t = tokens_[key(ip, port)].side[side];
  if (t.latest.empty()) t.latest = NewProofToken();
  return t.latest;
}

const std::string& EchoLedger::token_for(const c_con& entry) {
  return token(entry.ip, entry.port, side_of(entry));
}

const std::string& EchoLedger::watcher_token(const std::string& ip, int32_t port) {
  return token(ip, port, 0);
}

const std::string& EchoLedger::asked_token(const std::string& ip, int32_t port) {
  return token(ip, port, 1);
}

// ---- asks ----

bool EchoLedger::ask(int32_t card, const std::string& ip, uint16_t port) {
  std::map<int32_t, uint64_t>& cards = asks_[key(ip, port)];
  if (auto found = cards.find(card); found != cards.end()) {
    found->second = round_;
    return true;
  }
  if (ask_count_ >= kMaxAsks) {
    if (cards.empty()) asks_.erase(key(ip, port));
    return false;
  }
  cards.emplace(card, round_);
  ++ask_count_;
  return true;
}

bool EchoLedger::asked(int32_t card, const std::string& ip, uint16_t port) const {
  const auto it = asks_.find(key(ip, port));
  return it != asks_.end() && it->second.count(card) != 0;
}

void EchoLedger::unask(int32_t card, const std::string& ip, uint16_t port) {
  const auto it = asks_.find(key(ip, port));
  if (it == asks_.end()) return;
  ask_count_ -= it->second.erase(card);
  if (it->second.empty()) asks_.erase(it);
}

// ---- slaves ----

void EchoLedger::slave_proven(const std::string& ip, uint16_t port) {
  if (slaves_.size() < kMaxSlaves) slaves_.try_emplace(key(ip, port), ProvenSlave{.round = round_});
}

bool EchoLedger::proven_slave(const std::string& ip, uint16_t port) const {
  return settings_.master && slaves_.count(key(ip, port)) != 0;
}

void EchoLedger::slave_gone(const std::string& ip, uint16_t port) { slaves_.erase(key(ip, port)); }

bool EchoLedger::first_emulated_line(const std::string& ip, uint16_t port) {
  const auto it = slaves_.find(key(ip, port));
  if (it == slaves_.end() || it->second.emulated_told) return false;
  it->second.emulated_told = true;
  return true;
}

bool EchoLedger::first_link_this_round(int32_t card) {
  auto [it, added] = linked_.try_emplace(card, round_);
  if (added) return true;
  if (it->second == round_) return false;
  it->second = round_;
  return true;
}

// ---- the round ----

void EchoLedger::new_round() {
  ++round_;
  std::set<std::string> live, announced;
  if (registry_ != nullptr)
    for (const auto& c : registry_->subscribers()) {
      live.insert(key(c->ip, c->port));
      if (c->ndevice == kAnnouncement && c->dev == nullptr) announced.insert(key(c->ip, c->port));
    }
  for (auto it = tokens_.begin(); it != tokens_.end();) {
    if (live.count(it->first) == 0) {
      it = tokens_.erase(it);
      continue;
    }
    for (Tokens& t : it->second.side)
      if (!t.latest.empty()) t.previous = std::exchange(t.latest, NewProofToken());
    ++it;
  }
  // A reload of this server clears the entries of its slaves: a slave that has not
  // announced itself again for a few rounds is forgotten, so that others may take its
  // place.
  for (auto it = slaves_.begin(); it != slaves_.end();) {
    if (announced.count(it->first) != 0) it->second.round = round_;
    it = round_ - it->second.round > kMaxQuietRounds ? slaves_.erase(it) : std::next(it);
  }
  // A slave lists its cards every presence period: an ask not repeated for a few rounds
  // is no longer awaited.
  for (auto it = asks_.begin(); it != asks_.end();) {
    std::erase_if(it->second, [&](const auto& card) {
      const bool stale = round_ - card.second > kMaxQuietRounds;
      ask_count_ -= stale ? 1 : 0;
      return stale;
    });
    it = it->second.empty() ? asks_.erase(it) : std::next(it);
  }
  std::erase_if(linked_, [&](const auto& card) { return card.second + 1 < round_; });
}

}  // namespace kovo
