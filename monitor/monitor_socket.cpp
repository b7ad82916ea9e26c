#include "monitor_socket.h"

#include <QNetworkDatagram>

#include <cstdlib>

#include "device_link_text.h"

namespace kovo::monitor {

namespace {
// Datagrams read per pass of the event loop, so that the windows and the timer run
// under a flood; what the socket's buffer cannot hold meanwhile is dropped by the kernel.
constexpr int kDatagramsPerPass = 64;
}  // namespace

MonitorSocket::MonitorSocket(Receive receive) : receive_(std::move(receive)) {
  QObject::connect(&socket_, &QUdpSocket::readyRead, [this] { read_pending(); });
}

bool MonitorSocket::bind(uint16_t port, std::string* error) {
  if (socket_.bind(QHostAddress::AnyIPv4, port, QAbstractSocket::DontShareAddress)) return true;
  if (error)
    *error = "Cannot listen on UDP port " + std::to_string(port) + ": " +
             socket_.errorString().toStdString() + ". Is another KOVO Monitor open?";
  return false;
}

bool MonitorSocket::send(const Endpoint& to, const std::string& text) {
  const QHostAddress address(QString::fromStdString(to.ip));
  if (address.isNull()) return false;
  return socket_.writeDatagram(text.data(), qint64(text.size()), address, to.port) ==
         qint64(text.size());
}

void MonitorSocket::read_pending() {
  // More datagrams than the budget wait in the socket, which signals again next pass.
  for (int n = 0; n < kDatagramsPerPass && socket_.hasPendingDatagrams(); ++n) {
    const QNetworkDatagram d = socket_.receiveDatagram();
    if (!d.isValid()) continue;
    const QByteArray bytes = d.data();
    Endpoint from;
    bool ok = false;
    const quint32 v4 = d.senderAddress().toIPv4Address(&ok);
    from.ip = ok ? QHostAddress(v4).toString().toStdString()
                 : d.senderAddress().toString().toStdString();
    from.port = uint16_t(d.senderPort());
    if (receive_) receive_(std::string_view(bytes.constData(), size_t(bytes.size())), from);
  }
}

std::optional<uint16_t> MonitorPort(std::string* error) {
  const char* env = std::getenv("KOVO_MONITOR_PORT");
  if (!env || !*env) return uint16_t(8199);
  const auto v = ReadFieldInteger(env);
  if (v && *v >= 1 && *v <= 65535) return uint16_t(*v);
  if (error) *error = std::string("KOVO_MONITOR_PORT is not a port number: ") + env;
  return std::nullopt;
}

}  // namespace kovo::monitor
