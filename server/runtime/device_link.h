#pragma once
// The device link: the UDP text protocol on the KOVP port through which monitors watch
// and drive the server's cards, and through which a slave server lends its cards to a
// master, where they become virtual cards. The link owns the socket, reads every
// datagram, answers it, keeps the subscriber entries of the card registry, sends the
// presence line and the slave announcement, and pings the subscribers. The card layer's
// notices to subscribers are gathered per pass and held to a byte budget (NoticeGatherer).
//
// A subscription proves that its address receives, and wants the card, before it gets
// notices: every ping carries a token the link chose, renewed at each ping round
// ("PING<card>:<token>"), and only its echo ("PONG<card>:<token>:") from the same
// ip:port proves the subscription that ping was sent for. What this server asked of whom,
// and so which card pings it echoes and what an echo proves, is kept by the EchoLedger
// (echo_ledger.h), which states the rule whole: in short, a server echoes a card's ping
// only from a server that lends it the card, one its own LINKDEVICE for that card went
// to, or (on a slave) its master for the announcement and the cards it lends it; a
// master takes no LINKDEVICE from its slaves. The monitor echoes only from the server
// whose card window is open; its own "PING<token>" (no card) is answered by every server.
// A LINKDEVICE is answered with the card, its state and such a ping; notices follow, and
// the watcher's writes are applied, once the echo came back (writes wait until then). So
// a subscription made in another's name brings that address the answer and a ping a
// round, never notices, and the ping round drops it after three rounds; one made in this
// server's own name is refused, as is anything else that claims this server's own
// address. A card keeps at most kMaxSubscribersPerCard watchers; at the cap a watcher
// that has not echoed yet gives its place to a newcomer, one that has keeps it.
//
// Lent cards: only a master (VDEVICES_ENABLE) takes them, and only from a slave that has
// echoed the master's token from the address it announced itself from, as the answer
// (DEVICE_INFO) to a LINKDEVICE this server sent there. A slave makes no virtual cards.
//
// Main thread only: datagrams arrive through the Qt event loop; BroadcastPresence is
// called by the housekeeping timer once a second.
//
// The presence line goes to 255.255.255.255:8199 as a broadcast, or, when the
// environment variable KOVO_PRESENCE_ADDRESS holds "host:port", to that address
// without broadcasting (tests keep it on loopback).
#include <QTimer>

#include <array>
#include <deque>
#include <map>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "card_subscriber.h"
#include "device_link_budget.h"
#include "device_link_protocol.h"
#include "echo_ledger.h"
#include "kovp_server.h"  // BindFailure
#include "link_socket.h"
#include "notice_gatherer.h"
#include "runtime_log.h"
#include "version.h"

namespace kovo {

class DeviceRegistry;
class c_device;
struct ServerSettings;

// The settings the link reads.
struct DeviceLinkConfig {
  bool disabled = false;         // MONITOR_DISABLE
  bool local_ip = true;          // LOCAL_IP: every address; else kovp_ip
  std::string kovp_ip;           // KOVP_IP
  uint16_t port = 8092;          // KOVP_PORT (0: any free port, for tests)
  int32_t monitor_time = 2;      // MONITOR_TIME: presence period in housekeeping ticks
  std::string name = "MAIN SYSTEM";  // NAME
  bool slave = false;            // VDEVICES_SLAVE
  std::string master_host = "localhost";  // VDEVICES_HOST
  uint16_t master_port = 9000;   // VDEVICES_PORT
  bool cards_disabled = false;   // VARDO_DISABLE: no card is lent to this server
  bool master = false;           // VDEVICES_ENABLE: slaves may lend this server cards

  static DeviceLinkConfig FromSettings(const ServerSettings& s);
};

class DeviceLink : public NoticeChannel {
 public:
  // Peers one card keeps; more LINKDEVICE requests are refused.
  static constexpr size_t kMaxSubscribersPerCard = 64;
  // Virtual cards the server makes for lending peers, all peers together.
  static constexpr size_t kMaxVirtualCards = 256;
  // Slaves the server keeps at once; further announcements are ignored until one goes.
  static constexpr size_t kMaxSlaves = EchoLedger::kMaxSlaves;
  // Pings a subscriber may leave unanswered; at the next round it is dropped.
  static constexpr int32_t kMaxMissedPings = 3;
  // Card lists of a lending peer that may leave out a lent card before the card goes.
  static constexpr int32_t kMaxMissedListings = 3;
  // The announcement entry of a slave carries this device number.
  static constexpr int32_t kSlaveEntry = EchoLedger::kAnnouncement;
  // Datagrams read in one pass of the event loop; the rest wait in the socket's queue
  // for the next pass, and what does not fit there is dropped by the kernel.
  static constexpr int kDatagramsPerPass = 64;
  // Notices that the datagrams of one pass may make (pairs applied to a card times its
  // subscribers, plus one per pair): the rest of a large datagram is applied in later
  // passes, in order. Meanwhile other card writes, and whatever their senders send after
  // them, wait (up to kWaitingBytes, each counted with its entry, so that empty ones are
  // not free; beyond, they are dropped and counted); pings and requests of other peers
  // are answered.
  static constexpr size_t kNoticeWorkPerPass = 16384;
  static constexpr size_t kWaitingBytes = 256 * 1024;
  // While notices wait for their budget, the next try comes this much later.
  static constexpr int kNoticeRetryMs = 10;
  // Writes of a watcher whose echo has not come yet wait, up to this many bytes per
  // address and for all addresses together (the address holding the most gives way).
  static constexpr size_t kHeldWriteBytes = 16 * 1024;
  static constexpr size_t kHeldWriteBytesTotal = 256 * 1024;
  // Cards asked of slaves (LINKDEVICE) whose answers are awaited, all slaves together.
  static constexpr size_t kMaxAsks = EchoLedger::kMaxAsks;
  static_assert(kMaxAsks == 2 * kMaxVirtualCards);

  struct Hooks {
    std::function<void(const std::string&)> log;
    std::function<void()> reload;        // "RELOAD"
    std::function<void()> empty_reload;  // "EMPTY"
    std::function<void()> shutdown;      // "QUIT"
    // The twelve texts of the INFO reply, INFO1 to INFOC.
    std::function<std::array<std::string, 12>()> info;
  };

  explicit DeviceLink(Hooks hooks) : DeviceLink(std::move(hooks), NoticeGatherer::Limits{}) {}
  DeviceLink(Hooks hooks, const NoticeGatherer::Limits& notice_limits);
  ~DeviceLink() override;
  DeviceLink(const DeviceLink&) = delete;
  DeviceLink& operator=(const DeviceLink&) = delete;

  // The card registry whose cards the link serves; null serves no card.
  void set_registry(DeviceRegistry* registry);

  // StartMonitorLink: binds the socket exclusively (kept as it is when it is already
  // bound the same way), tunes it, then sends the presence line and, on a slave, the
  // announcement. A disabled link is closed. A failed bind is returned for the caller's
  // report and leaves the link closed.
  std::optional<BindFailure> Start(const DeviceLinkConfig& config);
  void Close();
  bool active() const { return socket_ != nullptr; }
  uint16_t port() const;

  // The start sequence counts the presence period from 0 again.
  void ResetPresenceCounter() { presence_counter_ = 0; }
  // Housekeeping, once a second: the lines held back in the last second, and every
  // MONITOR_TIME calls the presence line (which also refreshes the card list), the slave
  // announcement and the ping round.
  void BroadcastPresence();
  std::string PresenceLine() const;

  // HandleMonitorCommand: one datagram's text from ip:port. Answers are held to the
  // sender's and the total reply budget; what is ignored or held back is counted and
  // logged at most once a second. A datagram that drives a card with more writes than a
  // pass may make is applied over the following passes.
  void HandleDatagram(std::string_view text, const std::string& ip, uint16_t port);

  // NoticeChannel: one notice to a subscriber, gathered with the others of this pass
  // and sent at its end under the notice budget. Send failures are not reported; a peer
  // that does not listen is dropped by the ping round. A watcher that has not echoed
  // its card's ping yet gets nothing: the latest values wait for its echo.
  void send_notice(const c_con& to, std::string_view text) override;
  // Bytes and datagrams of notices sent so far.
  uint64_t notice_bytes_sent() const { return notices_.bytes_sent(); }
  uint64_t notice_datagrams_sent() const { return notices_.datagrams_sent(); }

 private:
  void read_pending();
  // `text`: the datagram of `m`, kept as it came when a write waits for an echo.
  void dispatch(const devlink::Message& m, std::string_view text, const std::string& ip,
                uint16_t port);
  // Whether the request may be answered; a request held back is counted for the log.
  bool admitted(devlink::Keyword keyword, const std::string& ip, uint16_t port,
                ReplyBudget::Charge charge);
  // A datagram left without effect, with the reason, counted in the limited log.
  void ignored(const std::string& ip, uint16_t port, std::string_view why);
  // RELOAD, EMPTY and QUIT say who asked before they act.
  void control(devlink::Keyword keyword, const std::string& ip, uint16_t port,
               const std::function<void()>& act);
  void announce();
  void send_presence();
  void reply(const std::string& ip, uint16_t port, std::string_view text) {
    send_datagram(ip, port, text);
  }
  // A notice that no proof holds back (pings, the presence line).
  void add_notice(const std::string& ip, int32_t port, std::string_view text);
  // One datagram at once, outside the notices.
  void send_datagram(const std::string& ip, int32_t port, std::string_view text);
  // The end of a pass: more of a large datagram's work, then the gathered notices.
  void end_pass();
  void end_pass_soon();
  void continue_deferred();
  void continue_work();
  bool work_pending() const { return deferred_.has_value() || !waiting_.empty(); }
  bool must_wait(std::string_view text, const std::string& sender) const;
  void handle(std::string_view text, const std::string& ip, uint16_t port);
  void report_notices();

  c_con* find_entry(int32_t ndevice, const std::string& ip, uint16_t port) const;
  // A slave of this master whose announcement entry has echoed the master's token.
  bool slave_entry_proven(const std::string& ip, uint16_t port) const;
  bool entry_alive(const c_con* entry) const;
  // The address this server's own socket sends from.
  bool own_address(const std::string& ip, uint16_t port) const;
  // The charge of a card ping's echo, or nullopt (logged) when it is not echoed.
  std::optional<ReplyBudget::Charge> echo_charge(int32_t card, const std::string& ip,
                                                 uint16_t port);
  // The charge of a LINKDEVICE's answer, or nullopt (logged) when it is not answered.
  std::optional<ReplyBudget::Charge> link_charge(int32_t card, const std::string& ip,
                                                 uint16_t port);

  void slave_announcement(const std::string& ip, uint16_t port);
  void list_devices(const std::string& ip, uint16_t port);
  void link_device(int32_t n, const std::string& ip, uint16_t port);
  // At the cap, the watcher of `card` that has waited longest for its echo gives its place;
  // false when every watcher there has echoed.
  bool make_room(c_device& card, const std::string& ip, uint16_t port);
  // The card's state to the entry: as answers, or as notices (gathered and budgeted).
  // `held`: values written since (see HeldForEcho), told in the snapshot in place of
  // what the card says; those it tells are taken out.
  using HeldValues = std::map<std::string, std::map<int32_t, int32_t>, std::less<>>;
  void send_snapshot(const c_con& entry, bool as_notices = false, HeldValues* held = nullptr);
  // A write of a watcher that has not proven its card yet.
  struct HeldWrite {
    int32_t card = 0;
    std::string text;
  };
  // What waits for the echoes of a subscriber address ("ip:port"); what is proven is each
  // subscription (c_con::proven, as the EchoLedger rules).
  struct HeldForEcho {
    // The cards whose notices to a watcher here were held back, each with the latest
    // value of each output, input, digit ... written meanwhile, per notice head
    // ("SD:<dev>:"): the snapshot cannot tell them all (a lent card keeps no outputs of
    // its own), so they are told in it or after it. Past kMaxHeldValues (all cards
    // together) only the snapshot.
    std::map<int32_t, HeldValues> missed;
    size_t held_count = 0;
    std::deque<HeldWrite> writes;  // in arrival order
    size_t write_bytes = 0;
  };
  static constexpr size_t kMaxHeldValues = 4096;
  // Keeps the values of a notice held back from `proof` in `held` (one card's).
  static void hold_values(HeldForEcho& proof, HeldValues& held, std::string_view text);
  static size_t value_count(const HeldValues& held);
  // Keeps a write of an unproven watcher for its echo; the address holding the most
  // gives way when all together hold too much.
  void hold_write(int32_t card, std::string_view text, const std::string& ip, uint16_t port);
  // The held writes of `proof` that `pred` picks, in order, taken out of its count and
  // of the total.
  template <typename Pred>
  std::deque<HeldWrite> take_writes(HeldForEcho& proof, Pred pred);
  // The writes held for a card whose watcher has just proven it, applied in order.
  void release_writes(HeldForEcho& proof, int32_t card, const std::string& ip, uint16_t port);
  // What is held for cards whose watcher at the address no longer waits for its echo
  // (`waiting`: those that still do) goes.
  void forget_unproven(const std::string& key, HeldForEcho& proof,
                       const std::set<int32_t>& waiting);
  static std::string address_key(const std::string& ip, int32_t port) {
    return EchoLedger::key(ip, port);
  }
  HeldForEcho& held_for(const std::string& ip, int32_t port);
  // The echo of a ping; false when it proves or keeps no subscription of the address.
  bool echoed(const devlink::Message& m, const std::string& ip, uint16_t port);
  // The ping round's start: the ledger's new tokens, and what is held for watchers that
  // no longer wait for their echo goes.
  void start_round();
  // A ping with the token of the entry's side, outside the hold on notices.
  void ping(const c_con& entry);
  // False when the peer has no such entry.
  bool stop_device(int32_t dev, const std::string& ip, uint16_t port);
  void lent_card(const devlink::Message& m, const std::string& ip, uint16_t port);
  void listing_started(const std::string& ip, uint16_t port);
  void listed_card(int32_t n, const std::string& ip, uint16_t port);
  // A slave's list names its emulated card, which is not lent: said once per slave.
  void emulated_card_listed(const std::string& ip, uint16_t port);
  // True (and counted in the log) when the card lists and cards of ip:port are not
  // taken: this server is no master, or no slave proved that address.
  bool refused_lender(const std::string& ip, uint16_t port);
  void feed_card(const devlink::Message& m, c_device& card);
  // Applies the pairs from `from` on as far as the pass's work allows; the index of the
  // first pair not applied (the end when all were, or the datagram is refused).
  size_t drive_card(const devlink::Message& m, c_device& card, size_t from);
  // The lender withdrew a card (or went silent): its other subscribers are told and the
  // card goes.
  void withdraw(c_con* lending_entry);
  void drop_silent(c_con* entry);

  Hooks hooks_;
  DeviceRegistry* registry_ = nullptr;
  DeviceLinkConfig config_;
  std::unique_ptr<LinkSocket> socket_;
  EchoLedger ledger_;
  std::string presence_host_ = "255.255.255.255";
  uint16_t presence_port_ = 8199;
  bool presence_broadcast_ = true;
  bool presence_valid_ = true;
  int32_t presence_counter_ = 0;
  uint32_t own_change_counter_ = 0;  // stands in for the registry's without cards
  ReplyBudget budget_;
  uint64_t sent_ = 0;  // bytes sent (headers included), for the budget's count of an answer
  RepeatedLineLimiter limited_log_;
  NoticeGatherer notices_;
  std::unique_ptr<QTimer> pass_end_;
  // The rest of a datagram that drives a card, applied over the next passes.
  struct Deferred {
    devlink::Message message;
    size_t next = 0;
    std::string ip;
    uint16_t port = 0;
    std::string sender;  // "ip:port"
  };
  std::optional<Deferred> deferred_;
  struct Waiting {
    std::string text;
    std::string ip;
    uint16_t port = 0;
    std::string sender;
  };
  static constexpr size_t waiting_cost(size_t text_bytes) { return text_bytes + sizeof(Waiting); }
  // Queues a datagram behind the card writes being applied, before `at`; past
  // kWaitingBytes it is dropped (and logged). Returns where the next one goes.
  std::deque<Waiting>::iterator queue_waiting(std::deque<Waiting>::iterator at, std::string text,
                                              const std::string& ip, uint16_t port,
                                              const std::string& sender);
  std::deque<Waiting> waiting_;
  std::map<std::string, size_t> waiting_senders_;  // datagrams waiting, per sender
  size_t waiting_bytes_ = 0;
  size_t work_left_ = kNoticeWorkPerPass;
  int64_t notices_reported_ms_ = 0;
  std::map<std::string, HeldForEcho> held_;
  size_t held_write_bytes_ = 0;  // of every address together
  // The socket's own address: its bound one, or with 0.0.0.0 every address of this host.
  std::set<std::string> own_ips_;
  bool bound_any_ = false;
};

}  // namespace kovo
