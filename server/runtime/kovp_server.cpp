#include "kovp_server.h"

#include <QAbstractEventDispatcher>
#include <QHostAddress>
#include <QSocketNotifier>
#include <QTimer>

#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <linux/sockios.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "socket_tuning.h"

namespace kovo {

namespace {

// Queued input beyond this makes the server stop reading until a drain made room, so a
// client cannot fill memory while the queue is stopped (start-up, reload).
constexpr size_t kMaxQueuedBytes = 8 * 1024 * 1024;
// Read from one connection per event, so that one busy client cannot hold up the rest.
constexpr size_t kReadPerEvent = 256 * 1024;
constexpr size_t kReadChunk = 64 * 1024;
// Threads that share the sending with the main thread.
constexpr size_t kWriterThreads = 4;
// Connections with output that the main thread serves alone.
constexpr size_t kDirectOnly = 4;
constexpr int kEventsPerPass = 256;
constexpr int kAcceptRetryMaxMs = 1000;
// Work on connections' input per pass of the event loop; more waits for a later pass.
constexpr auto kPassBudget = std::chrono::milliseconds(2);
// Registrations added or removed at a time, between which other connections are served.
constexpr uint32_t kSlice = 256;
constexpr uint32_t kWhole = UINT32_MAX;
// Marks a listener in the epoll set (connections carry their id).
constexpr uint64_t kListenerTag = uint64_t(1) << 63;
// How often the progress of queried connections with output waiting, and of those
// with output waiting in the writers, is looked at; a query's clock restarts up to this
// much late, never early.
constexpr int kProgressWatchMs = 100;
// Memory that connections took is given back to the system once it was large (unsent
// output over all connections past a quarter of its cap, or connections that left
// holding more than kLargeDeparture registrations in all) and the server has settled
// again (unsent output under a 64th of the cap, departures done), looked at this often.
constexpr uint64_t kLargeDeparture = 256 * 1024;
constexpr int kTrimCheckMs = 1000;

}  // namespace

struct KovpServer::Listener {
  int fd = -1;
  uint16_t port = 0;
  uint32_t address = 0;  // host order
  ~Listener() {
    if (fd >= 0) ::close(fd);
  }
};

KovpServer::KovpServer(ScriptEngine& engine, Hooks hooks)
    : engine_(engine),
      hooks_(std::move(hooks)),
      writers_(kWriterThreads, kovp::kMaxBacklog),
      accept_retry_(std::make_unique<QTimer>()),
      subscribers_(size_t(ScriptEngine::kVariables)),
      keepalive_(std::make_unique<QTimer>()),
      progress_watch_(std::make_unique<QTimer>()),
      trim_(std::make_unique<QTimer>()),
      frequent_log_([this](const std::string& line) { Log(line); }) {
  epoll_fd_ = ::epoll_create1(EPOLL_CLOEXEC);
  notifier_ = std::make_unique<QSocketNotifier>(epoll_fd_, QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { OnEvents(); });
  keepalive_->setSingleShot(true);
  QObject::connect(keepalive_.get(), &QTimer::timeout, this, [this] { CheckKeepAlive(); });
  progress_watch_->setSingleShot(true);
  progress_watch_->setInterval(kProgressWatchMs);
  QObject::connect(progress_watch_.get(), &QTimer::timeout, this, [this] { WatchProgress(); });
  trim_->setInterval(kTrimCheckMs);
  QObject::connect(trim_.get(), &QTimer::timeout, this, [this] { TrimIfRested(); });
  accept_retry_->setSingleShot(true);
  QObject::connect(accept_retry_.get(), &QTimer::timeout, this, [this] {
    for (auto& l : listeners_) {
      epoll_event ev{};
      ev.events = EPOLLIN;
      ev.data.u64 = kListenerTag | uint64_t(l->fd);
      ::epoll_ctl(epoll_fd_, EPOLL_CTL_MOD, l->fd, &ev);
    }
  });
  // Value lines of assignments outside a read (the tick, cards, the simulator) leave
  // before the main thread goes to sleep.
  if (QAbstractEventDispatcher* d = QAbstractEventDispatcher::instance(thread()))
    about_to_block_ = QObject::connect(d, &QAbstractEventDispatcher::aboutToBlock, this,
                                       [this] { FlushAll(); }, Qt::DirectConnection);
}

KovpServer::~KovpServer() {
  QObject::disconnect(about_to_block_);
  keepalive_->stop();
  progress_watch_->stop();
  trim_->stop();
  notifier_.reset();
  // The engine may outlive us: no variable may keep the tap.
  {
    std::lock_guard lock(engine_.context_lock());
    for (size_t n = 0; n < subscribers_.size(); ++n)
      if (!subscribers_[n].empty())
        if (TVariable* v = engine_.find(int32_t(n))) v->remove_cliente_all(&tap_);
  }
  for (auto& [id, ctx] : connections_)
    if (ctx->open) writers_.Detach(ctx->out);
  connections_.clear();
  listeners_.clear();
  if (epoll_fd_ >= 0) ::close(epoll_fd_);
}

int64_t KovpServer::now_ms() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void KovpServer::Log(const std::string& line) {
  if (hooks_.log) hooks_.log(line);
}

// ---- bindings ----

std::optional<BindFailure> KovpServer::Open(const KovpServerConfig& config) {
  const bool same = config.local_ip == config_.local_ip && config.port == config_.port &&
                    (config.local_ip || config.kovp_ip == config_.kovp_ip);
  if (same && config.port != 0 && active() && !failed_) {
    config_.max_connections = config.max_connections;
    config_.displace_after_ms = config.displace_after_ms;
    config_.max_unsent_total = config.max_unsent_total;
    set_timeout(config.timeout_ms);
    return std::nullopt;
  }
  Close();
  config_ = config;
  failed_ = false;

  std::vector<uint32_t> addresses;  // host order
  if (config.local_ip) {
    addresses.push_back(INADDR_ANY);
  } else {
    const std::string ip(kovp::Trim(config.kovp_ip));
    uint32_t address = INADDR_ANY;
    if (!ip.empty()) {
      QHostAddress parsed;
      bool ipv4 = false;
      if (parsed.setAddress(QString::fromStdString(ip))) address = parsed.toIPv4Address(&ipv4);
      if (!ipv4) {
        failed_ = true;
        return BindFailure{BindErrorKind::NotThisMachine, "not an IPv4 address"};
      }
    }
    addresses.push_back(address);
    if (!ip.empty() && ip != "127.0.0.1" && ip != "0.0.0.0") addresses.push_back(INADDR_LOOPBACK);
  }

  uint16_t port = config.port;
  for (const uint32_t address : addresses) {
    auto l = std::make_unique<Listener>();
    l->fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    int one = 1;
    // Not on a failed socket: its errno is the one to report.
    if (l->fd >= 0) ::setsockopt(l->fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(address);
    if (l->fd < 0 || ::bind(l->fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(l->fd, 128) != 0) {
      const int err = errno;
      BindFailure f;
      f.kind = err == EADDRINUSE || err == EACCES ? BindErrorKind::InUse
               : err == EADDRNOTAVAIL           ? BindErrorKind::NotThisMachine
                                                : BindErrorKind::Other;
      f.message = std::strerror(err);
      listeners_.clear();
      failed_ = true;
      return f;
    }
    socklen_t len = sizeof a;
    ::getsockname(l->fd, reinterpret_cast<sockaddr*>(&a), &len);
    l->port = ntohs(a.sin_port);
    l->address = address;
    port = l->port;  // the second binding takes the port chosen for the first
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = kListenerTag | uint64_t(l->fd);
    ::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, l->fd, &ev);
    listeners_.push_back(std::move(l));
  }
  set_timeout(config.timeout_ms);
  return std::nullopt;
}

void KovpServer::Close() {
  DisconnectAll();
  while (!listeners_.empty()) {
    ::epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, listeners_.back()->fd, nullptr);
    listeners_.pop_back();
  }
  accept_retry_->stop();
  accept_paused_ = false;
  keepalive_->stop();
  progress_watch_->stop();
}

uint16_t KovpServer::port() const { return listeners_.empty() ? 0 : listeners_.front()->port; }

std::vector<std::string> KovpServer::bound_addresses() const {
  std::vector<std::string> out;
  for (const auto& l : listeners_) {
    in_addr a{};
    a.s_addr = htonl(l->address);
    char text[INET_ADDRSTRLEN] = "?";
    ::inet_ntop(AF_INET, &a, text, sizeof text);
    out.emplace_back(text);
  }
  return out;
}

void KovpServer::set_timeout(int32_t ms) {
  config_.timeout_ms = ms;
  keepalive_->stop();
  ArmKeepAlive();
}

// ---- events and connections ----

void KovpServer::OnEvents() {
  epoll_event events[kEventsPerPass];
  const int n = ::epoll_wait(epoll_fd_, events, kEventsPerPass, 0);
  for (int i = 0; i < n; ++i) {
    const uint64_t tag = events[i].data.u64;
    if (tag & kListenerTag) {
      const int fd = int(tag & ~kListenerTag);
      for (auto& l : listeners_)
        if (l->fd == fd) Accept(*l);
      continue;
    }
    auto it = connections_.find(tag);
    if (it == connections_.end() || !it->second->open) continue;
    ++stats_.input_events;
    ReadInput(*it->second);
    // What this input caused leaves before the next connection's input is handled.
    FlushAll();
  }
  FlushAll();
}

bool KovpServer::OverBudget() const {
  return std::chrono::steady_clock::now() - pass_start_ > kPassBudget;
}

void KovpServer::Defer(TKovoContext& ctx) {
  if (ctx.deferred_) return;
  ctx.deferred_ = true;
  SetReading(ctx, false);
  backlog_.push_back(&ctx);
  if (!backlog_posted_) {
    backlog_posted_ = true;
    QMetaObject::invokeMethod(this, [this] { WorkBacklog(); }, Qt::QueuedConnection);
  }
}

void KovpServer::WorkBacklog() {
  // Slices in turn, for a limited time, so that the sockets are looked at between.
  backlog_posted_ = false;
  pass_start_ = std::chrono::steady_clock::now();
  while (!backlog_.empty() && !OverBudget()) {
    TKovoContext& ctx = *backlog_.front();
    backlog_.pop_front();
    if (!ctx.open) {
      ctx.deferred_ = false;
      continue;
    }
    if (ctx.registering_ && !ContinueRegistration(ctx, kSlice)) {
      backlog_.push_back(&ctx);
      continue;
    }
    ctx.deferred_ = false;
    SetReading(ctx, true);
    ReadInput(ctx);
    FlushAll();
  }
  if (!backlog_.empty() && !backlog_posted_) {
    backlog_posted_ = true;
    QMetaObject::invokeMethod(this, [this] { WorkBacklog(); }, Qt::QueuedConnection);
  }
}

void KovpServer::Accept(Listener& listener) {
  for (;;) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    const int fd = ::accept4(listener.fd, reinterpret_cast<sockaddr*>(&a), &len,
                             SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      const int err = errno;
      if (err == EINTR || err == ECONNABORTED || err == EPROTO) continue;
      if (err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM) {
        // The connection waits in the backlog; trying again at once would spin.
        if (!accept_paused_)
          Log(std::string("KOVP: cannot accept connections (") + std::strerror(err) +
              "); trying again until descriptors are free");
        PauseAccepting();
      }
      return;
    }
    if (accept_paused_) {
      accept_paused_ = false;
      accept_retry_ms_ = kAcceptRetryMinMs;
      Log("KOVP: accepting connections again");
    }
    char text[INET_ADDRSTRLEN] = "?";
    ::inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
    const std::string peer = std::string(text) + ":" + std::to_string(ntohs(a.sin_port));
    const uint32_t address = ntohl(a.sin_addr.s_addr);
    if (open_count_ >= config_.max_connections) {
      if (TKovoContext* dead = Displaceable()) {
        frequent_log_.limited("displaced",
                   "KOVP client " + dead->peer + " closed for a new connection from " + peer +
                       ": keep-alive unanswered, silent for " +
                       std::to_string((now_ms() - dead->UltimoRx) / 1000) + " s (" +
                       std::to_string(open_count_) + " clients connected, the limit)");
        EndConnection(*dead, false);
      } else if (TKovoContext* over = OverShare(address)) {
        frequent_log_.limited("over share",
                   "KOVP client " + over->peer + " closed for a new connection from " + peer +
                       ": its address holds " + std::to_string(per_address_[over->address]) +
                       " of the " + std::to_string(open_count_) +
                       " connections, the most of any address (silent for " +
                       std::to_string((now_ms() - over->UltimoRx) / 1000) + " s)");
        EndConnection(*over, false);
      } else {
        ::close(fd);
        frequent_log_.limited("refused", "KOVP connection from " + peer + " refused: " +
                                  std::to_string(open_count_) + " clients connected (the limit)");
        continue;
      }
    }
    TuneTcpSocket(fd);

    auto ctx = std::make_unique<TKovoContext>();
    ctx->id = next_id_++;
    ctx->peer = peer;
    ctx->address = address;
    ctx->out = writers_.Attach(fd);
    ctx->estado = TKovoContext::kNormal;
    ctx->UltimoRx = now_ms();
    ctx->progress_ms_ = ctx->UltimoRx;
    ctx->Generacion = generation_;
    ctx->idle_ = idle_.end();
    ctx->quiet_ = unanswered_.end();
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLRDHUP;
    ev.data.u64 = ctx->id;
    ::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &ev);
    TKovoContext& c = *ctx;
    connections_.emplace(c.id, std::move(ctx));
    TouchIdle(c);
    ++open_count_;
    ++per_address_[address];
    // Full now: silent connections are queried sooner (QueryAfterMs).
    if (open_count_ == config_.max_connections) {
      keepalive_->stop();
      ArmKeepAlive();
    }

    // A connect-and-close flood must not flood the log; "KOVP clients: N" still says
    // where things stand.
    frequent_log_.line("connected", "KOVP client connected");
    ++client_count_;
    if (hooks_.client_count) hooks_.client_count(client_count_);
  }
}

void KovpServer::PauseAccepting() {
  accept_paused_ = true;
  ++stats_.accept_pauses;
  for (auto& l : listeners_) {
    epoll_event ev{};
    ev.events = 0;
    ev.data.u64 = kListenerTag | uint64_t(l->fd);
    ::epoll_ctl(epoll_fd_, EPOLL_CTL_MOD, l->fd, &ev);
  }
  accept_retry_->start(accept_retry_ms_);
  accept_retry_ms_ = std::min(accept_retry_ms_ * 2, kAcceptRetryMaxMs);
}

void KovpServer::SetReading(TKovoContext& ctx, bool on) {
  if (ctx.reading_ == on) return;
  ctx.reading_ = on;
  // Out of the set rather than muted: a muted socket still reports an error or a hang-up,
  // and a peer that resets a connection left unread would wake every pass for nothing.
  epoll_event ev{};
  ev.events = EPOLLIN | EPOLLRDHUP;
  ev.data.u64 = ctx.id;
  ::epoll_ctl(epoll_fd_, on ? EPOLL_CTL_ADD : EPOLL_CTL_DEL, ctx.out->fd(), &ev);
}

void KovpServer::PauseReading(TKovoContext& ctx) {
  if (!ctx.reading_) return;  // already out of the set: listed, or resumed by its backlog
  SetReading(ctx, false);
  paused_.push_back(&ctx);
}

void KovpServer::ReadInput(TKovoContext& ctx) {
  if (queued_bytes_ > kMaxQueuedBytes) {
    // The queue is full: leave the data with the socket until a drain made room.
    PauseReading(ctx);
    return;
  }
  if (ctx.registering_) {
    Defer(ctx);
    return;
  }
  bool ended = false;
  for (size_t total = 0; total < kReadPerEvent;) {
    char* room = ctx.input.Reserve(kReadChunk);
    const ssize_t n = ::recv(ctx.out->fd(), room, kReadChunk, 0);
    if (n > 0) {
      ctx.input.Commit(size_t(n));
      total += size_t(n);
      if (size_t(n) < kReadChunk) break;
      continue;
    }
    ctx.input.Commit(0);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) ended = true;
    break;
  }

  std::string_view line;
  bool any = false;
  bool deferred = false;
  while (ctx.input.Next(line)) {
    any = true;
    HandleLine(ctx, line);
    if (!ctx.open) return;
    if (queued_bytes_ > kMaxQueuedBytes) {
      PauseReading(ctx);
      break;
    }
    // The rest of a registration of many variables, and the lines after it, wait for
    // the backlog.
    if (ctx.registering_) {
      Defer(ctx);
      deferred = true;
      break;
    }
  }
  if (any) {
    ctx.UltimoRx = now_ms();
    if (ctx.estado == TKovoContext::kNormal) {
      LeaveUnanswered(ctx);
      TouchIdle(ctx);
    } else {
      LeaveIdle(ctx);
      TouchUnanswered(ctx);
    }
  }
  if (ctx.input.overlong()) {
    EndConnection(ctx, false,
                  "line longer than " + std::to_string(kovp::kMaxLineLength) + " bytes");
    return;
  }
  if (ended && !deferred) EndConnection(ctx, false);
}

void KovpServer::HandleLine(TKovoContext& ctx, std::string_view line) {
  using kovp::LineKind;
  const kovp::ClassifiedLine c = kovp::ClassifyLine(line);
  switch (c.kind) {
    case LineKind::Vivo:
      ctx.estado = TKovoContext::kNormal;
      break;
    case LineKind::Fin:
      ctx.estado = TKovoContext::kClosing;
      QueueContextLine(ctx, kovp::kFin);
      EndConnection(ctx, true);
      break;
    case LineKind::Inicio:
      QueueContextLine(ctx, kovp::kVivo);
      EnqueueKovpInput(ctx, true, c.payload);
      break;
    case LineKind::Resp:
      EnqueueKovpInput(ctx, false, c.payload);
      break;
    case LineKind::Reset:
      // Requests made while one waits for its reload are served by that reload.
      if (!reset_pending_) {
        reset_pending_ = true;
        frequent_log_.line("reset", "KOVP reset requested by " + ctx.peer);
        if (hooks_.reset_requested) hooks_.reset_requested();
      } else if (resets_merged_++ == 0) {
        Log("KOVP: reset request from " + ctx.peer + " merged with the pending one");
      }
      break;
    case LineKind::Down:
      if (!shutdown_pending_) {
        shutdown_pending_ = true;
        Log("KOVP shutdown requested by " + ctx.peer);
        if (hooks_.shutdown_requested) hooks_.shutdown_requested();
      }
      break;
    case LineKind::Empty:
      break;
    case LineKind::Unknown:
      SendQuery(ctx);
      break;
  }
}

void KovpServer::QueueContextLine(TKovoContext& ctx, std::string_view text) {
  ctx.Salida.append(text);
  ctx.Salida.append("\r\n");
  MarkDirty(ctx);
}

void KovpServer::MarkDirty(TKovoContext& ctx) {
  if (ctx.dirty_) return;
  ctx.dirty_ = true;
  dirty_.push_back(&ctx);
}

void KovpServer::FanOut() {
  {
    std::lock_guard lock(engine_.context_lock());
    if (tap_.Salida.empty()) return;
    tapped_.clear();
    tapped_.swap(tap_.Salida);
  }
  const std::string_view all(tapped_);
  size_t pos = 0;
  while (pos < all.size()) {
    size_t end = all.find('\n', pos);
    end = end == std::string_view::npos ? all.size() : end + 1;
    const std::string_view line = all.substr(pos, end - pos);
    pos = end;
    // "Qor.Resp:<number>=<value>:" as TVariable::notificar wrote it.
    if (!line.starts_with(kovp::kResp)) continue;
    int32_t n = -1;
    const char* first = line.data() + kovp::kResp.size();
    std::from_chars(first, line.data() + line.size(), n);
    if (n < 0 || n >= ScriptEngine::kVariables) continue;
    for (const Subscriber& s : subscribers_[size_t(n)]) {
      TKovoContext& c = *s.ctx;
      if (!c.open) continue;
      const uint32_t copies = c.registrations_[s.registration].count;
      std::string& to = c.registering_ ? c.held_ : c.Salida;
      for (uint32_t i = 0; i < copies; ++i) to.append(line);
      if (!c.registering_) MarkDirty(c);
    }
  }
  // A burst that grew the scratch does not keep its memory.
  if (tapped_.capacity() > 1024 * 1024) std::string().swap(tapped_);
}

void KovpServer::FlushAll() {
  FanOut();
  if (dirty_.empty()) return;
  flushing_.clear();
  flushing_.swap(dirty_);
  const bool direct_only = flushing_.size() <= kDirectOnly;
  const size_t lanes = writers_.threads() + 1;
  // One reading for the whole flush: nearly every handed-off write begins a wait.
  const int64_t now = now_ms();
  // The writers' share first, so that they send while the main thread sends its own.
  for (int pass = 0; pass < 2; ++pass) {
    for (size_t i = 0; i < flushing_.size(); ++i) {
      TKovoContext& ctx = *flushing_[i];
      const bool mine = direct_only || i % lanes == lanes - 1;
      if (mine != (pass == 1)) continue;
      ctx.dirty_ = false;
      if (!ctx.open || ctx.Salida.empty()) continue;
      ++stats_.flushed;
      const size_t size = ctx.Salida.size();
      const auto r = writers_.Write(ctx.out, ctx.Salida,
                                    mine ? KovpWriterPool::Mode::Direct
                                         : KovpWriterPool::Mode::Handoff);
      if (r == KovpWriterPool::Result::Began) {
        ctx.waiting_since_ms_ = now;
        ctx.waiting_after_ = ctx.handed_;
      }
      if (r == KovpWriterPool::Result::Ok || r == KovpWriterPool::Result::Began) {
        ctx.handed_ += size;
      } else if (r == KovpWriterPool::Result::OverCap) {
        // A client that stopped reading: close it before its backlog grows further.
        EndConnection(ctx, false,
                      "more than " + std::to_string(kovp::kMaxBacklog) +
                          " bytes waiting to be sent");
      }
      ctx.Salida.clear();
      if (ctx.Salida.capacity() > 64 * 1024) std::string().swap(ctx.Salida);
    }
    if (pass == 0) writers_.Kick();
  }
  writers_.Kick();
  flushing_.clear();
  ShedBacklog();
}

size_t KovpServer::unsent() const {
  size_t total = 0;
  for (const auto& [id, c] : connections_)
    if (c->open) total += c->out->pending_size();
  return total;
}

void KovpServer::ShedBacklog() {
  const size_t waiting = writers_.total_pending();
  if (waiting == 0) return;
  backlog_seen_ = true;
  if (!progress_watch_->isActive()) progress_watch_->start();
  if (waiting > config_.max_unsent_total / 4 && !trim_->isActive()) trim_->start();
  if (waiting <= config_.max_unsent_total) return;
  // Connections closed earlier may still be counted until their writers let go.
  struct Holder {
    TKovoContext* ctx;
    size_t pending;
    int64_t quiet_ms;  // since its progress (output acknowledged, or the connect), or
                       // since its output began to wait, if all before was acknowledged
    bool stalled() const { return quiet_ms >= kStalledMs; }
  };
  std::vector<Holder> holders;
  size_t total = 0;
  const int64_t now = now_ms();
  for (auto& [id, c] : connections_) {
    if (!c->open) continue;
    const size_t pending = c->out->pending_size();
    if (pending == 0) continue;
    total += pending;
    NoteProgress(*c, now);
    int64_t since = c->progress_ms_;
    if (c->looked_ && c->acked_ >= c->waiting_after_) since = std::max(since, c->waiting_since_ms_);
    holders.push_back({c.get(), pending, now - since});
  }
  if (total <= config_.max_unsent_total) return;
  // Output merely waiting is no sign of life: those that acknowledged nothing lately go
  // first, the largest first. One that is reading goes only while the total is still
  // over, the one that acknowledged least recently first.
  std::sort(holders.begin(), holders.end(), [](const Holder& a, const Holder& b) {
    if (a.stalled() != b.stalled()) return a.stalled();
    if (a.stalled()) return a.pending > b.pending;
    return a.quiet_ms != b.quiet_ms ? a.quiet_ms > b.quiet_ms : a.pending > b.pending;
  });
  // Down to three quarters, so that the next value lines do not start it again at once.
  const size_t target = config_.max_unsent_total / 4 * 3;
  struct Closed {
    size_t count = 0;
    const Holder* first = nullptr;
  } stalled, reading;
  size_t left = total;
  for (const Holder& h : holders) {
    if (left <= (h.stalled() ? target : config_.max_unsent_total)) break;
    left -= h.pending;
    Closed& group = h.stalled() ? stalled : reading;
    if (group.count++ == 0) group.first = &h;
    EndConnection(*h.ctx, false);
  }
  const auto clients = [](size_t n) {
    return std::to_string(n) + (n == 1 ? " client" : " clients");
  };
  const std::string over = ": " + std::to_string(total) +
                           " bytes waiting to be sent in all, more than " +
                           std::to_string(config_.max_unsent_total);
  if (stalled.count > 0)
    frequent_log_.limited("unsent total",
                          "KOVP: " + clients(stalled.count) + " closed that made no progress in " +
                              std::to_string(kStalledMs / 1000) + " s (" +
                              stalled.first->ctx->peer + " first, holding " +
                              std::to_string(stalled.first->pending) + " bytes)" + over);
  if (reading.count > 0) {
    char ago[32];
    std::snprintf(ago, sizeof ago, "%.1f", double(reading.first->quiet_ms) / 1000);
    frequent_log_.limited("unsent total, progress",
                          "KOVP: " + clients(reading.count) + " closed that made progress " + ago +
                              " s ago, none without progress being left (" +
                              reading.first->ctx->peer + " first, holding " +
                              std::to_string(reading.first->pending) + " bytes)" + over);
  }
}

void KovpServer::TrimIfRested() {
  // Given back only once the backlogs and the departures are done with; until then the
  // memory is about to be used again, or not free yet.
  if (writers_.total_pending() > config_.max_unsent_total / 64 || !leaving_.empty() ||
      !ended_.empty())
    return;
  trim_->stop();
  released_registrations_ = 0;
  ::malloc_trim(0);
  ++stats_.memory_trims;
}

void KovpServer::EndConnection(TKovoContext& ctx, bool graceful, const std::string& why) {
  if (!ctx.open) return;
  ctx.open = false;
  ctx.estado = TKovoContext::kClosing;
  // A peer can make this happen at will: a few a second as they come, then counted.
  if (!why.empty())
    frequent_log_.line("closed: " + why, "KOVP client " + ctx.peer + " closed: " + why);
  ctx.registering_ = false;
  std::string().swap(ctx.registration_payload_);
  std::string().swap(ctx.registration_reply_);
  std::string().swap(ctx.held_);
  LeaveIdle(ctx);
  LeaveUnanswered(ctx);
  ::epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, ctx.out->fd(), nullptr);
  if (graceful) {
    // Last words (a "Qor.Fin:" answer) go out if the socket takes them now. Unread
    // input is read away, so that the close is an orderly end and not a reset that
    // could destroy them.
    writers_.Write(ctx.out, ctx.Salida, KovpWriterPool::Mode::Direct);
    char sink[4096];
    for (int i = 0; i < 256 && ::recv(ctx.out->fd(), sink, sizeof sink, MSG_DONTWAIT) > 0; ++i) {
    }
  }
  std::string().swap(ctx.Salida);
  ctx.input.Clear();
  writers_.Detach(ctx.out);
  // The descriptor closes when the writer lets go of it, too. A connection ended by
  // its peer or by a cap, or one whose peer is behind with reading, is reset, so that
  // no unsent backlog lingers in the system.
  if (!graceful || ctx.out->pending_size() > 0) {
    linger l{1, 0};
    ::setsockopt(ctx.out->fd(), SOL_SOCKET, SO_LINGER, &l, sizeof l);
  }
  ::shutdown(ctx.out->fd(), SHUT_RD);

  --open_count_;
  released_registrations_ += ctx.registrations_.size();
  if (released_registrations_ > kLargeDeparture && !trim_->isActive()) trim_->start();
  if (auto it = per_address_.find(ctx.address); it != per_address_.end() && --it->second <= 0)
    per_address_.erase(it);
  --client_count_;
  if (hooks_.client_count) hooks_.client_count(client_count_);
  // A connection that registered much lets go of it a slice at a time; the object
  // stays until then.
  if (!Unsubscribe(ctx, kSlice)) {
    leaving_.push_back(&ctx);
    if (!leaving_posted_) {
      leaving_posted_ = true;
      QMetaObject::invokeMethod(this, [this] { WorkLeaving(); }, Qt::QueuedConnection);
    }
    return;
  }
  ended_.push_back(ctx.id);
  if (ended_.size() == 1)
    QMetaObject::invokeMethod(this, [this] { Reap(); }, Qt::QueuedConnection);
}

void KovpServer::WorkLeaving() {
  leaving_posted_ = false;
  pass_start_ = std::chrono::steady_clock::now();
  while (!leaving_.empty() && !OverBudget()) {
    TKovoContext& ctx = *leaving_.front();
    leaving_.pop_front();
    if (!Unsubscribe(ctx, kSlice)) {
      leaving_.push_back(&ctx);
      continue;
    }
    ended_.push_back(ctx.id);
    if (ended_.size() == 1)
      QMetaObject::invokeMethod(this, [this] { Reap(); }, Qt::QueuedConnection);
  }
  if (!leaving_.empty() && !leaving_posted_) {
    leaving_posted_ = true;
    QMetaObject::invokeMethod(this, [this] { WorkLeaving(); }, Qt::QueuedConnection);
  }
}

void KovpServer::Reap() {
  const auto gone = [](TKovoContext* c) { return !c->open; };
  std::erase_if(dirty_, gone);
  std::erase_if(paused_, gone);
  std::erase_if(backlog_, gone);
  // Dropping a connection closes its socket, and closing one that a peer left unread
  // frees what the system still holds for it on both ends of a loopback connection: a
  // millisecond or more each. Ended by the dozen when the unsent total is shed, they go
  // a few per pass, so that the other connections are served between.
  const auto start = std::chrono::steady_clock::now();
  size_t done = 0;
  while (done < ended_.size()) {
    connections_.erase(ended_[done++]);
    if (std::chrono::steady_clock::now() - start > kPassBudget) break;
  }
  ended_.erase(ended_.begin(), ended_.begin() + std::ptrdiff_t(done));
  if (!ended_.empty()) QMetaObject::invokeMethod(this, [this] { Reap(); }, Qt::QueuedConnection);
}

void KovpServer::DisconnectAll() {
  for (auto& [id, ctx] : connections_)
    if (ctx->open) EndConnection(*ctx, true);
}

// ---- keep-alive ----

void KovpServer::TouchIdle(TKovoContext& ctx) {
  if (ctx.idle_ != idle_.end()) {
    idle_.splice(idle_.end(), idle_, ctx.idle_);
  } else {
    ctx.idle_ = idle_.insert(idle_.end(), &ctx);
    ArmKeepAlive();
  }
}

void KovpServer::LeaveIdle(TKovoContext& ctx) {
  if (ctx.idle_ == idle_.end()) return;
  idle_.erase(ctx.idle_);
  ctx.idle_ = idle_.end();
}

void KovpServer::TouchUnanswered(TKovoContext& ctx) {
  ctx.quiet_since_ = now_ms();
  if (ctx.quiet_ != unanswered_.end())
    unanswered_.splice(unanswered_.end(), unanswered_, ctx.quiet_);
  else
    ctx.quiet_ = unanswered_.insert(unanswered_.end(), &ctx);
}

void KovpServer::LeaveUnanswered(TKovoContext& ctx) {
  if (ctx.quiet_ == unanswered_.end()) return;
  unanswered_.erase(ctx.quiet_);
  ctx.quiet_ = unanswered_.end();
}

int32_t KovpServer::QueryAfterMs() const {
  const int32_t timeout = config_.timeout_ms;
  if (open_count_ < config_.max_connections) return timeout;
  const int32_t displace = std::max(config_.displace_after_ms, 1);
  return timeout >= 1 ? std::min(timeout, displace) : displace;
}

void KovpServer::ArmKeepAlive() {
  // Only the least recently heard connection decides when to look again: silent
  // connections cost nothing until one of them is due.
  const int32_t after = QueryAfterMs();
  if (after < 1 || idle_.empty() || keepalive_->isActive()) return;
  const int64_t due = idle_.front()->UltimoRx + after - now_ms();
  keepalive_->start(int(std::clamp<int64_t>(due, 1, after)));
}

void KovpServer::CheckKeepAlive() {
  const int32_t after = QueryAfterMs();
  if (after < 1) return;
  ++stats_.keepalive_checks;
  const int64_t now = now_ms();
  while (!idle_.empty() && now - idle_.front()->UltimoRx >= after) {
    TKovoContext& ctx = *idle_.front();
    LeaveIdle(ctx);
    SendQuery(ctx);
    TouchUnanswered(ctx);
  }
  ArmKeepAlive();
  FlushAll();
}

void KovpServer::SendQuery(TKovoContext& ctx) {
  ctx.estado = TKovoContext::kQuerySent;
  QueueContextLine(ctx, kovp::kVivo);
  NoteProgress(ctx, now_ms());
  if (!progress_watch_->isActive()) progress_watch_->start();
}

bool KovpServer::OutputWaiting(TKovoContext& ctx) const {
  if (!ctx.Salida.empty() || ctx.out->pending_size() > 0) return true;
  // Taken by the system but not yet acknowledged by the peer's.
  int queued = 0;
  return ::ioctl(ctx.out->fd(), SIOCOUTQ, &queued) == 0 && queued > 0;
}

void KovpServer::NoteProgress(TKovoContext& ctx, int64_t now) {
  const int fd = ctx.out->fd();
  if (const auto acked = TcpBytesAcked(fd)) {
    // The first look only takes the count: what was acknowledged before it may be old.
    if (*acked != ctx.acked_ && ctx.looked_) ctx.progress_ms_ = now;
    ctx.acked_ = *acked;
    ctx.looked_ = true;
    return;
  }
  int queued = 0;
  if (::ioctl(fd, SIOCOUTQ, &queued) != 0) return;
  if (uint64_t(queued) < ctx.unacked_) ctx.progress_ms_ = now;
  ctx.unacked_ = uint64_t(queued);
}

void KovpServer::WatchProgress() {
  const int64_t now = now_ms();
  bool waiting = false;
  for (TKovoContext* c : unanswered_) {
    NoteProgress(*c, now);
    if (OutputWaiting(*c)) waiting = true;
  }
  // Every connection, while output waits in the writers: whether a peer still reads
  // decides who goes first past the unsent total, which needs a look taken before.
  if (backlog_seen_) {
    backlog_seen_ = false;
    waiting = true;
    for (auto& [id, c] : connections_)
      if (c->open) NoteProgress(*c, now);
  }
  if (waiting) progress_watch_->start();
}

TKovoContext* KovpServer::Displaceable() {
  const int64_t now = now_ms();
  const int64_t after = std::max(config_.displace_after_ms, 1);
  for (TKovoContext* c : unanswered_) {
    if (now - c->quiet_since_ < after) break;  // the rest were heard from later
    // A peer that acknowledged more of its output lately is reading, however much
    // still waits; one that took nothing (gone, or frozen with its window full) is not.
    NoteProgress(*c, now);
    if (now - c->progress_ms_ < after) {
      if (!progress_watch_->isActive()) progress_watch_->start();
      continue;
    }
    // Input not read yet (an answer among this pass's events, or a connection left
    // unread while the queue is full) is a sign of life.
    int waiting = 0;
    if (c->reading_ && !c->deferred_ && ::ioctl(c->out->fd(), FIONREAD, &waiting) == 0 &&
        waiting == 0)
      return c;
  }
  return nullptr;
}

TKovoContext* KovpServer::OverShare(uint32_t address) {
  const auto own = per_address_.find(address);
  const int32_t mine = own == per_address_.end() ? 0 : own->second;
  uint32_t top = 0;
  int32_t most = 0;
  for (const auto& [a, n] : per_address_)
    if (n > most) {
      most = n;
      top = a;
    }
  // Only while the newcomer's address still holds fewer after the change: two addresses
  // one apart would otherwise take each other's places for ever.
  if (mine + 1 >= most) return nullptr;
  // Its silent longest gives way for its address's excess, dead or not: heard from
  // longest ago, and among those with nothing on its way to them first. When every one
  // of them has output waiting, that is no shield: the silent longest goes all the same.
  TKovoContext* quiet = nullptr;
  TKovoContext* any = nullptr;
  for (const auto& [id, c] : connections_) {
    if (!c->open || c->address != top) continue;
    if (!any || c->UltimoRx < any->UltimoRx) any = c.get();
    if ((!quiet || c->UltimoRx < quiet->UltimoRx) && !OutputWaiting(*c)) quiet = c.get();
  }
  return quiet != nullptr ? quiet : any;
}

// ---- the input queue ----

void KovpServer::EnqueueKovpInput(TKovoContext& ctx, bool registration,
                                  std::string_view payload) {
  // Handled where it was read, unless the queue is stopped or holds older entries.
  if (queue_running_ && queue_.empty()) {
    if (registration) RegisterKovpClient(ctx, payload, kSlice);
    else ApplyReceivedValues(payload);
    return;
  }
  queue_.push_back(Entry{ctx.id, registration, std::string(payload), ctx.Generacion});
  queued_bytes_ += payload.size() + sizeof(Entry);
  if (!wake_posted_ && queue_running_) {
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
  if (resets_merged_ > 1)
    Log("KOVP: " + std::to_string(resets_merged_) + " reset requests merged into this reload");
  reset_pending_ = false;
  resets_merged_ = 0;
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
      if (it == connections_.end() || !it->second->open) continue;
      RegisterKovpClient(*it->second, e.Texto, kWhole);
    } else {
      ApplyReceivedValues(e.Texto);
    }
  }
  draining_.clear();
  FlushAll();
  ResumeReading();
}

void KovpServer::ResumeReading() {
  if (paused_.empty()) return;
  std::vector<TKovoContext*> again;
  again.swap(paused_);
  for (TKovoContext* ctx : again) {
    if (!ctx->open) continue;
    SetReading(*ctx, true);
    ReadInput(*ctx);
  }
  FlushAll();
}

// ---- subscriptions ----

bool KovpServer::RegisterKovpClient(TKovoContext& ctx, std::string_view payload, uint32_t limit) {
  if (!ctx.open) return true;
  // Value lines noted so far belong to the subscribers before this registration.
  FanOut();
  ctx.registering_ = true;
  ctx.registration_payload_.assign(payload);
  ctx.registration_pos_ = 0;
  ctx.registration_reply_.assign(kovp::kResp);
  return ContinueRegistration(ctx, limit);
}

bool KovpServer::ContinueRegistration(TKovoContext& ctx, uint32_t limit) {
  const std::string_view payload(ctx.registration_payload_);
  std::string& reply = ctx.registration_reply_;
  std::string_view token;
  uint32_t done = 0;
  while (kovp::NextToken(payload, ctx.registration_pos_, token)) {
    const auto n = kovp::ParseVarNumber(token);
    if (!n) continue;
    TVariable& var = *engine_.find(*n);
    if (ctx.registration_total_ < kMaxRegistrationsPerConnection) {
      if (ctx.registered_.empty()) ctx.registered_.assign((ScriptEngine::kVariables + 63) / 64, 0);
      uint64_t& word = ctx.registered_[size_t(*n) / 64];
      const uint64_t bit = uint64_t(1) << (*n % 64);
      std::vector<Subscriber>& list = subscribers_[size_t(*n)];
      if (!(word & bit)) {
        word |= bit;
        list.push_back({&ctx, uint32_t(ctx.registrations_.size())});
        ctx.registrations_.push_back({*n, uint32_t(list.size() - 1), 1});
        ++ctx.registration_total_;
        {
          // Looked at for every new entry, not only the first: a reload empties the
          // variables' lists while a large departure may still hold entries here.
          std::lock_guard lock(engine_.context_lock());
          const auto& c = var.clientes();
          if (std::find(c.begin(), c.end(), &tap_) == c.end()) var.add_cliente(&tap_);
        }
      } else {
        // A repeated registration: rare, so the variable's list is searched.
        for (const Subscriber& s : list) {
          if (s.ctx != &ctx) continue;
          uint32_t& count = ctx.registrations_[s.registration].count;
          if (count < kMaxRegistrationsPerVariable) {
            ++count;
            ++ctx.registration_total_;
          }
          break;
        }
      }
    }
    if (var.has_had_value) {
      reply.append(token);
      reply += '=';
      reply += std::to_string(var.valor);
      reply += ':';
    }
    // A slice at a time: other connections are served between slices.
    if (++done >= limit && ctx.registration_pos_ < payload.size()) return false;
  }
  ctx.registering_ = false;
  QueueContextLine(ctx, reply);
  // Changes made while the registration was worked on follow its reply.
  ctx.Salida += ctx.held_;
  std::string().swap(ctx.held_);
  std::string().swap(ctx.registration_payload_);
  std::string().swap(ctx.registration_reply_);
  return true;
}

bool KovpServer::Unsubscribe(TKovoContext& ctx, uint32_t limit) {
  std::lock_guard lock(engine_.context_lock());
  uint32_t done = 0;
  while (!ctx.registrations_.empty()) {
    const TKovoContext::Registration r = ctx.registrations_.back();
    ctx.registrations_.pop_back();
    std::vector<Subscriber>& list = subscribers_[size_t(r.var)];
    if (r.index + 1 != list.size()) {
      const Subscriber last = list.back();
      list[r.index] = last;
      last.ctx->registrations_[last.registration].index = r.index;
    }
    list.pop_back();
    if (list.empty()) {
      if (TVariable* v = engine_.find(r.var)) v->remove_cliente(&tap_);
      if (list.capacity() > 16) std::vector<Subscriber>().swap(list);
    }
    if (++done >= limit && !ctx.registrations_.empty()) return false;
  }
  std::vector<TKovoContext::Registration>().swap(ctx.registrations_);
  std::vector<uint64_t>().swap(ctx.registered_);
  ctx.registration_total_ = 0;
  return true;
}

size_t KovpServer::subscriptions(int32_t n) const {
  if (n < 0 || size_t(n) >= subscribers_.size()) return 0;
  size_t total = 0;
  for (const Subscriber& s : subscribers_[size_t(n)])
    if (s.ctx->open) total += s.ctx->registrations_[s.registration].count;
  return total;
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

}  // namespace kovo
