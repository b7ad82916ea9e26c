#include "udp_datagram.h"

#include <QHostAddress>
#include <QUdpSocket>

#include <algorithm>

namespace kovo {

bool ReadPendingDatagram(QUdpSocket& socket, std::vector<uint8_t>& buffer, std::string& sender) {
  const qint64 size = socket.pendingDatagramSize();
  buffer.assign(size_t(std::max<qint64>(size, 1)), 0);
  QHostAddress from;
  const qint64 n = socket.readDatagram(reinterpret_cast<char*>(buffer.data()),
                                       qint64(buffer.size()), &from, nullptr);
  if (n < 0) return false;
  buffer.resize(size_t(n));
  bool v4 = false;
  const quint32 raw = from.toIPv4Address(&v4);
  sender = v4 ? QHostAddress(raw).toString().toStdString() : std::string();
  return true;
}

}  // namespace kovo
