#include "host_lookup.h"

#include <QHostAddress>
#include <QHostInfo>

namespace kovo {

std::vector<std::string> Ipv4AddressesOf(const std::string& host) {
  std::vector<std::string> out;
  if (host.empty()) return out;
  const QString name = QString::fromStdString(host);
  QHostAddress address;
  if (address.setAddress(name)) {
    if (address.protocol() == QAbstractSocket::IPv4Protocol)
      out.push_back(address.toString().toStdString());
    return out;
  }
  for (const QHostAddress& a : QHostInfo::fromName(name).addresses())
    if (a.protocol() == QAbstractSocket::IPv4Protocol) out.push_back(a.toString().toStdString());
  return out;
}

}  // namespace kovo
