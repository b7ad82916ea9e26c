#include "udp_listener.h"

#include <QHostAddress>
#include <QUdpSocket>

#include <future>
#include <memory>
#include <vector>

#include "socket_tuning.h"

namespace kovo {

bool UdpListener::start(uint16_t port, Handler handler, std::string* error) {
  stop();
  stop_ = false;
  // Empty text: bound. Shared, so that neither side outlives it while the other uses it.
  auto bound = std::make_shared<std::promise<std::string>>();
  std::future<std::string> result = bound->get_future();
  thread_ = std::thread([this, port, handler = std::move(handler), bound]() mutable {
    QUdpSocket socket;
    if (!socket.bind(QHostAddress::AnyIPv4, port, QAbstractSocket::DontShareAddress)) {
      std::string e = socket.errorString().toStdString();
      bound->set_value(e.empty() ? "bind failed" : e);
      return;
    }
    TuneUdpSocket(int(socket.socketDescriptor()));
    fd_ = int(socket.socketDescriptor());
    bound->set_value(std::string());
    std::vector<uint8_t> buffer;
    while (!stop_) {
      if (!socket.hasPendingDatagrams() && !socket.waitForReadyRead(50)) continue;
      while (socket.hasPendingDatagrams()) {
        const qint64 size = socket.pendingDatagramSize();
        buffer.assign(size_t(std::max<qint64>(size, 1)), 0);
        QHostAddress from;
        const qint64 n = socket.readDatagram(reinterpret_cast<char*>(buffer.data()),
                                             qint64(buffer.size()), &from, nullptr);
        if (n < 0) break;
        buffer.resize(size_t(n));
        bool v4 = false;
        const quint32 raw = from.toIPv4Address(&v4);
        handler(buffer, v4 ? QHostAddress(raw).toString().toStdString() : std::string());
      }
    }
    fd_ = -1;
  });
  std::string e = result.get();
  if (!e.empty()) {
    thread_.join();
    if (error) *error = e;
    return false;
  }
  return true;
}

void UdpListener::stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  fd_ = -1;
}

}  // namespace kovo
