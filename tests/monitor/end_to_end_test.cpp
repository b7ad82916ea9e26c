// The monitor against the real kovo on loopback: the server's presence line reaches the
// monitor, its card list shows a CAN node of a gateway played by the test, the node's
// I/O map opens, and an output pressed on the map reaches the node as a CAN frame; and
// forged "servers" that never answer, or answer blind from a forged address, do not keep
// the real one out of the list or close its card window, and a subscription forged in the
// monitor's name for another card brings it nothing past the server's ping round.
#include <QApplication>
#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QTest>
#include <QUdpSocket>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "can_gateway.h"
#include "forged_sender.h"
#include "kovo_process.h"
#include "monitor_app.h"
#include "qt_app_environment.h"
#include "temp_folder.h"

namespace kovo::monitor {
namespace {

using kovo::test::CanGateway;
using kovo::test::ForgedHost;
using kovo::test::ForgedSender;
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
  // A real kovo of the program folder in `folder`, on `at`, saying its presence line to
  // the monitor every `monitor_time` seconds.
  std::unique_ptr<KovoProcess> start_server(kovo::test::TempFolder& folder, const Endpoint& at,
                                            int monitor_time, const std::string& more_settings = "") {
    const std::string ini = folder.write(
        "kovo.ini",
        "LOCAL_IP=NO\nKOVP_IP=" + at.ip + "\nKOVPCLIENT0_DISABLE=YES\nKOVPCLIENT1_DISABLE=YES\n"
        "FSUIPCDISABLE=YES\nMONITOR_TIME=" + std::to_string(monitor_time) +
        "\nNAME=COCKPIT\nKOVP_PORT=" + std::to_string(at.port) + "\n" + more_settings);
    return std::make_unique<KovoProcess>(
        std::vector<std::string>{ini},
        std::vector<std::pair<std::string, std::string>>{
            {"KOVO_PRESENCE_ADDRESS", "127.0.0.1:" + std::to_string(monitor.port())}},
        own_program_folder(folder) + "/kovo");
  }
  void start_kovo(int monitor_time, const std::string& more_settings = "") {
    kovo = start_server(dir, {"127.0.0.1", kovp_port}, monitor_time, more_settings);
  }
  // The server's log and what the monitor heard.
  // Lines of the console received from 127.0.0.1:<kovp_port> that start with `start`.
  int lines_from_kovo(const QString& start) {
    const QString from = QString("from 127.0.0.1 on port %1").arg(kovp_port);
    int n = 0;
    for (const QString& l : monitor.main_window().console()->toPlainText().split('\n'))
      n += l.startsWith("Received \"" + start) && l.endsWith(from);
    return n;
  }
  bool listed(const Endpoint& at) {
    for (const auto& s : monitor.core().servers())
      if (s->address == at) return true;
    return false;
  }
  bool kovo_listed() { return listed({"127.0.0.1", kovp_port}); }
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
  start_kovo(1, gateway.settings(600));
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

// 16 squatters from 127.0.0.2 to 127.0.0.17 send the real server's own presence line and
// never answer; they once filled the list and kept the server out for most of a minute.
// The server is listed at its first presence line (it speaks every 2 s, so before its
// second), none of them is, and each squatter is asked once per line it sent at most.
TEST_F(EndToEnd, SquattersThatNeverAnswerDoNotKeepARealServerOut) {
  const std::string presence = "KOVO - COCKPIT - Ver 9.0 B4 #1";
  std::vector<std::unique_ptr<QUdpSocket>> squatters;
  for (int k = 0; k < 16; ++k) {
    auto s = std::make_unique<QUdpSocket>();
    ASSERT_TRUE(s->bind(QHostAddress(QString("127.0.0.%1").arg(2 + k)), 0)) << k;
    squatters.push_back(std::move(s));
  }
  int lines_each = 0;
  const auto squat = [&] {
    ++lines_each;
    for (auto& s : squatters)
      s->writeDatagram(presence.data(), qint64(presence.size()), QHostAddress::LocalHost,
                       monitor.port());
  };
  squat();
  const auto squatters_heard = [&] {
    const QString text = monitor.main_window().console()->toPlainText();
    int n = 0;
    for (int k = 0; k < 16; ++k) n += text.count(QString("from 127.0.0.%1 on port").arg(2 + k));
    return n;
  };
  ASSERT_TRUE(run_until([&] { return squatters_heard() == 16; })) << log();

  start_kovo(2);
  ASSERT_TRUE(kovo->started());

  QTreeWidget* tree = monitor.main_window().tree();
  const QString real_from = QString("from 127.0.0.1 on port %1").arg(kovp_port);
  const auto real_lines = [&] {
    int n = 0;
    for (const QString& l : monitor.main_window().console()->toPlainText().split('\n'))
      n += l.startsWith("Received \"KOVO - COCKPIT") && l.endsWith(real_from);
    return n;
  };
  // The squatters speak again as soon as the real server first does.
  bool squatted_again = false;
  ASSERT_TRUE(run_until([&] {
    if (real_lines() > 0 && !squatted_again) {
      squatted_again = true;
      squat();
    }
    return tree->topLevelItemCount() > 0;
  })) << log();
  // Asked at its first line; on a loaded machine its next line may be read in the same
  // batch as the echo.
  const int lines_before_listed = real_lines();
  EXPECT_LE(lines_before_listed, 2) << log();
  ASSERT_EQ(tree->topLevelItemCount(), 1);
  EXPECT_TRUE(tree->topLevelItem(0)->text(0).endsWith(QString(" - IP=127.0.0.1:%1").arg(kovp_port)));

  // A while later: still only the real server, and the squatters were asked no more than
  // once per line they sent.
  ASSERT_TRUE(run_until([&] { return real_lines() >= 3; })) << log();
  squat();
  ASSERT_TRUE(run_until([&] { return squatters_heard() == 16 * lines_each; })) << log();
  EXPECT_EQ(tree->topLevelItemCount(), 1);
  ASSERT_EQ(monitor.core().servers().size(), 1u);
  EXPECT_EQ(monitor.core().servers()[0]->address.port, kovp_port);
  for (auto& s : squatters) {
    int questions = 0;
    while (s->hasPendingDatagrams()) questions += s->receiveDatagram().data().startsWith("PING");
    EXPECT_GE(questions, 1);
    EXPECT_LE(questions, lines_each);
  }
  kovo->signal(SIGTERM);
  EXPECT_TRUE(kovo->wait_for_clean_exit()) << kovo->stderr_text();
}

// Presence lines in the server's name, from its own address and port, before it starts:
// nobody answers the monitor's questions, so the sender is set aside. Once the real server
// starts there, it is asked again and listed at its first lines; it once waited 30 s to a
// minute, its lines ignored meanwhile.
TEST_F(EndToEnd, ARealServerIsListedSoonAfterLinesSentInItsNameBeforeItStarted) {
  const std::string presence = "KOVO - COCKPIT - Ver 9.0 B4 #1";
  {
    QUdpSocket before;  // answers nothing
    ASSERT_TRUE(before.bind(QHostAddress::LocalHost, kovp_port));
    int questions = 0;
    const auto waiting = [&] {
      const auto& c = monitor.core().candidates();
      return std::any_of(c.begin(), c.end(), [&](const Candidate& w) { return w.address.port == kovp_port; });
    };
    for (int k = 1; k <= 2; ++k) {
      before.writeDatagram(presence.data(), qint64(presence.size()), QHostAddress::LocalHost,
                           monitor.port());
      // Asked and, a second later, set aside (or the line was ignored outright).
      ASSERT_TRUE(run_until([&] {
        while (before.hasPendingDatagrams()) questions += before.receiveDatagram().data().startsWith("PING");
        return (questions >= k && !waiting()) ||
               monitor.main_window().console()->toPlainText().contains("ignored");
      })) << log();
    }
  }
  const int sent_before = lines_from_kovo("KOVO - COCKPIT");
  start_kovo(2);
  ASSERT_TRUE(kovo->started());
  // Its first lines (it may say two at its start) are asked at the next tick.
  ASSERT_TRUE(run_until([&] { return kovo_listed() || lines_from_kovo("KOVO - COCKPIT") >= sent_before + 4; }))
      << log();
  EXPECT_TRUE(kovo_listed()) << log();
  kovo->signal(SIGTERM);
  EXPECT_TRUE(kovo->wait_for_clean_exit()) << kovo->stderr_text();
}

// Forgers on loopback: datagrams from addresses of the test's choosing, over a raw socket.
class ForgedEndToEnd : public EndToEnd {
 protected:
  void SetUp() override {
    if (!forger.ok()) GTEST_SKIP() << "no raw socket (CAP_NET_RAW)";
    EndToEnd::SetUp();
    since.start();
  }
  // Turns the loop until `done`, letting `forge` send what is due at each turn.
  bool run_forging(const std::function<bool()>& done, const std::function<void()>& forge,
                   int limit_ms = 30000) {
    return gateway.run_until(done, [&] {
      forge();
      if (kovo) kovo->lines();
    }, limit_ms);
  }
  void stop_kovo() {
    kovo->signal(SIGTERM);
    EXPECT_TRUE(kovo->wait_for_clean_exit()) << kovo->stderr_text();
  }

  // Waits until the server is listed with its last presence line and the node's card,
  // then opens the node's I/O map.
  void open_node_map() {
    QTreeWidget* tree = monitor.main_window().tree();
    const QString card = "IDX = * - CanBusTZ19 - Device = 5012";
    // The number settles once the node is found: the server is listed with its last line.
    const auto last_presence = [&] {
      QString last;
      for (const QString& l : monitor.main_window().console()->toPlainText().split('\n'))
        if (l.startsWith("Received \"KOVO - COCKPIT")) last = l.section('"', 1, 1);
      return last;
    };
    ASSERT_TRUE(run_until([&] {
      return lines_from_kovo("KOVO - COCKPIT") >= 3 && tree->topLevelItemCount() == 1 &&
             tree->topLevelItem(0)->text(0).startsWith(last_presence() + " - IP=") &&
             tree->topLevelItem(0)->childCount() == 1 && tree->topLevelItem(0)->child(0)->text(0) == card;
    })) << log();
    QTreeWidgetItem* node = tree->topLevelItem(0)->child(0);
    const QPoint at = tree->visualItemRect(node).center();
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, at);
    ASSERT_TRUE(run_until([&] { return monitor.core().card_window() == CardWindow::IoMap; })) << log();
  }

  ForgedSender forger;
  QElapsedTimer since;  // since the test began
};

// 16 forgers (127.0.15.1 to .16, where nothing listens) send the server's presence line
// and at once the card list a server answers with, every 2 s, and never see the monitor's
// questions: they once filled the list and kept the real server out. Now none is listed,
// and the real server is.
TEST_F(ForgedEndToEnd, BlindForgedServersDoNotKeepARealServerOut) {
  int64_t next_round = 0;
  const auto forge = [&] {
    if (since.elapsed() < next_round) return;
    next_round += 2000;
    for (int k = 1; k <= 16; ++k) {
      const std::string ip = "127.0.15." + std::to_string(k);
      forger.send(ip, 8092, monitor.port(), "KOVO - COCKPIT - Ver 9.0 B4 #1");
      forger.send(ip, 8092, monitor.port(), "CDEVICES:Ver 9.0 B4");
    }
  };
  const auto forged_listed = [&] {
    int n = 0;
    for (const auto& s : monitor.core().servers()) n += s->address.ip.starts_with("127.0.15.");
    return n;
  };
  ASSERT_TRUE(run_forging([&] { return next_round >= 4000; }, forge)) << log();
  EXPECT_EQ(forged_listed(), 0) << log();

  start_kovo(2);
  ASSERT_TRUE(kovo->started());
  ASSERT_TRUE(run_forging([&] { return kovo_listed(); }, forge)) << log();
  // Three more of the real server's lines, and the forgers' lines beside them.
  const int lines = lines_from_kovo("KOVO - COCKPIT");
  ASSERT_TRUE(run_forging([&] { return lines_from_kovo("KOVO - COCKPIT") >= lines + 3; }, forge)) << log();
  EXPECT_TRUE(kovo_listed());
  EXPECT_EQ(forged_listed(), 0) << log();
  stop_kovo();
}

// A presence line forged from the linked server's own address and port with another
// number: the window stays open, and the card is still watched (no STOPDEVICE went out).
TEST_F(ForgedEndToEnd, AForgedNewNumberLeavesTheCardWindowOpen) {
  start_kovo(1, gateway.settings(600));
  ASSERT_TRUE(kovo->started());
  ASSERT_NO_FATAL_FAILURE(open_node_map());

  // The server's next line first: the forged one comes well after the monitor's questions.
  const int before = lines_from_kovo("KOVO - COCKPIT");
  ASSERT_TRUE(run_until([&] { return lines_from_kovo("KOVO - COCKPIT") > before; })) << log();
  const std::string forged = "KOVO - COCKPIT - Ver 9.0 B4 #999999";
  ASSERT_TRUE(forger.send("127.0.0.1", kovp_port, monitor.port(), forged));
  ASSERT_TRUE(run_until([&] { return lines_from_kovo(QString::fromStdString(forged)) == 1; })) << log();
  const int lines = lines_from_kovo("KOVO - COCKPIT");
  ASSERT_TRUE(run_until([&] { return lines_from_kovo("KOVO - COCKPIT") >= lines + 3; })) << log();
  EXPECT_EQ(monitor.core().card_window(), CardWindow::IoMap) << log();
  EXPECT_FALSE(monitor.main_window().isEnabled());

  // The subscription lives: output 3 pressed on the map comes back as the server's notice.
  IoMapWindow& w = monitor.io_map_window();
  IoMap& map = monitor.core().io_map();
  ASSERT_EQ(map.output(3), CellColour::White);
  QTest::mouseClick(w.grid(), Qt::LeftButton, {}, w.grid()->cell_rect(true, 3).center());
  EXPECT_TRUE(run_until([&] { return map.output(3) == CellColour::Green; })) << log();
  QTest::mouseClick(w.exit(), Qt::LeftButton);
  stop_kovo();
}

// A LINKDEVICE forged in the monitor's name, while its window shows the node, for another
// card of the same server: the emulated card, whose scan strobes write thousands of outputs
// a second. The monitor echoes only its own card's pings, so the server drops that
// subscription at its ping round and sends the monitor nothing more of that card, while the
// window's own card still shows every change.
TEST_F(ForgedEndToEnd, ASubscriptionForgedInTheMonitorsNameForAnotherCardEndsAtThePingRound) {
  start_kovo(1, gateway.settings(600) + "GANTRY=0,0,4,0\n");
  ASSERT_TRUE(kovo->started());
  ASSERT_NO_FATAL_FAILURE(open_node_map());

  // What the monitor heard from the server, by kind, taken from the console as it comes
  // (the console keeps only its last lines).
  QPlainTextEdit* console = monitor.main_window().console();
  const QString from_kovo = QString("from 127.0.0.1 on port %1").arg(kovp_port);
  const QStringList kinds = {"KOVO - COCKPIT", "DEVICE_INFO:0:", "PING0:", "ED:0:", "SD:0:",
                             "SR:0:",          "EA:0:",          "SK:0:"};
  std::map<QString, int> heard;
  const auto tally = [&] {
    for (const QString& l : console->toPlainText().split('\n'))
      for (const QString& kind : kinds)
        heard[kind] += l.startsWith("Received \"" + kind) && l.endsWith(from_kovo);
    console->clear();
  };
  const auto card0_notices = [&] {
    return heard["ED:0:"] + heard["SD:0:"] + heard["SR:0:"] + heard["EA:0:"] + heard["SK:0:"];
  };

  ASSERT_TRUE(forger.send("127.0.0.1", monitor.port(), kovp_port, "LINKDEVICE 0"));
  ASSERT_TRUE(run_until([&] {
    tally();
    return heard["DEVICE_INFO:0:"] == 1;
  })) << log();
  // Three pings of that card go unanswered; the round after the third drops it.
  int rounds_after_third_ping = -1;
  ASSERT_TRUE(run_until([&] {
    tally();
    if (rounds_after_third_ping < 0 && heard["PING0:"] >= 3) rounds_after_third_ping = heard["KOVO - COCKPIT"];
    return rounds_after_third_ping >= 0 && heard["KOVO - COCKPIT"] >= rounds_after_third_ping + 2;
  })) << log();

  // Three more rounds: nothing of card 0.
  heard.clear();
  ASSERT_TRUE(run_until([&] {
    tally();
    return heard["KOVO - COCKPIT"] >= 3;
  })) << log();
  EXPECT_EQ(card0_notices(), 0) << log();
  EXPECT_EQ(heard["PING0:"], 0) << log();
  EXPECT_EQ(monitor.core().card_window(), CardWindow::IoMap);

  // The window's own card: output 3 on and off again, each change back as the server's
  // notice.
  IoMapWindow& w = monitor.io_map_window();
  IoMap& map = monitor.core().io_map();
  for (const CellColour next : {CellColour::Green, CellColour::White}) {
    QTest::mouseClick(w.grid(), Qt::LeftButton, {}, w.grid()->cell_rect(true, 3).center());
    EXPECT_TRUE(run_until([&] { return map.output(3) == next; })) << log();
  }
  QTest::mouseClick(w.exit(), Qt::LeftButton);
  stop_kovo();
}

// "PING" and 32 bytes forged in a monitor's name to a real server, 400 a second, spend the
// server's answers to that monitor, so the monitor's own question goes unanswered and it
// sets the server aside. Once the flood stops the server is listed at its next lines; it
// once waited 30 s more.
TEST_F(ForgedEndToEnd, ARealServerWhoseAnswersAFloodSpentIsListedOnceTheFloodStops) {
  // A monitor of its own, started once the flood has used up the server's answers to it.
  const uint16_t late_port = free_port(false);
  const std::string ini = dir.write(
      "kovo.ini", "LOCAL_IP=NO\nKOVP_IP=127.0.0.1\nKOVPCLIENT0_DISABLE=YES\nKOVPCLIENT1_DISABLE=YES\n"
                  "FSUIPCDISABLE=YES\nMONITOR_TIME=2\nNAME=COCKPIT\nKOVP_PORT=" +
                      std::to_string(kovp_port) + "\n");
  kovo = std::make_unique<KovoProcess>(
      std::vector<std::string>{ini},
      std::vector<std::pair<std::string, std::string>>{
          {"KOVO_PRESENCE_ADDRESS", "127.0.0.1:" + std::to_string(late_port)}},
      own_program_folder(dir) + "/kovo");
  ASSERT_TRUE(kovo->started());
  const std::string ping = "PING" + std::string(32, 'x');
  int sent = 0;
  bool flooding = true;
  const int64_t from = since.elapsed();
  const auto flood = [&] {
    for (const int64_t due = (since.elapsed() - from) * 400 / 1000; flooding && sent < due; ++sent)
      forger.send("127.0.0.1", late_port, kovp_port, ping);
  };
  ASSERT_TRUE(run_forging([&] { return since.elapsed() - from >= 1000; }, flood)) << log();

  MonitorApp late;
  std::string error;
  ASSERT_TRUE(late.start(late_port, &error)) << error;
  late.core().console_on = true;
  QPlainTextEdit* console = late.main_window().console();
  const auto late_log = [&] { return log() + "\n" + console->toPlainText().toStdString(); };
  const auto late_listed = [&] {
    for (const auto& s : late.core().servers())
      if (s->address == Endpoint{"127.0.0.1", kovp_port}) return true;
    return false;
  };
  const QString set_aside = QString("Sender 127.0.0.1:%1 set aside").arg(kovp_port);
  ASSERT_TRUE(run_forging([&] { return late_listed() || console->toPlainText().contains(set_aside); }, flood))
      << late_log();
  flooding = false;
  // The server's lines from now on, taken from the console as they come (it keeps only its
  // last lines, and the flood's answers may still be arriving).
  const QString presence_from = QString("from 127.0.0.1 on port %1").arg(kovp_port);
  int lines = 0;
  ASSERT_TRUE(run_until([&] {
    for (const QString& l : console->toPlainText().split('\n'))
      lines += l.startsWith("Received \"KOVO - COCKPIT") && l.endsWith(presence_from);
    console->clear();
    return late_listed() || lines >= 3;
  })) << late_log();
  EXPECT_TRUE(late_listed()) << late_log();
  stop_kovo();
}

// 200 presence lines a second, each from a new address, beside a real server that speaks
// every 2 s: the real server, heard twice a period apart, is asked before the flood and
// listed while the flood goes on (it was never asked in 20 s).
TEST_F(ForgedEndToEnd, ARealServerIsListedDuringAFloodOfNewSenders) {
  int sent = 0;
  const auto flood = [&] {
    for (const int64_t due = since.elapsed() / 5; sent < due; ++sent)
      forger.send(ForgedHost(1, sent), uint16_t(20000 + sent % 1000), monitor.port(),
                  "KOVO - COCKPIT - Ver 9.0 B4 #1");
  };
  start_kovo(2);
  ASSERT_TRUE(kovo->started());
  EXPECT_TRUE(run_forging([&] { return kovo_listed(); }, flood, 20000)) << log();
  stop_kovo();
}

// 400 forged hosts that repeat their line every 2 s, as servers do, and never see the
// monitor's questions, beside 200 presence lines a second from new addresses. Once asked
// without an echo, a forger waits behind every sender that has not failed, so four real
// servers (on hosts of their own) started 30 s into the flood, when the forgers have been
// asked, are asked and listed while the flood goes on. They start a quarter of a second apart, so their lines fall at
// different moments between the monitor's ticks: one whose lines fell early between them
// once waited 46 s and more, or was never asked.
TEST_F(ForgedEndToEnd, RealServersAreListedDuringAFloodOfRepeatingForgersAndNewSenders) {
  const std::string line = "KOVO - COCKPIT - Ver 9.0 B4 #1";
  constexpr int kRepeaters = 400;
  struct Server {
    kovo::test::TempFolder dir;
    Endpoint at;
    std::unique_ptr<KovoProcess> process;
  };
  std::vector<std::unique_ptr<Server>> servers;
  int sent = 0, repeated = 0;
  const auto flood = [&] {
    for (const int64_t due = since.elapsed() / 5; sent < due; ++sent)
      forger.send(ForgedHost(1, sent), uint16_t(20000 + sent % 1000), monitor.port(), line);
    // Each repeater once every 2 s, spread over the period.
    for (const int64_t due = since.elapsed() * kRepeaters / 2000; repeated < due; ++repeated)
      forger.send(ForgedHost(2, repeated % kRepeaters), 8092, monitor.port(), line);
    for (auto& s : servers) s->process->lines();
  };
  for (int k = 0; k < 4; ++k) {
    ASSERT_TRUE(run_forging([&] { return since.elapsed() >= 30000 + 250 * k; }, flood, 40000)) << log();
    servers.push_back(std::make_unique<Server>());
    servers.back()->at = {"127.0.0." + std::to_string(200 + k), free_port(true)};
    servers.back()->process = start_server(servers.back()->dir, servers.back()->at, 2);
    ASSERT_TRUE(servers.back()->process->started());
  }
  // Each one's first line reaches the monitor once it is up, which takes a while on a busy
  // machine; from the last of them, the flood goes on until all are listed.
  std::vector<bool> heard(servers.size());
  ASSERT_TRUE(run_forging([&] {
    for (size_t k = 0; k < servers.size(); ++k) {
      const auto& c = monitor.core().candidates();
      heard[k] = heard[k] || listed(servers[k]->at) ||
                 std::any_of(c.begin(), c.end(), [&](const Candidate& w) { return w.address == servers[k]->at; });
    }
    return std::all_of(heard.begin(), heard.end(), [](bool h) { return h; });
  }, flood, 60000)) << log();
  const auto all_listed = [&] {
    return std::all_of(servers.begin(), servers.end(), [&](const auto& s) { return listed(s->at); });
  };
  EXPECT_TRUE(run_forging(all_listed, flood, 20000)) << log();
  for (const auto& s : servers) EXPECT_TRUE(listed(s->at)) << s->at.ip;
  EXPECT_EQ(monitor.core().servers().size(), servers.size());
  for (auto& s : servers) {
    s->process->signal(SIGTERM);
    EXPECT_TRUE(s->process->wait_for_clean_exit()) << s->process->stderr_text();
  }
}

}  // namespace
}  // namespace kovo::monitor
