#pragma once
// CANLumetta's behaviour without widgets: connecting to the gateway, the list of dimmer
// modules (nodes of kind 22) found on the net, the selected module's three channels
// (power and limit each) and the commands that read, set and save them. Main thread
// only: the socket delivers datagrams through the Qt event loop.
#include <QHostAddress>
#include <QTimer>
#include <QUdpSocket>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "can_node_table.h"
#include "repeated_line_limiter.h"

namespace kovo {

// One dimmer module, hung on its node.
struct Dimmer : CanNodeData {
  std::array<int, 3> pot{}, lim{};  // channels A, B, C: 0..255
};

class DimmerTool : public CanFramePort {
 public:
  static constexpr uint8_t kDimmerKind = 22;
  static constexpr uint8_t kLiveValues = 0x60, kReadRequest = 0x61, kSaveLimits = 0x63;

  DimmerTool();
  ~DimmerTool() override;
  DimmerTool(const DimmerTool&) = delete;
  DimmerTool& operator=(const DimmerTool&) = delete;

  // Called after every change the window shows.
  std::function<void()> changed;

  // The connection fields.
  std::string host, port, server_port, net;
  // Fills the fields and the time-out from the settings.
  void Load(const CanConfig& config);

  // The first showing: connects when the address and the local port are filled.
  void FirstShow();
  bool Connect();
  void Disconnect();
  void ConnectButton();  // "Connect"/"Disconnect"
  void Search();
  // A click on line `i` of the module list.
  void SelectLine(int i);
  void ReadFromModule();
  void SaveLimits();
  // A track bar moved: tag 1..3 power of channel tag, 11..13 limit of channel tag - 10.
  void TrackChange(int tag, int position);
  // One clock tick (the window's timer runs it every second).
  void Tick() { table_.Tick(); }

  // ---- what the window shows ----
  const std::vector<CanNode*>& modules() const { return modules_; }
  CanNode* selected() const { return actual_; }
  Dimmer* selected_dimmer() const;
  int selected_line() const;
  std::array<int, 3> bars() const { return bars_; }
  const std::string& status() const { return status_; }
  bool status_error() const { return status_error_; }
  int lamp() const { return lamp_; }
  bool connected() const { return socket_ != nullptr; }
  const CanNodeTable& table() const { return table_; }
  CanNodeTable& table() { return table_; }

  // CanFramePort
  bool active() const override { return socket_ != nullptr; }
  void send_to(const std::string& host, uint16_t port, std::span<const uint8_t> bytes) override;

 private:
  void set_status(std::string text, bool error);
  void select(CanNode* node);
  void command(uint8_t code);
  void node_new(CanNode& node);
  void node_lost(CanNode& node);
  void node_data(CanNode& node, const CanData& d);
  void read_pending();
  void notify() {
    if (reading_) {
      changed_while_reading_ = true;
      return;
    }
    if (changed) changed();
  }

  CanNodeTable table_{*this};
  std::unique_ptr<QUdpSocket> socket_;
  QHostAddress gateway_;  // looked up once at Connect
  QTimer timer_;
  std::vector<CanNode*> modules_;  // the list's lines
  CanNode* actual_ = nullptr;
  std::array<int, 3> bars_{};
  std::string status_;
  bool status_error_ = false;
  int lamp_ = 0;
  // While a pass of datagrams is read, the window is told once at its end.
  bool reading_ = false;
  bool changed_while_reading_ = false;
  // Nodes refused by the full table, on the status line at most once a second.
  RepeatedLineLimiter refusals_;
};

}  // namespace kovo
