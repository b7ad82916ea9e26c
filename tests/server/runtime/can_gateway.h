#pragma once
// A CAN gateway played by a test over loopback UDP, with one TZ19 node behind it: it keeps
// every frame the server sends and sends the node's frames back.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QThread>
#include <QUdpSocket>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "can_frame.h"
#include "kovo_process.h"  // free_port

namespace kovo::test {

class CanGateway {
 public:
  using Frame = std::vector<uint8_t>;
  static constexpr uint16_t kNode = 12;
  static constexpr uint8_t kTz19Kind = 24;  // node kind of a TZ19 panel
  static constexpr uint8_t kNet = 10;

  // When set, every start frame is answered with the node's announcement.
  bool announce_on_start = false;

  bool bind() {
    return socket_.bind(QHostAddress::LocalHost, 0, QAbstractSocket::DontShareAddress);
  }
  // The server's settings lines for this gateway on net kNet.
  std::string settings(int timeout_s) const {
    return "CANBUS_HOST=127.0.0.1\nCANBUS_PORT=" + std::to_string(socket_.localPort()) +
           "\nCANBUS_RPORT=" + std::to_string(rport_) + "\nCANBUS_NET=" + std::to_string(kNet) +
           "\nCANBUS_TIMEOUT=" + std::to_string(timeout_s) + "\n";
  }

  static TCanFrame node_frame(uint8_t kind, std::array<uint8_t, 8> data) {
    return build_can_frame(kind, uint32_t(kNode) << 8 | kTz19Kind, 8, data);
  }
  void send(const TCanFrame& f) {
    socket_.writeDatagram(reinterpret_cast<const char*>(f.data()), qint64(f.size()),
                          QHostAddress::LocalHost, rport_);
  }

  // The server's start frame for net kNet.
  static bool is_start_frame(const Frame& f) {
    return f.size() == 36 && f[3] == 0x80 && f[21] == 2 && f[24] == 0x80 && f[29] == kNet;
  }
  // An output frame for the node; data byte 0 (f[28]) holds outputs 0 to 7.
  static bool is_output_frame(const Frame& f) {
    return f.size() == 36 && f[24] == 0x82 && f[25] == 0 && f[26] == kNode && f[27] == kTz19Kind;
  }

  const std::vector<Frame>& frames() const { return frames_; }
  bool got(const std::function<bool(const Frame&)>& match) const {
    return std::any_of(frames_.begin(), frames_.end(), match);
  }

  // Keeps what the server sent, answering start frames when asked to.
  void read() {
    while (socket_.hasPendingDatagrams()) {
      Frame d(size_t(std::max<qint64>(socket_.pendingDatagramSize(), 1)));
      const qint64 n = socket_.readDatagram(reinterpret_cast<char*>(d.data()), qint64(d.size()));
      d.resize(size_t(std::max<qint64>(n, 0)));
      if (announce_on_start && is_start_frame(d)) send(node_frame(CAN_KIND_NODE, {0, kNet}));
      frames_.push_back(std::move(d));
    }
  }

  // Turns the event loop until `done`, reading the gateway and then running `each_turn`
  // (the test's own reading). The limit only ends a hung test.
  bool run_until(const std::function<bool()>& done, const std::function<void()>& each_turn,
                 int limit_ms = 30000) {
    QElapsedTimer t;
    t.start();
    for (;;) {
      read();
      each_turn();
      if (done()) return true;
      if (t.elapsed() > limit_ms) return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      QThread::msleep(5);
    }
  }

 private:
  QUdpSocket socket_;
  uint16_t rport_ = free_port(false);  // where the node's frames go
  std::vector<Frame> frames_;
};

}  // namespace kovo::test
