#pragma once
// The monitor's UDP socket: bound alone to its port on every IPv4 address so that the
// servers' presence broadcasts reach it; every datagram goes to the main thread as 8-bit
// text, and every message goes out from it.
#include <QUdpSocket>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "monitor_core.h"

namespace kovo::monitor {

class MonitorSocket {
 public:
  using Receive = std::function<void(std::string_view text, const Endpoint& from)>;
  explicit MonitorSocket(Receive receive);

  // False, with the reason in `error`, when the port cannot be bound.
  bool bind(uint16_t port, std::string* error);
  uint16_t port() const { return socket_.localPort(); }
  // Sends `text` byte for byte as one datagram; false when the socket refuses it.
  bool send(const Endpoint& to, const std::string& text);

 private:
  void read_pending();

  QUdpSocket socket_;
  Receive receive_;
};

// The monitor's port: 8199, or KOVO_MONITOR_PORT when set. Nothing, with the reason in
// `error`, when the variable is not a port number.
std::optional<uint16_t> MonitorPort(std::string* error);

}  // namespace kovo::monitor
