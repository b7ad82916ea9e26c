#pragma once
// What this server asked of whom on the device link, and what each echo proves: the one
// place that says whether a peer's card ping is echoed and whether an echo proves a
// subscription.
//
// The rule, whole:
// - This server echoes a card's ping only where it asked for that card: from a server
//   that lends it the card, or that its own LINKDEVICE for the card went to; on a slave,
//   from its master (VDEVICES_HOST:VDEVICES_PORT as resolved) for the announcement (-9)
//   and for the cards it lends it (those its card list offers, which the master
//   subscribed to). Anything else would have it vouch for a subscription forged in its
//   name.
// - An echo proves only the subscription its ping was sent for. The pings of one address
//   carry a token for each side: one for the cards the peer watches here, one for what
//   this server asked of the peer (its announcement, the cards it lends). A card number
//   is the finest the protocol tells: the peer's one LINKDEVICE subscribes to every card
//   of that number.
// - A slave never watches its master's cards: a master takes no LINKDEVICE from a slave
//   that has echoed its token, and no echo from that address proves a watcher there (an
//   echo from a slave that lends card N would otherwise prove a watcher of the master's
//   own card N forged in the slave's name).
//
// Main thread only, as the device link.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>

namespace kovo {

class DeviceRegistry;
struct c_con;

class EchoLedger {
 public:
  // The announcement entry of a slave carries this device number.
  static constexpr int32_t kAnnouncement = -9;
  // Rounds without a sign before an ask or a slave is forgotten.
  static constexpr uint64_t kMaxQuietRounds = 3;
  // Cards asked of slaves whose answers are awaited, all slaves together.
  static constexpr size_t kMaxAsks = 512;
  // Slaves kept as proven at once.
  static constexpr size_t kMaxSlaves = 64;

  struct Settings {
    bool slave = false;   // VDEVICES_SLAVE
    bool master = false;  // VDEVICES_ENABLE
    std::string master_host;             // VDEVICES_HOST as written
    std::set<std::string> master_ips;    // ... as resolved
    uint16_t master_port = 0;            // VDEVICES_PORT
  };
  void configure(Settings settings) { settings_ = std::move(settings); }
  const Settings& settings() const { return settings_; }
  // The registry whose subscriptions the rule reads; null reads none.
  void set_registry(const DeviceRegistry* registry) { registry_ = registry; }

  // ---- the rule ----
  enum class Echo {
    Yes,
    NotAsked,       // this server did not ask that address for the card
    NotTheMaster,   // an announcement's ping on a slave, from another than its master
  };
  Echo may_echo(int32_t card, const std::string& ip, uint16_t port) const;
  // Whether the echo of `token` proves (or keeps) `entry`: the token of its side of the
  // latest or the previous round, and not a watcher at a proven slave's address.
  bool proves(const c_con& entry, const std::string& token) const;
  // Whether ip:port may watch this server's cards (LINKDEVICE).
  bool may_watch(const std::string& ip, uint16_t port) const;
  // VDEVICES_HOST:VDEVICES_PORT of a slave, where its announcement goes.
  bool is_master(const std::string& ip, uint16_t port) const;
  // A slave or its master: its answers draw on the part kept for the pair.
  bool named_peer(const std::string& ip, uint16_t port) const;

  // ---- tokens ----
  // The token of ip:port's pings for `entry`'s side, drawn when there is none.
  const std::string& token_for(const c_con& entry);
  // The token of the cards ip:port watches here (the answer to its LINKDEVICE).
  const std::string& watcher_token(const std::string& ip, int32_t port);
  // The token of what this server asks of ip:port (a slave's announcement).
  const std::string& asked_token(const std::string& ip, int32_t port);

  // ---- asks (a master) ----
  // Records a LINKDEVICE to a slave; false (nothing recorded) at the cap.
  bool ask(int32_t card, const std::string& ip, uint16_t port);
  bool asked(int32_t card, const std::string& ip, uint16_t port) const;
  // A card not taken is asked no more, so that its pings are not echoed.
  void unask(int32_t card, const std::string& ip, uint16_t port);

  // ---- slaves (a master) ----
  // A slave echoed the announcement's token (past kMaxSlaves it is not kept).
  void slave_proven(const std::string& ip, uint16_t port);
  bool proven_slave(const std::string& ip, uint16_t port) const;
  void slave_gone(const std::string& ip, uint16_t port);
  // True the first time only: its emulated card's line is logged once per slave.
  bool first_emulated_line(const std::string& ip, uint16_t port);

  // ---- the master's questions (a slave) ----
  // The master links each listed card once a round: true the first time this round, so
  // that its answer draws on the pair's part; repeats are held as any sender's questions.
  bool first_link_this_round(int32_t card);

  // The ping round: new tokens for the addresses that still have entries (the others
  // are forgotten), and asks and slaves not heard of lately are forgotten.
  void new_round();

  static std::string key(const std::string& ip, int32_t port) {
    return ip + ":" + std::to_string(port);
  }

 private:
  struct Tokens {
    std::string latest, previous;
  };
  // A token per side of each address: [0] the cards it watches, [1] what was asked of it.
  struct AddressTokens {
    Tokens side[2];
  };
  static int side_of(const c_con& entry);
  const std::string& token(const std::string& ip, int32_t port, int side);
  // This slave lends `card` to the master at ip:port: a card its list offers, which
  // that address subscribed to.
  bool lends_master(int32_t card, const std::string& ip, uint16_t port) const;
  bool lends_this_server(int32_t card, const std::string& ip, uint16_t port) const;

  Settings settings_;
  const DeviceRegistry* registry_ = nullptr;
  std::map<std::string, AddressTokens> tokens_;
  // Cards asked of slaves with LINKDEVICE ("ip:port" -> card -> round of the ask).
  std::map<std::string, std::map<int32_t, uint64_t>> asks_;
  size_t ask_count_ = 0;
  // Slaves that echoed this master's token, kept across reloads so that their
  // announcement is answered as a named peer's; forgotten when one goes silent, or has
  // had no announcement entry for more than kMaxQuietRounds rounds.
  struct ProvenSlave {
    bool emulated_told = false;
    uint64_t round = 0;  // the last round that saw its announcement entry
  };
  std::map<std::string, ProvenSlave> slaves_;
  // Cards the master linked this round (a slave), with the round.
  std::map<int32_t, uint64_t> linked_;
  uint64_t round_ = 0;
};

}  // namespace kovo
