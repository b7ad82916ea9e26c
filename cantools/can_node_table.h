#pragma once
// The table of CAN nodes that answer on one net behind the gateway, as the CAN tools
// keep it: nodes enter when they announce themselves or ping, leave when they fall
// silent, and their data frames are handed to the user. Sends go through the tool's UDP
// socket. Main thread only.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace kovo {

using CanData = std::array<uint8_t, 8>;

// What the table's user hangs on a node. The node owns it, so it is freed with the node
// even when nobody is told.
class CanNodeData {
 public:
  virtual ~CanNodeData() = default;
};

struct CanNode {
  uint16_t device = 0;   // bits 8..23 of the identifier
  uint8_t type = 0;      // bits 0..7
  uint8_t net = 0;       // the net it announced itself on
  int32_t last_heard = 0;  // the bus clock when last heard or sent to
  std::unique_ptr<CanNodeData> data;
};

// Where the table's frames go: the tool's UDP socket.
class CanFramePort {
 public:
  virtual ~CanFramePort() = default;
  virtual bool active() const = 0;
  virtual void send_to(const std::string& host, uint16_t port, std::span<const uint8_t> bytes) = 0;
};

class CanNodeTable {
 public:
  // A net has at most a few dozen nodes; beyond this, new nodes are refused (told to
  // on_refused) until known ones are lost.
  static constexpr size_t kMaxNodes = 256;

  explicit CanNodeTable(CanFramePort& port) : port_(port) {}
  ~CanNodeTable() { Clear(); }
  CanNodeTable(const CanNodeTable&) = delete;
  CanNodeTable& operator=(const CanNodeTable&) = delete;

  std::string host;              // the gateway's address
  int32_t port = 0;              // the gateway's UDP port
  uint8_t net = 0;
  int32_t timeout = 5;           // ticks of silence before a node is lost; 0 or less: never
  // The only sender whose datagrams are read (the gateway's dotted IPv4 address); empty
  // reads none.
  std::string gateway_address;

  std::function<void(CanNode&)> on_new, on_lost;
  std::function<void(CanNode&, const CanData&)> on_data;
  std::function<void(uint16_t device, uint8_t type)> on_refused;

  size_t count() const { return nodes_.size(); }
  CanNode& node(size_t i) { return *nodes_.at(i); }
  CanNode* Find(uint16_t device, uint8_t type);
  // Every node goes, last first, each through on_lost.
  void Clear();

  // One frame to host:port; nothing while the socket is inactive or unconfigured.
  void SendFrame(uint8_t control, uint32_t id, uint8_t length, const CanData& d);
  // The discovery frame of the net.
  void Broadcast();
  // A kind-2 frame to `node` (counts as hearing it), then a short pause so that frames
  // do not crowd the gateway.
  void Send(CanNode* node, const CanData& d, uint8_t length);

  void Receive(std::span<const uint8_t> datagram, const std::string& sender);
  // One clock tick (a second); silent nodes are lost.
  void Tick();
  int32_t clock() const { return clock_; }

 private:
  void remove(size_t i);

  CanFramePort& port_;
  std::vector<std::unique_ptr<CanNode>> nodes_;  // in the order first heard
  int32_t clock_ = 0;
};

// The connection settings: the CAN keys of kovo.ini in the program folder, replaced by
// exactly four command-line arguments (host, port, local port, net) when given.
struct CanConfig {
  std::string host, port, server_port, net;
  int32_t timeout = 5;
};
CanConfig LoadCanConfig(const std::string& program_folder, const std::vector<std::string>& args);

}  // namespace kovo
