#include "kovp_server.h"

#include <QAbstractEventDispatcher>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <mutex>

#include "kovp_protocol.h"
#include "socket_tuning.h"

namespace kovo {

namespace {

// Keep-alive checks run at a tenth of the time-out, within these bounds.
constexpr int kKeepAliveCheckMinMs = 5;
constexpr int kKeepAliveCheckMaxMs = 50;
// Queued input beyond this makes the server stop reading until a drain made room, so a
// client cannot fill memory while the queue is stopped (start-up, reload).
constexpr size_t kMaxQueuedBytes = 8 * 1024 * 1024;
// Bytes Qt may hold per connection before it stops reading the socket.
constexpr qint64 kReadBufferSize = 1024 * 1024;
// A connection closed after its last write gets this long to send it.
constexpr int kLingerMs = 5000;
// Threads that write the connections' output.
constexpr size_t kWriterThreads = 4;

BindFailure ClassifyBindError(const QTcpServer& server) {
  BindFailure f;
  switch (server.serverError()) {
    case QAbstractSocket::AddressInUseError:
    case QAbstractSocket::SocketAccessError:
      f.kind = BindErrorKind::InUse;
      break;
    case QAbstractSocket::SocketAddressNotAvailableError:
      f.kind = BindErrorKind::NotThisMachine;
      break;
    default:
      f.kind = BindErrorKind::Other;
      break;
  }
  f.message = server.errorString().toStdString();
  return f;
}

}  // namespace

KovpServer::KovpServer(ScriptEngine& engine, Hooks hooks)
    : engine_(engine),
      hooks_(std::move(hooks)),
      writers_(kWriterThreads, kovp::kMaxBacklog),
      keepalive_(std::make_unique<QTimer>()) {
  QObject::connect(keepalive_.get(), &QTimer::timeout, this, [this] { CheckKeepAlive(); });
  // Value lines appended by assignments outside a drain (the tick, cards, the
  // simulator) leave before the main thread goes to sleep.
  if (QAbstractEventDispatcher* d = QAbstractEventDispatcher::instance(thread()))
    about_to_block_ = QObject::connect(d, &QAbstractEventDispatcher::aboutToBlock, this,
                                       [this] { FlushAll(); }, Qt::DirectConnection);
}

KovpServer::~KovpServer() {
  QObject::disconnect(about_to_block_);
  keepalive_->stop();
  // The engine may outlive us: no variable may keep a pointer to a context.
  std::lock_guard lock(engine_.context_lock());
  for (auto& [id, ctx] : connections_) {
    if (ctx->out) writers_.Detach(*ctx->out);
    if (ctx->socket) QObject::disconnect(ctx->socket, nullptr, this, nullptr);
    if (!ctx->vari) continue;
    std::vector<int32_t> vars = *ctx->vari;
    std::sort(vars.begin(), vars.end());
    vars.erase(std::unique(vars.begin(), vars.end()), vars.end());
    for (int32_t n : vars)
      if (TVariable* v = engine_.find(n)) v->remove_cliente_all(ctx.get());
    ctx->vari.reset();
  }
}

int64_t KovpServer::now_ms() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// ---- bindings ----

std::optional<BindFailure> KovpServer::Open(const KovpServerConfig& config) {
  const bool same = config.local_ip == config_.local_ip && config.port == config_.port &&
                    (config.local_ip || config.kovp_ip == config_.kovp_ip);
  if (same && config.port != 0 && active() && !failed_) {
    set_timeout(config.timeout_ms);
    return std::nullopt;
  }
  Close();
  config_ = config;
  failed_ = false;

  std::vector<QHostAddress> addresses;
  if (config.local_ip) {
    addresses.emplace_back(QHostAddress::AnyIPv4);
  } else {
    const std::string ip(kovp::Trim(config.kovp_ip));
    QHostAddress address(QHostAddress::AnyIPv4);
    if (!ip.empty() && !address.setAddress(QString::fromStdString(ip))) {
      failed_ = true;
      return BindFailure{BindErrorKind::NotThisMachine, "not an IP address"};
    }
    addresses.push_back(address);
    if (!ip.empty() && ip != "127.0.0.1" && ip != "0.0.0.0")
      addresses.emplace_back(QHostAddress::LocalHost);
  }

  uint16_t port = config.port;
  for (const QHostAddress& address : addresses) {
    auto listener = std::make_unique<QTcpServer>();
    listener->setMaxPendingConnections(128);
    if (!listener->listen(address, port)) {
      BindFailure failure = ClassifyBindError(*listener);
      listeners_.clear();
      failed_ = true;
      return failure;
    }
    port = listener->serverPort();  // the second binding takes the port chosen for the first
    QTcpServer* raw = listener.get();
    QObject::connect(raw, &QTcpServer::newConnection, this, [this, raw] { Accept(*raw); });
    listeners_.push_back(std::move(listener));
  }
  set_timeout(config.timeout_ms);
  return std::nullopt;
}

void KovpServer::Close() {
  DisconnectAll();
  while (!listeners_.empty()) {
    listeners_.back()->close();
    listeners_.pop_back();
  }
  keepalive_->stop();
}

bool KovpServer::active() const {
  return std::any_of(listeners_.begin(), listeners_.end(),
                     [](const auto& l) { return l->isListening(); });
}

uint16_t KovpServer::port() const {
  return listeners_.empty() ? 0 : listeners_.front()->serverPort();
}

void KovpServer::set_timeout(int32_t ms) {
  config_.timeout_ms = ms;
  // Without a time-out nothing needs a timer: the server sleeps until a socket wakes it.
  if (ms < 1 || listeners_.empty()) {
    keepalive_->stop();
    return;
  }
  keepalive_->start(std::clamp(ms / 10, kKeepAliveCheckMinMs, kKeepAliveCheckMaxMs));
}

// ---- connections ----

void KovpServer::Accept(QTcpServer& listener) {
  while (QTcpSocket* socket = listener.nextPendingConnection()) {
    socket->setParent(this);  // outlives the listener if the bindings close first
    socket->setReadBufferSize(kReadBufferSize);
    TuneTcpSocket(int(socket->socketDescriptor()));

    auto ctx = std::make_unique<TKovoContext>();
    ctx->id = next_id_++;
    ctx->socket = socket;
    ctx->out = writers_.Attach(int(socket->socketDescriptor()));
    ctx->estado = TKovoContext::kNormal;
    ctx->UltimoRx = now_ms();
    ctx->Generacion = generation_;
    {
      std::lock_guard lock(engine_.context_lock());
      ctx->Salida.clear();
      ctx->vari.emplace();
    }
    const uint64_t id = ctx->id;
    auto with = [this, id](auto fn) {
      return [this, id, fn] {
        auto it = connections_.find(id);
        if (it != connections_.end() && it->second->socket) fn(*it->second);
      };
    };
    QObject::connect(socket, &QTcpSocket::readyRead, this,
                     with([this](TKovoContext& c) { ReadLines(c); }));
    QObject::connect(socket, &QTcpSocket::disconnected, this,
                     with([this](TKovoContext& c) { EndConnection(c, false); }));
    QObject::connect(socket, &QTcpSocket::errorOccurred, this,
                     with([this](TKovoContext& c) { EndConnection(c, false); }));
    connections_.emplace(id, std::move(ctx));

    if (hooks_.log) hooks_.log("KOVP client connected");
    ++client_count_;
    if (hooks_.client_count) hooks_.client_count(client_count_);
    // Data may have arrived with the connection.
    auto it = connections_.find(id);
    if (socket->bytesAvailable() > 0) ReadLines(*it->second);
  }
}

void KovpServer::ReadLines(TKovoContext& ctx) {
  QTcpSocket* socket = ctx.socket;
  if (!socket) return;
  if (queued_bytes_ > kMaxQueuedBytes) {
    // The queue is full: leave the data with the socket until a drain made room.
    paused_ = true;
    return;
  }
  for (;;) {
    const qint64 available = socket->bytesAvailable();
    if (available <= 0) break;
    const size_t old = ctx.input.size();
    ctx.input.resize(old + size_t(available));
    const qint64 n = socket->read(ctx.input.data() + old, available);
    ctx.input.resize(old + size_t(n > 0 ? n : 0));
    if (n <= 0) break;
  }

  size_t start = 0;
  for (;;) {
    const size_t lf = ctx.input.find('\n', start);
    if (lf == std::string::npos) break;
    std::string_view line(ctx.input.data() + start, lf - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    start = lf + 1;
    if (line.size() > kovp::kMaxLineLength) {
      EndConnection(ctx, false);
      return;
    }
    ctx.UltimoRx = now_ms();
    if (!HandleLine(ctx, line)) return;
    if (queued_bytes_ > kMaxQueuedBytes) {
      paused_ = true;
      break;
    }
  }
  ctx.input.erase(0, start);
  if (ctx.input.size() > kovp::kMaxLineLength && ctx.input.find('\n') == std::string::npos) {
    EndConnection(ctx, false);
    return;
  }
  FlushContextOutput(ctx);
}

bool KovpServer::HandleLine(TKovoContext& ctx, std::string_view line) {
  using namespace kovp;
  if (line == kVivo) {
    ctx.estado = TKovoContext::kNormal;
    return true;
  }
  if (line == kFin) {
    ctx.estado = TKovoContext::kClosing;
    FlushContextOutput(ctx);
    if (ctx.socket) {
      std::string fin = std::string(kFin) + "\r\n";
      writers_.Write(*ctx.out, fin);
      EndConnection(ctx, true);
    }
    return false;
  }
  if (line.starts_with(kInicio)) {
    QueueContextLine(ctx, kVivo);
    EnqueueKovpInput(ctx, true, line.substr(kInicio.size()));
    return true;
  }
  if (line.starts_with(kResp)) {
    EnqueueKovpInput(ctx, false, line.substr(kResp.size()));
    return true;
  }
  if (line.starts_with(kReset)) {
    if (hooks_.reset_requested) hooks_.reset_requested();
    return true;
  }
  if (line.starts_with(kDown)) {
    if (hooks_.shutdown_requested) hooks_.shutdown_requested();
    return true;
  }
  if (line.empty()) return true;
  ctx.estado = TKovoContext::kQuerySent;
  QueueContextLine(ctx, kVivo);
  return true;
}

void KovpServer::QueueContextLine(TKovoContext& ctx, std::string_view text) {
  std::lock_guard lock(engine_.context_lock());
  ctx.Salida.append(text);
  ctx.Salida.append("\r\n");
}

void KovpServer::FlushContextOutput(TKovoContext& ctx) {
  if (!ctx.socket) return;
  ctx.outgoing.clear();
  {
    std::lock_guard lock(engine_.context_lock());
    if (ctx.Salida.empty()) return;
    ctx.outgoing.swap(ctx.Salida);
  }
  if (!writers_.Write(*ctx.out, ctx.outgoing)) {
    // A client that stopped reading: close it before its backlog grows further.
    ctx.outgoing.clear();
    EndConnection(ctx, false);
    return;
  }
  writers_.Kick();
}

void KovpServer::FlushAll() {
  // One pass of the lock for everyone, then the hand-over outside it.
  bool any = false;
  {
    std::lock_guard lock(engine_.context_lock());
    for (auto& [id, ctx] : connections_) {
      if (!ctx->socket || ctx->Salida.empty()) continue;
      ctx->outgoing.clear();
      ctx->outgoing.swap(ctx->Salida);
      any = true;
    }
  }
  if (!any) return;
  for (auto& [id, ctx] : connections_) {
    if (!ctx->socket || ctx->outgoing.empty()) continue;
    if (!writers_.Write(*ctx->out, ctx->outgoing)) {
      ctx->outgoing.clear();
      EndConnection(*ctx, false);
    }
  }
  writers_.Kick();
}

void KovpServer::EndConnection(TKovoContext& ctx, bool graceful) {
  QTcpSocket* socket = ctx.socket;
  if (!socket) return;
  ctx.socket = nullptr;
  ctx.estado = TKovoContext::kClosing;
  {
    std::lock_guard lock(engine_.context_lock());
    if (ctx.vari) {
      std::vector<int32_t> vars = std::move(*ctx.vari);
      ctx.vari.reset();
      std::sort(vars.begin(), vars.end());
      vars.erase(std::unique(vars.begin(), vars.end()), vars.end());
      for (auto it = vars.rbegin(); it != vars.rend(); ++it)
        if (TVariable* v = engine_.find(*it)) v->remove_cliente_all(&ctx);
    }
    ctx.Salida.clear();
  }
  ctx.input.clear();
  ctx.input.shrink_to_fit();
  // No writer touches the descriptor from here on; what is pending goes if it can.
  writers_.Detach(*ctx.out);

  QObject::disconnect(socket, nullptr, this, nullptr);
  if (graceful && socket->state() == QAbstractSocket::ConnectedState) {
    socket->disconnectFromHost();
    if (socket->state() != QAbstractSocket::UnconnectedState) {
      QObject::connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
      // A peer that never reads must not keep the socket forever.
      QTimer::singleShot(kLingerMs, socket, [socket] {
        socket->abort();
        socket->deleteLater();
      });
    } else {
      socket->deleteLater();
    }
  } else {
    socket->abort();
    socket->deleteLater();
  }

  --client_count_;
  if (hooks_.client_count) hooks_.client_count(client_count_);
  ended_.push_back(ctx.id);
  if (ended_.size() == 1)
    QMetaObject::invokeMethod(this, [this] { Reap(); }, Qt::QueuedConnection);
}

void KovpServer::Reap() {
  for (uint64_t id : ended_) connections_.erase(id);
  ended_.clear();
}

void KovpServer::DisconnectAll() {
  for (auto& [id, ctx] : connections_)
    if (ctx->socket) EndConnection(*ctx, true);
}

// ---- the input queue ----

void KovpServer::EnqueueKovpInput(TKovoContext& ctx, bool registration,
                                  std::string_view payload) {
  queue_.push_back(Entry{ctx.id, registration, std::string(payload), ctx.Generacion});
  queued_bytes_ += payload.size() + sizeof(Entry);
  if (!wake_posted_) {
    wake_posted_ = true;
    QMetaObject::invokeMethod(this, [this] { DrainKovpQueue(); }, Qt::QueuedConnection);
  }
}

void KovpServer::StartQueue() {
  queue_running_ = true;
  wake_posted_ = true;
  QMetaObject::invokeMethod(this, [this] { DrainKovpQueue(); }, Qt::QueuedConnection);
}

void KovpServer::StopQueue() {
  queue_running_ = false;
  ++generation_;
  // Every entry queued so far carries an older generation: none can ever apply.
  queue_.clear();
  queued_bytes_ = 0;
  ResumeReading();
}

void KovpServer::DrainKovpQueue() {
  if (!queue_running_) return;
  wake_posted_ = false;
  draining_.clear();
  draining_.swap(queue_);
  queued_bytes_ = 0;
  for (const Entry& e : draining_) {
    if (!queue_running_) break;
    if (e.Gen != generation_) continue;
    if (e.Inicio) {
      auto it = connections_.find(e.ctx);
      if (it == connections_.end() || !it->second->socket) continue;
      RegisterKovpClient(*it->second, e.Texto);
    } else {
      ApplyReceivedValues(e.Texto);
    }
  }
  draining_.clear();
  FlushAll();
  ResumeReading();
}

void KovpServer::ResumeReading() {
  if (!paused_) return;
  paused_ = false;
  std::vector<uint64_t> ids;
  for (auto& [id, ctx] : connections_)
    if (ctx->socket &&
        (ctx->socket->bytesAvailable() > 0 || ctx->input.find('\n') != std::string::npos))
      ids.push_back(id);
  for (uint64_t id : ids) {
    auto it = connections_.find(id);
    if (it != connections_.end() && it->second->socket) ReadLines(*it->second);
  }
}

void KovpServer::RegisterKovpClient(TKovoContext& ctx, std::string_view payload) {
  std::lock_guard lock(engine_.context_lock());
  if (!ctx.vari) return;
  std::string reply(kovp::kResp);
  size_t pos = 0;
  std::string_view token;
  while (kovp::NextToken(payload, pos, token)) {
    const auto n = kovp::ParseVarNumber(token);
    if (!n) continue;
    TVariable& var = *engine_.find(*n);
    if (ctx.registrations.empty()) ctx.registrations.assign(ScriptEngine::kVariables, 0);
    uint8_t& count = ctx.registrations[size_t(*n)];
    if (count < kMaxRegistrationsPerVariable) {
      ++count;
      var.add_cliente(&ctx);
      ctx.vari->push_back(*n);
    }
    if (var.uvalor != TVariable::kNoValue) {
      reply.append(token);
      reply += '=';
      reply += std::to_string(var.valor);
      reply += ':';
    }
  }
  ctx.Salida += reply;
  ctx.Salida += "\r\n";
}

void KovpServer::ApplyReceivedValues(std::string_view payload) {
  size_t pos = 0;
  std::string_view token;
  while (kovp::NextToken(payload, pos, token)) {
    const size_t eq = token.find('=');
    if (eq == std::string_view::npos) continue;
    const auto n = kovp::ParseVarNumber(token.substr(0, eq));
    if (!n) continue;
    const auto value = kovp::ParseValue(token.substr(eq + 1));
    if (!value) continue;
    // A script error in one assignment must not cost the values after it.
    try {
      engine_.find(*n)->asignar(*value, false);
    } catch (const std::exception& e) {
      engine_.ReportScriptError(e);
    }
    if (!queue_running_) return;
  }
}

void KovpServer::CheckKeepAlive() {
  const int32_t timeout = config_.timeout_ms;
  if (timeout >= 1) {
    const int64_t now = now_ms();
    for (auto& [id, ctx] : connections_) {
      if (!ctx->socket || ctx->estado != TKovoContext::kNormal) continue;
      if (now - ctx->UltimoRx < timeout) continue;
      ctx->estado = TKovoContext::kQuerySent;
      QueueContextLine(*ctx, kovp::kVivo);
    }
  }
  FlushAll();
}

}  // namespace kovo
