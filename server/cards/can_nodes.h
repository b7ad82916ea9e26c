#pragma once
// The CAN node registry: one `tcbusDevice` per node announced through the CAN gateway,
// fed with received datagrams and a one-second tick; nodes that fall silent are dropped.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "can_frame.h"
#include "card_transport.h"
#include "repeated_line_limiter.h"

namespace kovo {

class tcbusctl;
class tcbusDevice;

// The UDP socket toward the gateway (thin; the runtime owns it).
class CanSocket {
 public:
  virtual ~CanSocket() = default;
  virtual bool active() const = 0;
  virtual void send_datagram(std::span<const uint8_t> bytes) = 0;  // to CANBUS_HOST:PORT
};

// What the registry tells the card layer.
class CanNodeEvents {
 public:
  virtual ~CanNodeEvents() = default;
  virtual void node_added(tcbusDevice& node) = 0;            // CbusCtlDeviceChange
  virtual void node_unplugged(tcbusDevice& node) = 0;        // CbusCtlOnDeviceUnplug
  virtual void node_data(tcbusDevice& node, std::span<const uint8_t> data) = 0;  // 8 bytes
};

// One node.
class tcbusDevice : public CardTransport {
 public:
  static constexpr uint16_t kDeviceBase = 5000;
  static constexpr uint16_t kHighestNode = 60535;  // 5000 + node must fit 16 bits

  tcbusDevice(tcbusctl& ctl, uint16_t node, uint8_t kind, uint8_t net, int64_t now);
  uint16_t id;      // node number + 5000: the card's device number
  uint8_t tipo;     // node kind
  uint8_t net;
  tcbusctl* ctl;
  int64_t timeR;    // registry tick when last heard or written to
  std::array<uint8_t, 40> Buf{};  // 1..8: the node's last data bytes

  uint16_t node_number() const { return uint16_t(id - kDeviceBase); }
  // Sends one frame to the node (data bytes 0..7 = buffer[1..8]).
  bool WriteFile(const std::array<uint8_t, 9>& buffer, uint8_t dlc);

  // CardTransport: report bytes 1..8 as one frame of data length 8.
  void send_report(std::span<const uint8_t> data) override;
  bool is_can() const override { return true; }
};

class tcbusctl {
 public:
  // Nodes known at once. A bus carries far fewer; the bound keeps a flood of
  // announcements from the gateway's address from growing the server without limit
  // (every node may carry a card). When it is full, new nodes are refused until
  // silent ones time out.
  static constexpr size_t kMaxNodes = 256;

  // `clock` stands in for the steady clock of the limited log lines (tests).
  tcbusctl(CanSocket& socket, CanNodeEvents& events,
           RepeatedLineLimiter::ClockFn clock = nullptr);
  ~tcbusctl();

  // Settings (CANBUS_TIMEOUT in seconds; CANBUS_NET; the gateway's address as the socket
  // reports senders). An empty gateway address takes no frames at all.
  void configure(int32_t timeout_seconds, uint8_t net, std::string gateway_address);

  // A received datagram from `sender_address`; frames from anywhere but the gateway and
  // frames of another net are ignored.
  void receive(std::span<const uint8_t> datagram, const std::string& sender_address);

  // A new node is refused (reported to on_refused) while kMaxNodes are known. A node of
  // a kind that makes no card (can_model_type) is logged, limited.
  void nuevonodo(uint16_t node, uint8_t kind, uint8_t net);
  // Told of every announcement refused because the node table is full.
  void set_on_refused(std::function<void(uint16_t node, uint8_t kind)> fn) {
    on_refused_ = std::move(fn);
  }
  // Where the registry's own lines go (an announcement of a kind that makes no card), at
  // most one a second with the count of those held back; the tick writes the held ones.
  void set_log(std::function<void(const std::string&)> fn) { log_ = std::move(fn); }
  void ping(uint16_t node, uint8_t kind);
  void datos(uint16_t node, uint8_t kind, const std::array<uint8_t, 8>& data);
  void timeout();    // one registry tick (every 1000 ms); writes held log lines
  void enumerate();  // drops every node with its cards

  void send_start_frame();  // discovery frame to the configured net
  const std::vector<std::unique_ptr<tcbusDevice>>& nodes() const { return lnodes; }
  int64_t now() const { return time_out; }
  CanSocket& socket() { return socket_; }

 private:
  tcbusDevice* find(uint16_t node, uint8_t kind);
  void drop(size_t index);

  CanSocket& socket_;
  CanNodeEvents& events_;
  std::vector<std::unique_ptr<tcbusDevice>> lnodes;
  int64_t time_out = 0;
  int32_t timeout_seconds_ = 5;
  uint8_t net_ = 0;
  std::string gateway_;
  std::function<void(uint16_t, uint8_t)> on_refused_;
  std::function<void(const std::string&)> log_;
  RepeatedLineLimiter limited_log_;
};

}  // namespace kovo
