#include "can_link.h"

#include <QHostAddress>

#include <algorithm>
#include <vector>

#include "host_lookup.h"
#include "settings.h"
#include "socket_tuning.h"
#include "udp_datagram.h"

namespace kovo {

namespace {

constexpr uint32_t kNodeTimerMs = 1000;
constexpr const char* kInUseHint =
    "Close the program that uses it (Hubdeck, Wirewatch, another KOVO...) and press Reload.";

template <class T>
T setting_number(const std::string& text, int32_t low, int32_t high, T fallback) {
  const auto v = ParseSettingInt(text);
  return v && *v >= low && *v <= high ? T(*v) : fallback;
}

// The gateway as an IPv4 address; a name is looked up once here, not at every frame.
QHostAddress resolve_ipv4(const std::string& host) {
  const std::vector<std::string> found = Ipv4AddressesOf(host);
  return found.empty() ? QHostAddress() : QHostAddress(QString::fromStdString(found.front()));
}

}  // namespace

CanLinkConfig CanLinkConfig::FromSettings(const SettingsReader& reader) {
  const ServerSettings& s = reader.settings;
  CanLinkConfig c;
  c.disabled = s.canbus_disable;
  c.host = s.canbus_host;
  c.port = setting_number<uint16_t>(s.canbus_port, 1, 65535, 8300);
  c.local_port = setting_number<uint16_t>(s.canbus_rport, 1, 65535, 50000);
  c.local_port_text = s.canbus_rport.empty() ? std::to_string(c.local_port) : s.canbus_rport;
  c.net = setting_number<uint8_t>(s.canbus_net, 0, 255, 10);
  c.timeout = std::max(s.canbus_timeout, 0);
  c.loopback_only = s.loopback_only;
  return c;
}

CanLink::CanLink(LogFn log)
    : log_(std::move(log)), limited_log_([this](const std::string& line) {
        if (log_) log_(line);
      }) {
  timer_.SetInterval(kNodeTimerMs);
  timer_.SetOnTimer([this](TThreadedTimer&) {
    if (on_second_) on_second_();
    limited_log_.flush();
  });
}

void CanLink::node_refused(uint16_t node, uint8_t kind) {
  limited_log_.line("node refused", "CANBus: node table full (" +
                                        std::to_string(tcbusctl::kMaxNodes) + " nodes), node " +
                                        std::to_string(node) + " of kind " +
                                        std::to_string(kind) + " ignored");
}

CanLink::~CanLink() {
  timer_.SetEnabled(false);
  socket_.reset();
}

void CanLink::set_handlers(DatagramFn on_datagram, std::function<void()> on_second,
                           std::function<void()> after_pass) {
  on_datagram_ = std::move(on_datagram);
  on_second_ = std::move(on_second);
  after_pass_ = std::move(after_pass);
}

bool CanLink::open(const CanLinkConfig& config, std::string* bind_error) {
  close();
  if (config.disabled) return false;

  gateway_ = config.host.empty() ? QHostAddress() : resolve_ipv4(config.host);
  gateway_text_ = gateway_.isNull() ? std::string() : gateway_.toString().toStdString();
  gateway_port_ = config.port;
  if (gateway_.isNull() && !config.host.empty() && log_)
    log_("CANBus: gateway host " + config.host + " not found, no CAN frames are exchanged");

  auto socket = std::make_unique<QUdpSocket>();
  // Exclusive: a port that a CAN tool or another server holds is reported, not shared.
  const QHostAddress local(config.loopback_only ? QHostAddress::LocalHost : QHostAddress::AnyIPv4);
  if (!socket->bind(local, config.local_port, QAbstractSocket::DontShareAddress)) {
    if (bind_error) {
      *bind_error = socket->errorString().toStdString();
      return false;  // closed, status "Disabled"
    }
    status_ = "Error";
    if (!log_) return false;
    if (socket->error() == QAbstractSocket::AddressInUseError) {
      log_("*** CANBUS: UDP PORT " + config.local_port_text + " IS ALREADY IN USE ***");
      log_(std::string("    ") + kInUseHint);
    } else {
      log_("*** CANBUS: cannot open UDP port " + config.local_port_text + " (" +
           socket->errorString().toStdString() + ") ***");
    }
    return false;
  }
  TuneUdpSocket(int(socket->socketDescriptor()));
  QObject::connect(socket.get(), &QUdpSocket::readyRead, socket.get(), [this] { read_pending(); });
  socket_ = std::move(socket);
  status_ = "Enabled";
  timer_.SetEnabled(true);
  return true;
}

void CanLink::close() {
  timer_.SetEnabled(false);
  socket_.reset();
  status_ = "Disabled";
}

bool CanLink::active() const { return socket_ != nullptr; }

void CanLink::send_datagram(std::span<const uint8_t> bytes) {
  if (!socket_ || gateway_.isNull()) return;
  // A failed send is not reported: the node simply misses the frame.
  socket_->writeDatagram(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()),
                         gateway_, gateway_port_);
}

void CanLink::read_pending() {
  // A bounded share of each pass, as the device link reads; the datagrams left make the
  // socket readable again for the next pass.
  std::vector<uint8_t> buffer;
  std::string sender;
  bool handed = false;
  for (int read = 0; read < kDatagramsPerPass && socket_ && socket_->hasPendingDatagrams();
       ++read) {
    if (!ReadPendingDatagram(*socket_, buffer, sender)) break;
    if (gateway_text_.empty() || sender != gateway_text_) {
      limited_log_.line("foreign", "CANBus: datagram from " +
                                       (sender.empty() ? std::string("a non-IPv4 sender") : sender) +
                                       " ignored (not the gateway)");
      continue;
    }
    if (on_datagram_) on_datagram_(buffer, sender);
    handed = true;
  }
  if (handed && after_pass_) after_pass_();
}

}  // namespace kovo
