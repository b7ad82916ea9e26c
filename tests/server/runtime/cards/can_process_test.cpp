// The real kovo with a CAN gateway played by the test over loopback UDP: the start frame,
// a node's announcement and its card, a data frame that moves a switch whose variable's
// line drives an output of the same node, the output frame, and the node's time-out.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QThread>
#include <QUdpSocket>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <string>
#include <vector>

#include "can_frame.h"
#include "kovo_process.h"
#include "temp_folder.h"

namespace kovo {
namespace {

using test::free_port;
using test::KovoProcess;
using test::own_program_folder;

const auto* const kQtApp = ::testing::AddGlobalTestEnvironment(new test::QtApp);

constexpr uint16_t kNode = 12;
constexpr uint8_t kTz19Kind = 24;  // node kind of a TZ19 panel
constexpr uint8_t kNet = 10;

TCanFrame node_frame(uint8_t kind, std::array<uint8_t, 8> data) {
  return build_can_frame(kind, uint32_t(kNode) << 8 | kTz19Kind, 8, data);
}

class CanGatewayRun : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gateway.bind(QHostAddress::LocalHost, 0, QAbstractSocket::DontShareAddress));
    rport = free_port(false);
  }

  void send(const TCanFrame& f) {
    gateway.writeDatagram(reinterpret_cast<const char*>(f.data()), qint64(f.size()),
                          QHostAddress::LocalHost, rport);
  }
  // Runs until `done`, reading the gateway and the server's log; while `alive`, the node
  // pings every 250 ms so that it does not time out. The limit only ends a hung test.
  bool run_until(KovoProcess& kovo, const std::function<bool()>& done, bool alive,
                 int limit_ms = 30000) {
    QElapsedTimer t, since_ping;
    t.start();
    since_ping.start();
    for (;;) {
      while (gateway.hasPendingDatagrams()) {
        std::vector<uint8_t> d(size_t(std::max<qint64>(gateway.pendingDatagramSize(), 1)));
        const qint64 n = gateway.readDatagram(reinterpret_cast<char*>(d.data()), qint64(d.size()));
        d.resize(size_t(std::max<qint64>(n, 0)));
        frames.push_back(std::move(d));
      }
      kovo.lines();
      if (done()) return true;
      if (t.elapsed() > limit_ms) return false;
      if (alive && since_ping.elapsed() >= 250) {
        send(node_frame(CAN_KIND_NODE, {1, kNet}));
        since_ping.restart();
      }
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      QThread::msleep(5);
    }
  }
  bool got_frame(const std::function<bool(const std::vector<uint8_t>&)>& match) const {
    for (const auto& f : frames)
      if (match(f)) return true;
    return false;
  }

  test::TempFolder dir;
  QUdpSocket gateway;
  uint16_t rport = 0;
  std::vector<std::vector<uint8_t>> frames;
};

TEST_F(CanGatewayRun, ANodeSwitchDrivesItsOutputThenTheNodeTimesOut) {
  dir.write("cockpit.txt",
            "Var 0001, Name SW, Link VARDO_SW, Device 3, Input 1\n"
            "{\n  V0002 = V0001\n}\n"
            "Var 0002, Name LAMP, Link VARDO_OUT, Device 3, Output 3\n");
  // The runtime (and the script's binding) starts 1.5 s after the settings read, so the
  // node that answers the start frame is known by then.
  const std::string ini = dir.write(
      "kovo.ini",
      "KOVP_PORT=" + std::to_string(free_port(true)) +
          "\nKOVPCLIENT0_DISABLE=YES\nKOVPCLIENT1_DISABLE=YES\nMONITOR_DISABLE=YES\n"
          "FSUIPCDISABLE=YES\nVDEVICES_ENABLE=YES\nVDEVICES_WAIT=1500\n"
          "CANBUS_HOST=127.0.0.1\nCANBUS_PORT=" +
          std::to_string(gateway.localPort()) + "\nCANBUS_RPORT=" + std::to_string(rport) +
          "\nCANBUS_NET=10\nCANBUS_TIMEOUT=2\nGANTRY=3,19,1,5012\nCONFIG_FILE=cockpit.txt\n");
  KovoProcess kovo({ini}, {}, own_program_folder(dir) + "/kovo");
  ASSERT_TRUE(kovo.started());

  const auto start_frame = [](const std::vector<uint8_t>& f) {
    return f.size() == 36 && f[3] == 0x80 && f[21] == 2 && f[24] == 0x80 && f[29] == kNet;
  };
  ASSERT_TRUE(run_until(kovo, [&] { return got_frame(start_frame); }, false))
      << ::testing::PrintToString(kovo.lines()) << kovo.stderr_text();

  send(node_frame(CAN_KIND_NODE, {0, kNet}));  // the announcement
  const std::string card = "IDX = 3 - CanBusTZ19 - Device = 5012";
  ASSERT_TRUE(run_until(
      kovo, [&] { return kovo.index_of("Card connected: " + card) != KovoProcess::npos; }, true))
      << ::testing::PrintToString(kovo.lines());
  ASSERT_TRUE(run_until(
      kovo, [&] { return kovo.index_of(dir.file("cockpit.vxs")) != KovoProcess::npos; }, true))
      << ::testing::PrintToString(kovo.lines());

  // Input 1 pressed (inputs are active low); the lamp is output 3: bit 3 of data byte 0.
  send(node_frame(0, {0xFD, 0xFF, 0xFF}));
  const auto lamp_on = [](const std::vector<uint8_t>& f) {
    return f.size() == 36 && f[24] == 0x82 && f[25] == 0 && f[26] == kNode &&
           f[27] == kTz19Kind && f[28] == 0x08;
  };
  ASSERT_TRUE(run_until(kovo, [&] { return got_frame(lamp_on); }, true))
      << ::testing::PrintToString(kovo.lines());

  // The node stops answering: after CANBUS_TIMEOUT its card goes.
  ASSERT_TRUE(run_until(
      kovo, [&] { return kovo.index_of("Card disconnected: " + card) != KovoProcess::npos; },
      false))
      << ::testing::PrintToString(kovo.lines());

  kovo.signal(SIGTERM);
  EXPECT_TRUE(kovo.wait_for_clean_exit()) << kovo.stderr_text();
}

}  // namespace
}  // namespace kovo
