#pragma once
// The KOVP server: outside programs connect, register the variables they follow, get a
// value line whenever one changes and send values that the server assigns.
//
// Everything runs on the main thread with non-blocking sockets. Lines that touch
// variables (registrations and values) go through the input queue, which is drained in
// a posted call; the queue's generation makes sure that nothing queued before a reload
// or shutdown is applied after it. Value lines reach a connection through its Salida
// (appended by TVariable::notificar under the engine's context lock); pending output
// is written after every drain and whenever the event loop is about to wait.
#include <QObject>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kovp_subscriber.h"
#include "kovp_writer.h"
#include "script_engine.h"

class QTcpServer;
class QTcpSocket;
class QTimer;

namespace kovo {

// Where and how the server listens.
struct KovpServerConfig {
  bool local_ip = true;     // LOCAL_IP: listen on every address
  std::string kovp_ip;      // KOVP_IP, used when local_ip is off
  uint16_t port = 8092;     // KOVP_PORT (0: any free port, for tests)
  int32_t timeout_ms = 0;   // KOVP_TIMEOUT: keep-alive query after this much silence
};

// Why a bind failed, in the classes the bind report distinguishes.
enum class BindErrorKind { InUse, NotThisMachine, Other };
struct BindFailure {
  BindErrorKind kind = BindErrorKind::Other;
  std::string message;  // the system's text, for BindErrorKind::Other
};

// One connection. The engine sees it as a KovpSubscriber.
class TKovoContext : public KovpSubscriber {
 public:
  static constexpr uint8_t kNormal = 0, kQuerySent = 1, kClosing = 9;

  uint64_t id = 0;                // never reused, so a late queue entry cannot hit a newer connection
  QTcpSocket* socket = nullptr;   // child of the server; deleted after it closed
  uint8_t estado = kNormal;
  // Variables this connection registered (once per registration); absent after the
  // connection ended. Guarded by the context lock.
  std::optional<std::vector<int32_t>> vari;
  int64_t UltimoRx = 0;           // ms of the last line received (or of the connect)
  uint32_t Generacion = 0;        // queue generation at the accept
  std::string input;              // received bytes not yet forming a line
  std::string outgoing;           // scratch for handing Salida to the writers
  std::shared_ptr<KovpOutput> out;  // the writers' side of the socket
  std::vector<uint8_t> registrations;  // per variable, capped
};

class KovpServer : public QObject {
 public:
  // Registrations of one variable that one connection may hold; more are answered
  // but add no subscription, so that a client cannot grow the lists without bound.
  static constexpr uint8_t kMaxRegistrationsPerVariable = 16;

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
  bool active() const;
  bool failed() const { return failed_; }
  size_t binding_count() const { return listeners_.size(); }
  // The port of the first binding (the one chosen when the configuration asked for 0).
  uint16_t port() const;
  void set_timeout(int32_t ms);

  // Reload: every connection is disconnected and forgets its subscriptions; the server
  // keeps listening.
  void DisconnectAll();

  // StartKovpQueue: lines are applied from now on; a drain runs once.
  void StartQueue();
  // StopKovpQueue: nothing queued before now is ever applied.
  void StopQueue();
  bool queue_running() const { return queue_running_; }

  int32_t client_count() const { return client_count_; }
  void ResetClientCount() { client_count_ = 0; }

  // Writes every connection's pending output.
  void FlushAll();

 private:
  struct Entry {
    uint64_t ctx = 0;
    bool Inicio = false;
    std::string Texto;
    uint32_t Gen = 0;
  };

  void Accept(QTcpServer& listener);
  void ReadLines(TKovoContext& ctx);
  // False when the connection was closed by the line.
  bool HandleLine(TKovoContext& ctx, std::string_view line);
  void QueueContextLine(TKovoContext& ctx, std::string_view text);
  void FlushContextOutput(TKovoContext& ctx);
  void EnqueueKovpInput(TKovoContext& ctx, bool registration, std::string_view payload);
  void DrainKovpQueue();
  void RegisterKovpClient(TKovoContext& ctx, std::string_view payload);
  void ApplyReceivedValues(std::string_view payload);
  void CheckKeepAlive();
  // Reads again from connections left unread while the queue was full.
  void ResumeReading();
  // Ends a connection: forgets its subscriptions, counts it out, closes the socket
  // (after writing what Qt holds when `graceful`). The context goes on a later pass.
  void EndConnection(TKovoContext& ctx, bool graceful);
  void Reap();
  int64_t now_ms() const;

  ScriptEngine& engine_;
  Hooks hooks_;
  KovpWriterPool writers_;
  KovpServerConfig config_;
  std::vector<std::unique_ptr<QTcpServer>> listeners_;
  std::map<uint64_t, std::unique_ptr<TKovoContext>> connections_;
  std::vector<uint64_t> ended_;
  uint64_t next_id_ = 1;
  bool failed_ = false;

  std::vector<Entry> queue_;
  std::vector<Entry> draining_;
  bool queue_running_ = false;
  bool wake_posted_ = false;
  size_t queued_bytes_ = 0;
  bool paused_ = false;  // some connection was left unread
  uint32_t generation_ = 0;  // wraps; only equality matters
  int32_t client_count_ = 0;

  std::unique_ptr<QTimer> keepalive_;
  QMetaObject::Connection about_to_block_;
};

}  // namespace kovo
