#pragma once
// The KOVP server: outside programs connect, register the variables they follow, get a
// value line whenever one changes and send values that the server assigns.
//
// Everything but the sending runs on the main thread: the listening and connected
// sockets are non-blocking and sit in one epoll set behind one socket notifier, so a
// connection that says nothing costs nothing while the event loop turns. A line is
// handled where it is read; registrations and values wait in the input queue only while
// the queue is stopped (start-up, reload), and the queue's generation makes sure that
// nothing queued before a reload or shutdown is applied after it.
//
// The engine notifies one subscriber of the server's own (the tap) for every variable
// that a connection follows; the server copies each value line to that variable's
// connections. Subscriptions are indexed both ways, so a connection that ends costs
// what it registered.
//
// Safe caps: connections, registrations, line length and output backlog are bounded;
// a connection closed by a cap is logged once with the peer's address. Unsent output is
// bounded in total too: past it, the connections whose peers acknowledged nothing for a
// few seconds are closed, the largest first; one whose peer is still reading goes only
// when those are gone and the total is still over. Closings are logged with their count
// and the first peer closed. Once a large total, or many registrations of connections
// that left, are gone, the memory they took is given back to the system.
//
// Dead peers: TCP keep-alive is answered by the peer's system even when the program
// behind it no longer reads or sends, so only KOVP's own keep-alive can tell. When the
// connection cap is reached, a new connection takes the place of the one that has been
// silent longest among those that left a keep-alive query unanswered for
// displace_after_ms; while the server is full, every connection silent that long gets
// the query, even with KOVP_TIMEOUT off. Progress is the sign of life, not output
// waiting: the query's clock restarts whenever the peer has acknowledged more of its
// output since the last look, so a client that reads slowly behind a large backlog is
// not taken for dead, while a vanished machine (nothing acknowledged) and a program
// frozen with its receive window full are.
//
// Fair shares (max-min): one address cannot keep the others out. At the cap, when no
// peer is shown dead, a new connection from an address that holds fewer connections
// than the address holding the most takes the place of that address's longest-silent
// connection, as long as its own address still holds fewer afterwards. Such a victim
// may still read: it is closed for its address's excess, not as dead. A cockpit
// machine running a dozen KOVP programs is touched only while no other address holds
// more. Otherwise the new one is refused. Refusals and displacements are logged at most
// once a second, with their count; so are connects past a few a second.
#include <QObject>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "frequent_line_limiter.h"
#include "kovp_protocol.h"
#include "kovp_subscriber.h"
#include "kovp_writer.h"
#include "script_engine.h"

class QSocketNotifier;
class QTimer;

namespace kovo {

// Where and how the server listens.
struct KovpServerConfig {
  bool local_ip = true;     // LOCAL_IP: listen on every address
  std::string kovp_ip;      // KOVP_IP, used when local_ip is off
  uint16_t port = 8092;     // KOVP_PORT (0: any free port, for tests)
  int32_t timeout_ms = 0;   // KOVP_TIMEOUT: keep-alive query after this much silence
  int32_t max_connections = 256;  // more are refused (closed at once) or displace a dead peer
  // At the cap: silence after which a connection is sent the keep-alive query, and after
  // which a query left unanswered lets a new connection take its place.
  int32_t displace_after_ms = 5000;
  // Output waiting to be sent over all connections; past it, those holding the most go.
  size_t max_unsent_total = 64 * 1024 * 1024;
};

// Why a bind failed, in the classes the bind report distinguishes.
enum class BindErrorKind { InUse, NotThisMachine, Other };
struct BindFailure {
  BindErrorKind kind = BindErrorKind::Other;
  std::string message;  // the system's text, for BindErrorKind::Other
};

class KovpServer;

// One connection.
class TKovoContext {
 public:
  static constexpr uint8_t kNormal = 0, kQuerySent = 1, kClosing = 9;

  uint64_t id = 0;              // never reused, so a late queue entry cannot hit a newer connection
  bool open = true;             // false once ended; the object goes on a later pass
  std::string peer;             // "address:port", for log lines
  uint32_t address = 0;         // the peer's IPv4 address, host order (for fair shares)
  uint8_t estado = kNormal;
  int64_t UltimoRx = 0;         // ms of the last line received (or of the connect)
  uint32_t Generacion = 0;      // queue generation at the accept
  std::string Salida;           // complete lines waiting to be handed to the writers
  kovp::LineReader input;
  std::shared_ptr<KovpOutput> out;  // the socket and the writers' side of it

 private:
  friend class KovpServer;
  // One entry per variable registered (with how often): `index` is the entry's place
  // in the server's subscriber list of that variable.
  struct Registration {
    int32_t var;
    uint32_t index;
    uint32_t count;
  };
  std::vector<Registration> registrations_;
  std::vector<uint64_t> registered_;  // one bit per variable, made at the first registration
  uint32_t registration_total_ = 0;
  bool dirty_ = false;          // in the server's list of connections with Salida
  bool reading_ = true;         // in the epoll set for input
  bool deferred_ = false;       // in the server's backlog of input to work on
  // A registration of many variables is worked off in slices; value lines for this
  // connection wait in held_ until its reply is out.
  bool registering_ = false;
  std::string registration_payload_;
  size_t registration_pos_ = 0;
  std::string registration_reply_;
  std::string held_;
  std::list<TKovoContext*>::iterator idle_;  // place in the keep-alive order, or end
  std::list<TKovoContext*>::iterator quiet_;  // place among unanswered queries, or end
  int64_t quiet_since_ = 0;     // ms of the query, or of the last line since
  // The peer's progress at the last look: bytes of output it had acknowledged (or,
  // where the system does not tell, bytes still unacknowledged), and when that was last
  // seen to move (at first, when the connection was accepted).
  uint64_t acked_ = 0;
  uint64_t unacked_ = 0;
  bool looked_ = false;
  int64_t progress_ms_ = 0;
  // Bytes handed to the writers; when output last began to wait in the server, and how
  // many bytes had been handed before it. A peer that acknowledged all of those had
  // nothing to take until then, and is not stalled for that time.
  uint64_t handed_ = 0;
  int64_t waiting_since_ms_ = 0;
  uint64_t waiting_after_ = 0;
};

class KovpServer : public QObject {
 public:
  // Registrations of one variable that one connection may hold, and of all variables;
  // more are answered but add no subscription, so that a client cannot grow the lists
  // (and the copies of each value line) without bound.
  static constexpr uint32_t kMaxRegistrationsPerVariable = 16;
  static constexpr uint32_t kMaxRegistrationsPerConnection = 2 * ScriptEngine::kVariables;
  // Past the unsent total, a connection whose peer acknowledged nothing for this long is
  // taken as not reading, and goes before those that are.
  static constexpr int64_t kStalledMs = 2000;

  struct Hooks {
    std::function<void(const std::string&)> log;   // "KOVP client connected"
    std::function<void()> reset_requested;         // "Qor.Reset:"
    std::function<void()> shutdown_requested;      // "Qor.Down:"
    std::function<void(int32_t)> client_count;     // the connected-client count changed
  };

  KovpServer(ScriptEngine& engine, Hooks hooks);
  ~KovpServer() override;
  KovpServer(const KovpServer&) = delete;
  KovpServer& operator=(const KovpServer&) = delete;

  // Listens as the configuration says: with local_ip on one binding on every address;
  // otherwise kovp_ip plus 127.0.0.1 unless kovp_ip is 127.0.0.1, 0.0.0.0 or empty.
  // Already listening with the same bindings, the server stays as it is, so that a
  // client that connected during a start keeps its connection; otherwise every
  // connection is dropped and the bindings are made anew. On failure nothing listens
  // and the failure is returned (and failed() is set) for the caller's bind report.
  std::optional<BindFailure> Open(const KovpServerConfig& config);
  // Disconnects every connection and closes every binding, last first.
  void Close();
  bool active() const { return !listeners_.empty(); }
  bool failed() const { return failed_; }
  size_t binding_count() const { return listeners_.size(); }
  // The port of the first binding (the one chosen when the configuration asked for 0).
  uint16_t port() const;
  // The addresses really bound, dotted ("0.0.0.0" for every address), in binding order.
  std::vector<std::string> bound_addresses() const;
  void set_timeout(int32_t ms);

  // Reload: every connection is disconnected and forgets its subscriptions; the server
  // keeps listening.
  void DisconnectAll();

  // StartKovpQueue: lines are applied from now on; a drain runs once.
  void StartQueue();
  // StopKovpQueue: nothing queued before now is ever applied. A reload starts with it,
  // so reset requests made before now are served by it.
  void StopQueue();
  bool queue_running() const { return queue_running_; }

  int32_t client_count() const { return client_count_; }
  void ResetClientCount() { client_count_ = 0; }

  // Copies the value lines that the engine noted to the subscribed connections and
  // hands every connection's pending lines to the writers.
  void FlushAll();

  // Registrations of variable n over all connections (duplicates counted).
  size_t subscriptions(int32_t n) const;
  // Output of the open connections handed to the writers and not sent yet.
  size_t unsent() const;
  // Connections whose objects are still held (ended ones go on the next pass).
  size_t connection_objects() const { return connections_.size(); }
  // Work done, for checks that idle connections cost nothing.
  struct Stats {
    uint64_t flushed = 0;           // connections whose output was handed to the writers
    uint64_t keepalive_checks = 0;  // passes of the keep-alive timer
    uint64_t accept_pauses = 0;     // accepts held back for want of descriptors
    uint64_t input_events = 0;      // connection events taken from the epoll set
    uint64_t memory_trims = 0;      // times memory was given back to the system
  };
  const Stats& stats() const { return stats_; }
  // The lowest file-descriptor shortage is retried after this long, doubling up to a second.
  static constexpr int kAcceptRetryMinMs = 20;

 private:
  struct Entry {
    uint64_t ctx = 0;
    bool Inicio = false;
    std::string Texto;
    uint32_t Gen = 0;
  };
  struct Listener;
  // One entry of a variable's subscriber list.
  struct Subscriber {
    TKovoContext* ctx;
    uint32_t registration;  // index in ctx->registrations_
  };

  void OnEvents();
  bool OverBudget() const;
  void Defer(TKovoContext& ctx);
  void WorkBacklog();
  void Accept(Listener& listener);
  void PauseAccepting();
  void ReadInput(TKovoContext& ctx);
  void HandleLine(TKovoContext& ctx, std::string_view line);
  void QueueContextLine(TKovoContext& ctx, std::string_view text);
  void EnqueueKovpInput(TKovoContext& ctx, bool registration, std::string_view payload);
  void DrainKovpQueue();
  // At most `limit` tokens now; false when the rest was left for the backlog.
  bool RegisterKovpClient(TKovoContext& ctx, std::string_view payload, uint32_t limit);
  bool ContinueRegistration(TKovoContext& ctx, uint32_t limit);
  void ApplyReceivedValues(std::string_view payload);
  // Removes at most `limit` registrations, from the last; false when some are left.
  bool Unsubscribe(TKovoContext& ctx, uint32_t limit);
  void WorkLeaving();
  void FanOut();
  // Closes connections while unsent output over all of them is over its cap: first
  // those not reading, the largest first.
  void ShedBacklog();
  // Gives memory back to the system once a large backlog, or the registrations of
  // connections that left, are gone (the trim timer).
  void TrimIfRested();
  void MarkDirty(TKovoContext& ctx);
  void SetReading(TKovoContext& ctx, bool on);
  // Stops reading until a drain made room in the queue (ResumeReading).
  void PauseReading(TKovoContext& ctx);
  void ResumeReading();
  void TouchIdle(TKovoContext& ctx);
  void LeaveIdle(TKovoContext& ctx);
  // The connection is in state 1 and was queried or heard from just now.
  void TouchUnanswered(TKovoContext& ctx);
  void LeaveUnanswered(TKovoContext& ctx);
  // Silence after which the keep-alive query goes out; 0 or less: none.
  int32_t QueryAfterMs() const;
  void ArmKeepAlive();
  void CheckKeepAlive();
  // Queues the keep-alive query; its clock restarts while the peer makes progress
  // (WatchProgress). The caller moves the connection among the unanswered (a line's
  // reader does so once per read, not per line).
  void SendQuery(TKovoContext& ctx);
  // Output of the connection not yet acknowledged by the peer: in Salida, with the
  // writers or in the socket's send queue.
  bool OutputWaiting(TKovoContext& ctx) const;
  // Restarts the query's clock, which is also when the peer was last seen reading, when
  // the peer acknowledged more since the last look.
  void NoteProgress(TKovoContext& ctx, int64_t now);
  // Looks at the progress of the queried connections, and of all while output waits in
  // the writers; again while output waits.
  void WatchProgress();
  // The connection that a new one may replace at the cap, or nullptr.
  TKovoContext* Displaceable();
  // A connection of the address holding the most, when a newcomer from `address` may
  // take its place by fair shares, or nullptr.
  TKovoContext* OverShare(uint32_t address);
  // Ends a connection: forgets its subscriptions, counts it out and closes the socket
  // (after what is pending, when the socket takes it now). `why`, when not empty, is
  // logged with the peer's address. The context goes on a later pass.
  void EndConnection(TKovoContext& ctx, bool graceful, const std::string& why = {});
  void Reap();
  void Log(const std::string& line);
  int64_t now_ms() const;

  ScriptEngine& engine_;
  Hooks hooks_;
  KovpWriterPool writers_;
  KovpServerConfig config_;
  int epoll_fd_ = -1;
  std::unique_ptr<QSocketNotifier> notifier_;
  std::vector<std::unique_ptr<Listener>> listeners_;
  std::unique_ptr<QTimer> accept_retry_;
  int accept_retry_ms_ = kAcceptRetryMinMs;
  bool accept_paused_ = false;
  std::unordered_map<uint64_t, std::unique_ptr<TKovoContext>> connections_;
  std::vector<uint64_t> ended_;
  uint64_t next_id_ = 1;
  bool failed_ = false;
  int32_t open_count_ = 0;

  // The engine's side of every subscription; its Salida collects the value lines.
  KovpSubscriber tap_;
  std::string tapped_;  // scratch for Salida of the tap
  std::vector<std::vector<Subscriber>> subscribers_;  // per variable
  std::vector<TKovoContext*> dirty_;
  std::vector<TKovoContext*> flushing_;

  std::vector<Entry> queue_;
  std::vector<Entry> draining_;
  bool queue_running_ = false;
  bool wake_posted_ = false;
  size_t queued_bytes_ = 0;
  std::vector<TKovoContext*> paused_;  // left unread while the queue was full
  std::deque<TKovoContext*> backlog_;  // input left for a later pass
  std::deque<TKovoContext*> leaving_;  // ended, with registrations still to remove
  bool leaving_posted_ = false;
  bool backlog_posted_ = false;
  std::chrono::steady_clock::time_point pass_start_;
  uint32_t generation_ = 0;            // wraps; only equality matters
  int32_t client_count_ = 0;

  // Connections in state 0, least recently heard first.
  std::list<TKovoContext*> idle_;
  // Connections in state 1, least recently queried or heard first.
  std::list<TKovoContext*> unanswered_;
  std::unique_ptr<QTimer> keepalive_;
  // Looks at the progress of queried connections and of backlogs while output waits.
  std::unique_ptr<QTimer> progress_watch_;
  bool backlog_seen_ = false;  // output waited in the writers since the last look
  // Runs from the time the connections' memory was large until it was given back.
  std::unique_ptr<QTimer> trim_;
  uint64_t released_registrations_ = 0;  // by connections that left since then
  // Open connections per peer address.
  std::unordered_map<uint32_t, int32_t> per_address_;

  // Lines a peer can repeat at will: connects, closings, reset requests (a few a second
  // written as they come) and refusals (at most one a second, with a count).
  FrequentLineLimiter frequent_log_;

  bool reset_pending_ = false;     // asked for, and the reload has not begun
  bool shutdown_pending_ = false;
  uint64_t resets_merged_ = 0;

  Stats stats_;
  QMetaObject::Connection about_to_block_;
};

}  // namespace kovo
