#pragma once
// A kovo server played by a test: a UDP socket on 127.0.0.1 that sends device-link
// datagrams to the monitor and collects what the monitor sends back, echoing each
// "PING<rest>" with "PONG<rest>:" as every server does (unless told not to). The monitor
// runs in the same thread, so waiting turns the event loop.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QUdpSocket>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace kovo::monitor::test {

class Peer {
 public:
  explicit Peer(uint16_t monitor_port, bool echoes_pings = true)
      : monitor_port_(monitor_port), echoes_pings_(echoes_pings) {
    socket_.bind(QHostAddress::LocalHost, 0);
  }
  uint16_t port() const { return socket_.localPort(); }

  void send(const std::string& text) {
    socket_.writeDatagram(text.data(), qint64(text.size()), QHostAddress::LocalHost,
                          monitor_port_);
  }

  // Turns the event loop until `done` holds; the limit only ends a test that would hang.
  bool wait_until(const std::function<bool()>& done, int limit_ms = 5000) {
    QElapsedTimer t;
    t.start();
    for (;;) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      collect();
      if (done()) return true;
      if (t.elapsed() > limit_ms) return false;
      socket_.waitForReadyRead(5);
    }
  }
  // Waits for the datagram `text` from the monitor; true when it came.
  bool wait_for(const std::string& text, int limit_ms = 5000) {
    return wait_until([&] { return has(text); }, limit_ms);
  }
  bool has(const std::string& text) const {
    return std::find(received_.begin(), received_.end(), text) != received_.end();
  }
  // Lets the monitor work off what was sent to it.
  void settle(int ms = 100) {
    QElapsedTimer t;
    t.start();
    wait_until([&] { return t.elapsed() >= ms; }, ms + 1000);
  }
  std::vector<std::string>& received() {
    collect();
    return received_;
  }

 private:
  void collect() {
    while (socket_.hasPendingDatagrams()) {
      const QNetworkDatagram d = socket_.receiveDatagram();
      received_.push_back(d.data().toStdString());
      if (echoes_pings_ && received_.back().starts_with("PING"))
        send("PONG" + received_.back().substr(4) + ":");
    }
  }

  QUdpSocket socket_;
  uint16_t monitor_port_;
  bool echoes_pings_;
  std::vector<std::string> received_;
};

}  // namespace kovo::monitor::test
