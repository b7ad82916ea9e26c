// The monitor against the real kovo on loopback: the server's presence line reaches the
// monitor, its card list shows a CAN node of a gateway played by the test, the node's
// I/O map opens, and an output pressed on the map reaches the node as a CAN frame.
#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "can_gateway.h"
#include "kovo_process.h"
#include "monitor_app.h"
#include "qt_app_environment.h"
#include "temp_folder.h"

namespace kovo::monitor {
namespace {

using kovo::test::CanGateway;
using kovo::test::free_port;
using kovo::test::KovoProcess;
using kovo::test::own_program_folder;

const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new kovo::test::QtAppEnvironment<QApplication>);

class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    gateway.announce_on_start = true;
    ASSERT_TRUE(gateway.bind());
    std::string error;
    ASSERT_TRUE(monitor.start(0, &error)) << error;
    monitor.show();
    monitor.core().console_on = true;
  }
  // Turns the loop until `done`: the gateway answers every start frame with the node's
  // announcement and keeps every frame.
  bool run_until(const std::function<bool()>& done) {
    return gateway.run_until(done, [&] {
      if (kovo) kovo->lines();
    });
  }
  // The server's log and what the monitor heard.
  std::string log() {
    return (kovo ? ::testing::PrintToString(kovo->lines()) : "") + "\n" +
           monitor.main_window().console()->toPlainText().toStdString();
  }

  kovo::test::TempFolder dir;
  CanGateway gateway;
  uint16_t kovp_port = free_port(true);
  MonitorApp monitor;
  std::unique_ptr<KovoProcess> kovo;
};

TEST_F(EndToEnd, MonitorListsTheServerOpensTheNodesMapAndSetsAnOutput) {
  const std::string ini = dir.write(
      "kovo.ini",
      "LOCAL_IP=NO\nKOVP_IP=127.0.0.1\nKOVPCLIENT0_DISABLE=YES\nKOVPCLIENT1_DISABLE=YES\n"
      "FSUIPCDISABLE=YES\nMONITOR_TIME=1\nNAME=COCKPIT\nKOVP_PORT=" + std::to_string(kovp_port) +
      "\n" + gateway.settings(600));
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
  const auto lamp_on = [](const CanGateway::Frame& f) {
    return CanGateway::is_output_frame(f) && (f[28] & 0x08) != 0;
  };
  ASSERT_TRUE(run_until([&] { return gateway.got(lamp_on); }))
      << log();
  EXPECT_TRUE(run_until([&] { return map.output(3) == CellColour::Green; })) << log();

  QTest::mouseClick(w.exit(), Qt::LeftButton);
  EXPECT_TRUE(monitor.main_window().isEnabled());
  kovo->signal(SIGTERM);
  EXPECT_TRUE(kovo->wait_for_clean_exit()) << kovo->stderr_text();
}

}  // namespace
}  // namespace kovo::monitor
