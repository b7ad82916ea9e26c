#include "kovp_client_link.h"

#include <QTcpSocket>
#include <QTimer>

#include "kovp_protocol.h"
#include "socket_tuning.h"

namespace kovo {

namespace {

// The remote variable number of a KOVP variable: its `varl` text as an integer.
std::optional<int32_t> RemoteNumber(const TVariable& var) {
  if (!var.datos) return std::nullopt;
  return kovp::ParseInt32(kovp::Trim(var.datos->varl));
}

}  // namespace

std::string RegistrationLine(const std::vector<TVariable*>& list) {
  std::string line(kovp::kInicio);
  for (const TVariable* var : list) {
    const auto remote = RemoteNumber(*var);
    if (!remote) continue;
    line += std::to_string(*remote);
    line += ':';
  }
  return line;
}

std::string InitialValuesLine(const std::vector<TVariable*>& list) {
  std::string line(kovp::kResp);
  for (const TVariable* var : list) {
    if (!var->datos || !var->datos->valori_b) continue;
    const auto remote = RemoteNumber(*var);
    if (!remote) continue;
    line += std::to_string(*remote);
    line += '=';
    line += std::to_string(var->datos->valori);
    line += ':';
  }
  return line;
}

void RenotifyScriptValues(ScriptEngine& engine) {
  for (const Tnodo* n = engine.tree().primer; n; n = n->level) {
    if (n->tipo != 0) continue;
    const c_var& c = n->v;
    TVariable* var = engine.find(c.nvar);
    if (!var) continue;
    var->uvalor = TVariable::kNoValue;
    try {
      switch (c.link) {
        case LINK_NONE:
        case LINK_FSUIPC_OUT:
        case LINK_KOVP:
          if (c.valori_b) var->asignar(c.valori, false);
          break;
        case LINK_VARDO_SW:
        case LINK_VARDO_ANALOGIC:
          var->asignar(var->valor, false);
          break;
        default:
          break;
      }
    } catch (const std::exception& e) {
      engine.ReportScriptError(e);
    }
  }
}

// ---- one link ----

KovpClientLink::KovpClientLink(int index, ScriptEngine& engine, Hooks hooks)
    : index_(index == 0 ? 0 : 1),
      engine_(engine),
      hooks_(std::move(hooks)),
      socket_(std::make_unique<QTcpSocket>()) {
  QObject::connect(socket_.get(), &QTcpSocket::connected, this, [this] { OnConnected(); });
  QObject::connect(socket_.get(), &QTcpSocket::disconnected, this, [this] { OnLost(); });
  QObject::connect(socket_.get(), &QTcpSocket::readyRead, this, [this] { Read(); });
  QObject::connect(socket_.get(), &QTcpSocket::errorOccurred, this, [this] { OnError(); });
}

KovpClientLink::~KovpClientLink() {
  QObject::disconnect(socket_.get(), nullptr, this, nullptr);
  socket_->abort();
}

void KovpClientLink::set_status(const std::string& text) {
  if (status_ == text) return;
  status_ = text;
  if (hooks_.changed) hooks_.changed();
}

void KovpClientLink::Configure(const KovpClientConfig& config) {
  config_ = config;
  connecting_ = false;
  reconnect_wanted_ = !config.disabled;
  set_status(config.disabled ? "Disabled" : "Active - Not connected");
}

bool KovpClientLink::open() const {
  return socket_->state() == QAbstractSocket::ConnectedState;
}

void KovpClientLink::ReconnectStep() {
  if (config_.disabled) return;
  if (open()) {
    reconnect_wanted_ = false;
    return;
  }
  if (connecting_) return;
  socket_->abort();
  up_ = false;
  connecting_ = true;
  socket_->connectToHost(QString::fromStdString(config_.host), config_.port);
}

void KovpClientLink::CloseWithFin() {
  if (open()) {
    socket_->write(kovp::kFin.data(), qint64(kovp::kFin.size()));
    socket_->flush();
    socket_->disconnectFromHost();  // writes what is left, then closes
  } else {
    socket_->abort();
  }
  connecting_ = false;
}

void KovpClientLink::OnConnected() {
  connecting_ = false;
  up_ = true;
  TuneTcpSocket(int(socket_->socketDescriptor()));
  if (hooks_.log) hooks_.log("KOVP client #" + std::to_string(index_) + " Connected");
  reconnect_wanted_ = false;
  set_status("Connected");
  // A partial line left from an earlier connection is not part of this one.
  pending_.clear();
  const auto& list = engine_.lists().kovp_client[index_];
  Write(RegistrationLine(list) + "\r\n");
  Write(InitialValuesLine(list) + "\r\n");
  if (hooks_.connected) hooks_.connected();
}

void KovpClientLink::OnLost() {
  up_ = false;
  connecting_ = false;
  if (!config_.disabled) reconnect_wanted_ = true;
  set_status(config_.disabled ? "Disabled" : "Active - Not connected");
  if (socket_->state() != QAbstractSocket::UnconnectedState) socket_->abort();
}

void KovpClientLink::OnError() {
  if (up_) {
    // A link that was up and broke (reset, peer gone) must come back like one that
    // was closed politely.
    OnLost();
    return;
  }
  // A failed attempt: the housekeeping timer tries again while reconnection is wanted.
  connecting_ = false;
  if (socket_->state() != QAbstractSocket::UnconnectedState) socket_->abort();
}

void KovpClientLink::Read() {
  const QByteArray data = socket_->readAll();
  ReceiveText(std::string_view(data.constData(), size_t(data.size())));
}

void KovpClientLink::ReceiveText(std::string_view data) {
  for (char ch : data)
    if (ch != ' ') pending_ += ch;
  size_t start = 0;
  for (;;) {
    const size_t end = pending_.find("\r\n", start);
    if (end == std::string::npos) break;
    const std::string line = pending_.substr(start, end - start);
    start = end + 2;
    HandleLine(line);
  }
  pending_.erase(0, start);
  if (pending_.size() > kovp::kMaxLineLength) {
    // No line end in sight: the peer is not speaking KOVP. Drop it and reconnect.
    pending_.clear();
    if (socket_->state() != QAbstractSocket::UnconnectedState) socket_->abort();
  }
}

void KovpClientLink::HandleLine(std::string_view line) {
  if (line == kovp::kVivo) {
    Write(std::string(kovp::kVivo) + "\r\n");
  } else if (line.starts_with(kovp::kResp)) {
    ApplyClientValues(line.substr(kovp::kResp.size()));
  }
}

void KovpClientLink::ApplyClientValues(std::string_view payload) {
  size_t pos = 0;
  std::string_view token;
  while (kovp::NextToken(payload, pos, token)) {
    const size_t eq = token.find('=');
    if (eq == std::string_view::npos) continue;
    const auto remote = kovp::ParseInt32(kovp::Trim(token.substr(0, eq)));
    if (!remote) continue;
    const auto value = kovp::ParseValue(token.substr(eq + 1));
    if (!value) continue;
    TVariable* var = FindRemoteVariable(*remote);
    if (!var) continue;
    try {
      var->asignar(*value, true);
    } catch (const std::exception& e) {
      engine_.ReportScriptError(e);
    }
  }
}

TVariable* KovpClientLink::FindRemoteVariable(int32_t remote) {
  const auto& list = engine_.lists().kovp_client[index_];
  if (!index_valid_ || index_list_ != list.data() || index_size_ != list.size() ||
      (remote_index_.empty() && !list.empty())) {
    remote_index_.clear();
    for (const TVariable* var : list) {
      const auto r = RemoteNumber(*var);
      if (r) remote_index_.emplace(*r, var->number());  // the first variable wins
    }
    index_valid_ = true;
    index_list_ = list.data();
    index_size_ = list.size();
  }
  const auto it = remote_index_.find(remote);
  return it == remote_index_.end() ? nullptr : engine_.find(it->second);
}

void KovpClientLink::Write(const std::string& text) {
  if (!open()) return;
  if (size_t(socket_->bytesToWrite()) + text.size() > kovp::kMaxBacklog) {
    // The remote server stopped reading: drop the link rather than grow without bound.
    socket_->abort();
    return;
  }
  socket_->write(text.data(), qint64(text.size()));
  socket_->flush();
}

void KovpClientLink::Send(int32_t remote, int32_t value) {
  Write(kovp::ValueLine(remote, value) + "\r\n");
}

// ---- both links ----

KovpClientLinks::KovpClientLinks(ScriptEngine& engine, KovpClientLink::Hooks hooks)
    : renotify_(std::make_unique<QTimer>()), engine_(engine) {
  renotify_->setSingleShot(true);
  QObject::connect(renotify_.get(), &QTimer::timeout, [this] { RenotifyScriptValues(engine_); });
  auto user_connected = hooks.connected;
  hooks.connected = [this, user_connected] {
    if (delay_ms_ > 0 && !renotify_->isActive()) renotify_->start(delay_ms_);
    if (user_connected) user_connected();
  };
  for (int i = 0; i < 2; ++i) links_[i] = std::make_unique<KovpClientLink>(i, engine, hooks);
}

KovpClientLinks::~KovpClientLinks() = default;

void KovpClientLinks::StopRenotify() { renotify_->stop(); }

bool KovpClientLinks::renotify_pending() const { return renotify_->isActive(); }

}  // namespace kovo
