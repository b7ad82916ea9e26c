#pragma once
// The server's link to the Ethernet CAN gateway: one UDP socket bound to the local port
// CANBUS_RPORT, frames sent to CANBUS_HOST:CANBUS_PORT, received datagrams handed on
// only when they come from the gateway's own address, and the one-second node timer.
// Main thread only (datagrams and timer ticks arrive through the Qt event loop).
#include <QHostAddress>
#include <QUdpSocket>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "can_nodes.h"
#include "runtime_log.h"
#include "threaded_timer.h"

namespace kovo {

class SettingsReader;

// The CANBUS_* settings as the link uses them.
struct CanLinkConfig {
  bool disabled = false;     // CANBUS_DISABLE
  std::string host;          // CANBUS_HOST: a dotted address or a name
  uint16_t port = 8300;      // CANBUS_PORT: the gateway's port
  uint16_t local_port = 50000;  // CANBUS_RPORT
  std::string local_port_text = "50000";  // as configured, for the log
  uint8_t net = 10;          // CANBUS_NET
  int32_t timeout = 5;       // CANBUS_TIMEOUT, seconds
  bool loopback_only = false;  // the settings file was refused: listen on 127.0.0.1 only

  // Reads the keys; a text that is not a number in range takes the key's default.
  static CanLinkConfig FromSettings(const SettingsReader& settings);
};

class CanLink : public CanSocket {
 public:
  // Datagrams read in one pass of the event loop; the rest wait in the socket's queue,
  // and what does not fit there is dropped by the kernel.
  static constexpr int kDatagramsPerPass = 64;

  using LogFn = std::function<void(const std::string&)>;
  // One datagram and the dotted IPv4 address it came from.
  using DatagramFn = std::function<void(std::span<const uint8_t>, const std::string&)>;

  explicit CanLink(LogFn log);
  ~CanLink() override;
  CanLink(const CanLink&) = delete;
  CanLink& operator=(const CanLink&) = delete;

  // Where received datagrams and the node timer's ticks go; `after_pass` runs once after
  // each pass of the event loop that handed datagrams on.
  void set_handlers(DatagramFn on_datagram, std::function<void()> on_second,
                    std::function<void()> after_pass = nullptr);

  // Opens the link at a start: binds the local port (exclusively), tunes the socket and
  // starts the node timer. A port that cannot be bound is logged and leaves the link
  // closed with the status "Error". Nothing is opened when the link is disabled.
  // True when the link is open; the caller then sends the start frame. With
  // `bind_error`, a port that cannot be bound is not logged: its message goes there and
  // the status reads "Disabled" (a CAN tool may still hold the port).
  bool open(const CanLinkConfig& config, std::string* bind_error = nullptr);
  // Socket inactive, node timer stopped.
  void close();

  // The gateway's address as received datagrams carry it; empty when CANBUS_HOST does
  // not resolve (then nothing is sent and nothing is taken). Datagrams from any other
  // address are counted and logged at most once a second.
  const std::string& gateway_address() const { return gateway_text_; }
  // "Enabled", "Disabled" or "Error", as the main window shows it.
  const std::string& status() const { return status_; }

  // Logs a node refused by the full node table, at most once a second with a count.
  void node_refused(uint16_t node, uint8_t kind);

  // CanSocket
  bool active() const override;
  void send_datagram(std::span<const uint8_t> bytes) override;

 private:
  void read_pending();

  LogFn log_;
  DatagramFn on_datagram_;
  std::function<void()> on_second_;
  std::function<void()> after_pass_;
  std::unique_ptr<QUdpSocket> socket_;
  QHostAddress gateway_;
  std::string gateway_text_;
  uint16_t gateway_port_ = 0;
  std::string status_ = "Disabled";
  RepeatedLineLimiter limited_log_;
  TThreadedTimer timer_;
};

}  // namespace kovo
