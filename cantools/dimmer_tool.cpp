#include "dimmer_tool.h"

#include <QHostAddress>

#include <algorithm>
#include <exception>

#include "can_fields.h"
#include "socket_tuning.h"
#include "udp_datagram.h"

namespace kovo {

namespace {
std::string module_name(const CanNode& n) { return std::to_string(n.device + 5000); }
// Datagrams read per pass of the event loop, so that the window answers under a flood;
// what the socket's buffer cannot hold meanwhile is dropped by the kernel.
constexpr int kDatagramsPerPass = 64;
}  // namespace

DimmerTool::DimmerTool()
    : refusals_([this](const std::string& line) {
        set_status(line, true);
        notify();
      }) {
  table_.on_new = [this](CanNode& n) { node_new(n); };
  table_.on_lost = [this](CanNode& n) { node_lost(n); };
  table_.on_data = [this](CanNode& n, const CanData& d) { node_data(n, d); };
  table_.on_refused = [this](uint16_t device, uint8_t type) {
    refusals_.line("node", "Node table full (" + std::to_string(CanNodeTable::kMaxNodes) +
                               " nodes): node " + std::to_string(device) + " of kind " +
                               std::to_string(type) + " refused");
  };
  timer_.setInterval(1000);
  QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] {
    table_.Tick();
    refusals_.flush();
    notify();
  });
}

DimmerTool::~DimmerTool() {
  timer_.stop();
  socket_.reset();
  // The modules' data go with their nodes.
  table_.on_lost = nullptr;
}

void DimmerTool::Load(const CanConfig& c) {
  host = c.host;
  port = c.port;
  server_port = c.server_port;
  net = c.net;
  table_.timeout = c.timeout;
}

void DimmerTool::set_status(std::string text, bool error) {
  status_ = std::move(text);
  status_error_ = error;
}

Dimmer* DimmerTool::selected_dimmer() const {
  return actual_ ? dynamic_cast<Dimmer*>(actual_->data.get()) : nullptr;
}

int DimmerTool::selected_line() const {
  const auto it = std::find(modules_.begin(), modules_.end(), actual_);
  return it == modules_.end() ? -1 : int(it - modules_.begin());
}

void DimmerTool::FirstShow() {
  if (!TrimText(host).empty() && !TrimText(server_port).empty()) {
    Connect();
  } else {
    set_status("Write the CANBus controller data and press Connect (no kovo.ini found)", false);
    notify();
  }
}

bool DimmerTool::Connect() {
  Disconnect();
  auto fail = [this](std::string text) {
    set_status(std::move(text), true);
    lamp_ = 4;
    notify();
    return false;
  };
  const std::string sp = TrimText(server_port), cp = TrimText(port), n = TrimText(net),
                    h = TrimText(host);
  const auto local = ParseWholeNumber(sp);
  if (!local || *local < 1 || *local > 65535) return fail("Server port \"" + sp + "\" is not valid");
  const auto remote = ParseWholeNumber(cp);
  if (!remote || *remote < 1 || *remote > 65535)
    return fail("Controller port \"" + cp + "\" is not valid");
  const auto net_no = ParseWholeNumber(n);
  if (!net_no || *net_no < 0 || *net_no > 255) return fail("Net \"" + n + "\" is not valid (0..255)");
  if (h.empty()) return fail("Controller IP is empty");
  const AddressCheck address = CheckControllerAddress(h);
  if (!address.error.empty()) return fail(address.error);

  auto socket = std::make_unique<QUdpSocket>();
  if (!socket->bind(QHostAddress::AnyIPv4, uint16_t(*local), QAbstractSocket::DontShareAddress))
    return fail("UDP port " + sp + " is in use (KOVO with CANBus active? another CANBus tool?)");
  TuneUdpSocket(int(socket->socketDescriptor()));
  QObject::connect(socket.get(), &QUdpSocket::readyRead, socket.get(), [this] { read_pending(); });
  socket_ = std::move(socket);
  table_.host = h;
  table_.port = int32_t(*remote);
  table_.net = uint8_t(*net_no);
  gateway_ = QHostAddress(QString::fromStdString(address.address));
  table_.gateway_address = address.address;
  lamp_ = 1;
  timer_.start();
  table_.Broadcast();
  set_status("Searching Lumetta modules on net " + n + "...", false);
  notify();
  return true;
}

void DimmerTool::Disconnect() {
  timer_.stop();
  socket_.reset();
  table_.Clear();
  modules_.clear();
  actual_ = nullptr;
  bars_ = {};
  lamp_ = 0;
  notify();
}

void DimmerTool::ConnectButton() {
  if (socket_) {
    Disconnect();
    set_status("Disconnected", false);
    notify();
  } else {
    Connect();
  }
}

void DimmerTool::Search() {
  if (!socket_) {
    Connect();
    return;
  }
  table_.Clear();
  modules_.clear();
  actual_ = nullptr;
  table_.Broadcast();
  set_status("Searching Lumetta modules...", false);
  notify();
}

void DimmerTool::select(CanNode* node) {
  actual_ = node;
  bars_ = {};
  command(kReadRequest);
}

void DimmerTool::SelectLine(int i) {
  if (i < 0 || size_t(i) >= modules_.size() || modules_[size_t(i)] == actual_) return;
  select(modules_[size_t(i)]);
  notify();
}

void DimmerTool::command(uint8_t code) {
  Dimmer* d = selected_dimmer();
  if (!d) return;
  if (code == kReadRequest) {
    table_.Send(actual_, {kReadRequest, 0, 0, 0, 0, 0, 0, 0}, 8);
    return;
  }
  table_.Send(actual_,
              {code, uint8_t(d->lim[0]), uint8_t(d->lim[1]), uint8_t(d->lim[2]), uint8_t(d->pot[0]),
               uint8_t(d->pot[1]), uint8_t(d->pot[2]), 0},
              8);
}

void DimmerTool::ReadFromModule() {
  if (!selected_dimmer()) return;
  command(kReadRequest);
  set_status("Reading...", false);
  notify();
}

void DimmerTool::SaveLimits() {
  if (!selected_dimmer()) return;
  command(kSaveLimits);
  command(kReadRequest);
  set_status("Limits saved in module " + module_name(*actual_), false);
  notify();
}

void DimmerTool::TrackChange(int tag, int position) {
  Dimmer* d = selected_dimmer();
  if (!d) return;
  const int value = std::clamp(position, 0, 255);
  int channel;
  if (tag >= 1 && tag <= 3) {
    channel = tag - 1;
    d->pot[size_t(channel)] = value;
  } else if (tag >= 11 && tag <= 13) {
    channel = tag - 11;
    d->lim[size_t(channel)] = value;
  } else {
    return;
  }
  auto& pot = d->pot[size_t(channel)];
  pot = std::min(pot, d->lim[size_t(channel)]);
  command(kLiveValues);
  notify();
}

void DimmerTool::node_new(CanNode& node) {
  if (node.type != kDimmerKind) return;
  node.data = std::make_unique<Dimmer>();
  modules_.push_back(&node);
  set_status(std::to_string(modules_.size()) + " Lumetta module(s) found", false);
  if (!actual_) select(&node);
  notify();
}

void DimmerTool::node_lost(CanNode& node) {
  if (!node.data) return;
  modules_.erase(std::remove(modules_.begin(), modules_.end(), &node), modules_.end());
  if (actual_ == &node) {
    actual_ = nullptr;
    bars_ = {};
    set_status("Module " + module_name(node) + " lost", true);
  }
  node.data.reset();
  notify();
}

void DimmerTool::node_data(CanNode& node, const CanData& d) {
  if (&node != actual_ || d[7] != kSaveLimits) return;
  Dimmer* dim = selected_dimmer();
  if (!dim) return;
  for (size_t i = 0; i < 3; ++i) {
    dim->lim[i] = d[i];
    dim->pot[i] = d[i + 3];
    bars_[i] = d[i];
  }
  set_status("Values read from module " + module_name(node), false);
  notify();
}

void DimmerTool::send_to(const std::string&, uint16_t p, std::span<const uint8_t> bytes) {
  // The table's host is the one looked up at Connect.
  if (!socket_ || gateway_.isNull()) return;
  socket_->writeDatagram(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()),
                         gateway_, p);
}

void DimmerTool::read_pending() {
  std::vector<uint8_t> buffer;
  std::string sender;
  reading_ = true;
  changed_while_reading_ = false;
  // More datagrams than the budget wait in the socket, which signals again next pass.
  try {
    for (int n = 0; n < kDatagramsPerPass && socket_ && socket_->hasPendingDatagrams(); ++n) {
      if (!ReadPendingDatagram(*socket_, buffer, sender)) break;
      table_.Receive(buffer, sender);
    }
  } catch (const std::exception& e) {
    set_status(std::string("Error: ") + e.what(), true);
    changed_while_reading_ = true;
  }
  reading_ = false;
  if (changed_while_reading_) notify();
}

}  // namespace kovo
