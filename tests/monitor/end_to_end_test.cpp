// The monitor against the real kovo on loopback: the server's presence line reaches the
// monitor, its card list shows a CAN node of a gateway played by the test, the node's
// I/O map opens, and an output pressed on the map reaches the node as a CAN frame.
#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QThread>
#include <QUdpSocket>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "can_frame.h"
#include "kovo_process.h"
#include "monitor_app.h"
#include "temp_folder.h"

namespace kovo::monitor {
namespace {

using kovo::test::free_port;
using kovo::test::KovoProcess;
using kovo::test::own_program_folder;

class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "monitor_end_to_end_test";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<QApplication>(argc, argv);
  }
  void TearDown() override { app_.reset(); }

 private:
  std::unique_ptr<QApplication> app_;
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

constexpr uint16_t kNode = 12;
constexpr uint8_t kTz19Kind = 24;  // node kind of a TZ19 panel
constexpr uint8_t kNet = 10;

TCanFrame NodeFrame(uint8_t kind, std::array<uint8_t, 8> data) {
  return build_can_frame(kind, uint32_t(kNode) << 8 | kTz19Kind, 8, data);
}

class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gateway.bind(QHostAddress::LocalHost, 0, QAbstractSocket::DontShareAddress));
    std::string error;
    ASSERT_TRUE(monitor.start(0, &error)) << error;
    monitor.show();
    monitor.core().console_on = true;
  }
  // Turns the loop until `done`: the gateway answers every start frame with the node's
  // announcement and keeps every frame. The limit only ends a hung test.
  bool run_until(const std::function<bool()>& done, int limit_ms = 30000) {
    QElapsedTimer t;
    t.start();
    for (;;) {
      while (gateway.hasPendingDatagrams()) {
        std::vector<uint8_t> d(size_t(std::max<qint64>(gateway.pendingDatagramSize(), 1)));
        const qint64 n = gateway.readDatagram(reinterpret_cast<char*>(d.data()), qint64(d.size()));
        d.resize(size_t(std::max<qint64>(n, 0)));
        if (d.size() == 36 && d[3] == 0x80 && d[24] == 0x80 && d[21] == 2 && d[29] == kNet) {
          const TCanFrame f = NodeFrame(CAN_KIND_NODE, {0, kNet});
          gateway.writeDatagram(reinterpret_cast<const char*>(f.data()), qint64(f.size()),
                                QHostAddress::LocalHost, rport);
        }
        frames.push_back(std::move(d));
      }
      if (kovo) kovo->lines();
      if (done()) return true;
      if (t.elapsed() > limit_ms) return false;
      QApplication::processEvents(QEventLoop::AllEvents, 10);
      QThread::msleep(5);
    }
  }
  // The server's log and what the monitor heard.
  std::string log() {
    return (kovo ? ::testing::PrintToString(kovo->lines()) : "") + "\n" +
           monitor.main_window().console()->toPlainText().toStdString();
  }

  kovo::test::TempFolder dir;
  QUdpSocket gateway;
  uint16_t rport = free_port(false);
  uint16_t kovp_port = free_port(true);
  MonitorApp monitor;
  std::unique_ptr<KovoProcess> kovo;
  std::vector<std::vector<uint8_t>> frames;
};

TEST_F(EndToEnd, MonitorListsTheServerOpensTheNodesMapAndSetsAnOutput) {
  const std::string ini = dir.write(
      "kovo.ini",
      "LOCAL_IP=NO\nKOVP_IP=127.0.0.1\nKOVPCLIENT0_DISABLE=YES\nKOVPCLIENT1_DISABLE=YES\n"
      "FSUIPCDISABLE=YES\nMONITOR_TIME=1\nNAME=COCKPIT\nKOVP_PORT=" + std::to_string(kovp_port) +
      "\nCANBUS_HOST=127.0.0.1\nCANBUS_PORT=" + std::to_string(gateway.localPort()) +
      "\nCANBUS_RPORT=" + std::to_string(rport) + "\nCANBUS_NET=10\nCANBUS_TIMEOUT=600\n");
  kovo = std::make_unique<KovoProcess>(
      std::vector<std::string>{ini},
      std::vector<std::pair<std::string, std::string>>{
          {"KOVO_PRESENCE_ADDRESS", "127.0.0.1:" + std::to_string(monitor.port())}},
      own_program_folder(dir) + "/kovo");
  ASSERT_TRUE(kovo->started());

  // Presence and the card list.
  QTreeWidget* tree = monitor.main_window().tree();
  const std::string card = "IDX = * - CanBusTZ19 - Device = 5012";
  // The server's first presence line may come before it found the node, and the next one
  // then names a new card list: wait for two alike in a row, then for the list.
  const auto presence_settled = [&] {
    const QStringList lines = monitor.main_window().console()->toPlainText().split('\n');
    QStringList presence;
    for (const QString& l : lines)
      if (l.startsWith("Received \"KOVO - COCKPIT")) presence << l;
    return presence.size() >= 2 && presence[presence.size() - 1] == presence[presence.size() - 2];
  };
  ASSERT_TRUE(run_until([&] {
    return presence_settled() && tree->topLevelItemCount() == 1 &&
           tree->topLevelItem(0)->childCount() == 1 &&
           tree->topLevelItem(0)->child(0)->text(0).toStdString() == card;
  })) << log();
  EXPECT_TRUE(tree->topLevelItem(0)->text(0).startsWith("KOVO - COCKPIT - Ver 9.0 B4 #"));
  EXPECT_TRUE(tree->topLevelItem(0)->text(0).endsWith(
      QString(" - IP=127.0.0.1:%1").arg(kovp_port)));

  // The node's I/O map.
  QTreeWidgetItem* node = tree->topLevelItem(0)->child(0);
  const QPoint at = tree->visualItemRect(node).center();
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at);
  QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, at);
  ASSERT_TRUE(run_until([&] { return monitor.core().card_window() == CardWindow::IoMap; }))
      << log();
  IoMapWindow& w = monitor.io_map_window();
  EXPECT_EQ(w.heading()->text(), "TZ19 Dev=5012");
  IoMap& map = monitor.core().io_map();
  ASSERT_EQ(map.output(3), CellColour::White);

  // Output 3 pressed on the map: the server sets it (bit 3 of data byte 0 of the node's
  // output frame) and tells the monitor, whose cell turns green.
  QTest::mouseClick(w.grid(), Qt::LeftButton, {}, w.grid()->cell_rect(true, 3).center());
  const auto lamp_on = [](const std::vector<uint8_t>& f) {
    return f.size() == 36 && f[24] == 0x82 && f[25] == 0 && f[26] == kNode &&
           f[27] == kTz19Kind && (f[28] & 0x08) != 0;
  };
  ASSERT_TRUE(run_until([&] { return std::any_of(frames.begin(), frames.end(), lamp_on); }))
      << log();
  EXPECT_TRUE(run_until([&] { return map.output(3) == CellColour::Green; })) << log();

  QTest::mouseClick(w.exit(), Qt::LeftButton);
  EXPECT_TRUE(monitor.main_window().isEnabled());
  kovo->signal(SIGTERM);
  EXPECT_TRUE(kovo->wait_for_clean_exit()) << kovo->stderr_text();
}

}  // namespace
}  // namespace kovo::monitor
