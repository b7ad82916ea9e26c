#include "udp_listener.h"

#include <QHostAddress>
#include <QUdpSocket>

#include <future>
#include <memory>
#include <vector>

#include "socket_tuning.h"
#include "udp_datagram.h"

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
    std::string sender;
    while (!stop_) {
      if (!socket.hasPendingDatagrams() && !socket.waitForReadyRead(50)) continue;
      while (socket.hasPendingDatagrams()) {
        if (!ReadPendingDatagram(socket, buffer, sender)) break;
        handler(buffer, sender);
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
