// The monitor's windows under the offscreen platform, driven with clicks and keys, with
// servers played by the test over loopback UDP.
#include <QApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTest>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "help_failures.h"
#include "monitor_app.h"
#include "monitor_peer.h"
#include "qt_app_environment.h"
#include "testing/help_key.h"

namespace kovo::monitor {
namespace {

using test::Peer;

const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new kovo::test::QtAppEnvironment<QApplication>);

const std::string kPresence = "KOVO - MAIN - Ver 9.0 B4 #7";

QColor Pixel(QWidget* w, QPoint at) { return w->grab().toImage().pixelColor(at); }

class WindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(monitor.start(0, &error)) << error;
    monitor.show();
    server = std::make_unique<Peer>(monitor.port());
  }

  QTreeWidget* tree() { return monitor.main_window().tree(); }
  void double_click(QTreeWidgetItem* item) {
    ASSERT_NE(item, nullptr);
    // QTest's double click is the second press of a pair: the first comes as a click.
    const QPoint at = tree()->visualItemRect(item).center();
    QTest::mouseClick(tree()->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(tree()->viewport(), Qt::LeftButton, {},
                       tree()->visualItemRect(item).center());
  }
  // The server is listed with its cards; returns its node.
  QTreeWidgetItem* listed(const std::vector<std::string>& cards) {
    server->send(kPresence);
    EXPECT_TRUE(server->wait_for("LISTDEVICES"));
    server->send("CDEVICES:Ver 9.0 B4");
    for (const auto& c : cards) server->send("DEVICES:" + c);
    EXPECT_TRUE(server->wait_until([&] {
      return tree()->topLevelItemCount() == 1 &&
             tree()->topLevelItem(0)->childCount() == int(cards.size());
    }));
    return tree()->topLevelItem(0);
  }
  // Links card `device` (the first card line) with the given DEVICE_INFO numbers.
  void linked(const std::string& info, CardWindow window) {
    QTreeWidgetItem* node = listed({"IDX = 0 - Card - Device = " + info.substr(0, info.find(':'))});
    double_click(node->child(0));
    ASSERT_TRUE(server->wait_for("LINKDEVICE " + info.substr(0, info.find(':'))));
    server->send("DEVICE_INFO:" + info);
    ASSERT_TRUE(server->wait_until([&] { return monitor.core().card_window() == window; }));
  }
  // A check box reacts to a click on its box or text, not on the rest of its row.
  void click_box(QCheckBox* box) { QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2)); }
  QPoint cell(bool output, int n) {
    return monitor.io_map_window().grid()->cell_rect(output, n).topLeft() + QPoint(3, 3);
  }
  QColor cell_colour(bool output, int n) { return Pixel(monitor.io_map_window().grid(), cell(output, n)); }

  MonitorApp monitor;
  std::unique_ptr<Peer> server;
};

TEST_F(WindowsTest, PresenceListsTheServerAndANewInstanceReplacesIt) {
  QTreeWidgetItem* node = listed({"IDX = 1 - Pushpad - Device = 40", "IDX = 0 - Branchbox - Device = 12"});
  const QString text = node->text(0);
  EXPECT_EQ(text, QString::fromStdString(kPresence + " - IP=127.0.0.1:" +
                                         std::to_string(server->port())));
  EXPECT_EQ(node->child(0)->text(0), "IDX = 0 - Branchbox - Device = 12");  // sorted
  EXPECT_TRUE(node->isExpanded());

  double_click(node->child(0));
  EXPECT_TRUE(server->wait_for("LINKDEVICE 12"));

  // The server says its new line again and again, and echoes its token as a server does:
  // once no line of the old number came for a period and a second, the monitor lists it
  // again and asks for its cards.
  server->received().clear();
  QElapsedTimer since_sent;
  ASSERT_TRUE(server->wait_until([&] {
    if (!since_sent.isValid() || since_sent.elapsed() > 250) {
      server->send("KOVO - MAIN - Ver 9.0 B4 #8");
      since_sent.start();
    }
    return server->has("LISTDEVICES");
  }, 10000));
  ASSERT_EQ(tree()->topLevelItemCount(), 1);
  EXPECT_TRUE(tree()->topLevelItem(0)->text(0).startsWith("KOVO - MAIN - Ver 9.0 B4 #8 - IP="));
  EXPECT_EQ(tree()->topLevelItem(0)->childCount(), 0);
}

TEST(MonitorHelp, F1OpensItsHelpPageInTheChosenLanguage) {
  kovo::test::HelpDocuments documents;
  MonitorApp app(&documents.opener);
  app.show();
  const std::string help = documents.program_folder + "help/";
  EXPECT_THAT(kovo::test::help_pages_on_f1(app.main_window(), documents.program_folder, documents.desktop),
              ::testing::ElementsAre(help + "en/kovomonitor.html", help + "es/kovomonitor.html"));
}

// A help page that cannot open is written to the console as well as in its box, which is
// gone once closed.
TEST(MonitorHelp, HelpThatCannotOpenIsWrittenToTheConsole) {
  for (const kovo::test::HelpFailure& c : kovo::test::kHelpFailures) {
    SCOPED_TRACE(c.what);
    kovo::test::HelpDocuments documents;
    MonitorApp app(&documents.opener);
    app.show();
    const std::string line = kovo::test::press_failing_f1(app.main_window(), documents, "kovomonitor", c);
    ASSERT_FALSE(line.empty());
    ASSERT_EQ(documents.dialogs.boxes.size(), 1u);
    EXPECT_EQ(documents.dialogs.boxes[0].caption, "Error");
    EXPECT_EQ(documents.dialogs.boxes[0].text, line);
    EXPECT_TRUE(app.main_window().console()->toPlainText().split('\n').contains(QString::fromStdString(line)))
        << app.main_window().console()->toPlainText().toStdString();
  }
}

TEST_F(WindowsTest, ConsoleEchoesDatagramsWhenSwitchedOn) {
  click_box(monitor.main_window().console_switch());
  server->send("hello");
  const std::string line = "Received \"hello\" from 127.0.0.1 on port " + std::to_string(server->port());
  EXPECT_TRUE(server->wait_until([&] {
    return monitor.main_window().console()->toPlainText().contains(QString::fromStdString(line));
  }));
}

TEST_F(WindowsTest, IoMapShowsCellColoursAndTurnsGreenOnlyWhenTheServerConfirms) {
  linked("12:4:72:45:11:4:0:0:0:4:0:0:1:", CardWindow::IoMap);
  IoMapWindow& w = monitor.io_map_window();
  EXPECT_TRUE(w.isVisible());
  EXPECT_FALSE(monitor.main_window().isEnabled());
  EXPECT_EQ(w.heading()->text(), "Branchbox Dev=12");
  EXPECT_EQ(w.digits_count()->text(), "4");
  EXPECT_EQ(w.digits_range()->text(), "(0-3)");

  EXPECT_EQ(cell_colour(true, 0), QColor(0x80, 0x00, 0x00));
  EXPECT_EQ(cell_colour(true, 11), QColor(0xFF, 0xFF, 0xFF));
  EXPECT_EQ(cell_colour(true, 100), QColor(0x80, 0x80, 0x80));
  EXPECT_EQ(cell_colour(false, 71), QColor(0xFF, 0xFF, 0xFF));
  EXPECT_EQ(cell_colour(false, 72), QColor(0x80, 0x80, 0x80));

  QTest::mouseClick(w.grid(), Qt::LeftButton, {}, cell(true, 11));
  ASSERT_TRUE(server->wait_for("SD:12:11,1;"));
  EXPECT_EQ(cell_colour(true, 11), QColor(0xFF, 0xFF, 0xFF));
  server->send("SD:12:11,1;");
  server->send("ED:12:5,1;");
  server->send("EA:12:2,200;");
  ASSERT_TRUE(server->wait_until([&] { return w.analog(1)->text() == "200"; }));
  EXPECT_EQ(cell_colour(true, 11), QColor(0x00, 0xFF, 0x00));
  EXPECT_EQ(cell_colour(false, 5), QColor(0x00, 0xFF, 0x00));
  QTest::mouseClick(w.grid(), Qt::LeftButton, {}, cell(true, 11));
  EXPECT_TRUE(server->wait_for("SD:12:11,0;"));

  // "Not Show" keeps the analog fields.
  click_box(w.not_show());
  server->send("EA:12:2,9;");
  server->settle();
  EXPECT_EQ(w.analog(1)->text(), "200");

  // The PING of the linked server is answered while the window is open.
  server->send("PING12");
  EXPECT_TRUE(server->wait_for("PONG12:"));
}

TEST_F(WindowsTest, IoMapButtonsSendAllOnDigitsAndStopDeviceOnExit) {
  linked("12:4:72:45:11:4:0:0:0:4:0:0:1:", CardWindow::IoMap);
  IoMapWindow& w = monitor.io_map_window();
  QTest::mouseClick(w.all_on(), Qt::LeftButton);
  std::string all_on = "SD:12:";
  for (int n = 11; n <= 55; ++n) all_on += std::to_string(n) + ",1;";
  EXPECT_TRUE(server->wait_for(all_on));
  EXPECT_TRUE(server->wait_for("DDP:12:0,8;1,8;2,8;3,8;"));

  w.digit_position()->clear();
  QTest::keyClicks(w.digit_position(), "3");
  w.digit_value()->clear();
  QTest::keyClicks(w.digit_value(), "15");
  QTest::mouseClick(w.digit_send(), Qt::LeftButton);
  EXPECT_TRUE(server->wait_for("DDP:12:3,15;"));
  w.digit_position()->clear();
  QTest::keyClicks(w.digit_position(), "4");
  QTest::mouseClick(w.digit_send(), Qt::LeftButton);
  EXPECT_EQ(w.digit_position()->text(), "0");

  w.number_position()->clear();
  QTest::keyClicks(w.number_position(), "1");
  w.number_value()->clear();
  QTest::keyClicks(w.number_value(), "123");
  QTest::mouseClick(w.number_send(), Qt::LeftButton);
  EXPECT_TRUE(server->wait_for("DDN:12:1,123;"));

  QTest::mouseClick(w.exit(), Qt::LeftButton);
  EXPECT_TRUE(server->wait_for("STOPDEVICE 12:"));
  EXPECT_FALSE(w.isVisible());
  EXPECT_TRUE(monitor.main_window().isEnabled());
  EXPECT_EQ(monitor.core().card_window(), CardWindow::None);
}

TEST_F(WindowsTest, InformationWindowShowsTheRepliesAndSendsItsCommands) {
  QTreeWidgetItem* node = listed({});
  double_click(node);
  ASSERT_TRUE(server->wait_for("INFO"));
  InfoWindow& w = monitor.info_window();
  EXPECT_TRUE(w.isVisible());
  EXPECT_EQ(w.windowTitle(), "KOVO information");
  EXPECT_EQ(w.heading()->text(), QString("127.0.0.1:%1").arg(server->port()));
  server->send("INFO1:Ver 9.0 B4");
  server->send("INFO6:2");
  server->send("INFOC:Connected");
  ASSERT_TRUE(server->wait_until([&] { return w.field(11)->text() == "Connected"; }));
  EXPECT_EQ(w.field(0)->text(), "Ver 9.0 B4");
  EXPECT_EQ(w.field(5)->text(), "2");

  server->received().clear();
  for (const auto& [button, command] :
       {std::pair{"Reload KOVO", "RELOAD"}, {"Stop KOVO", "QUIT"}, {"Refresh INFO", "INFO"},
        {"EMPTY Script", "EMPTY"}}) {
    QTest::mouseClick(w.button(button), Qt::LeftButton);
    EXPECT_TRUE(server->wait_for(command)) << button;
  }
  QTest::mouseClick(w.button("Exit"), Qt::LeftButton);
  EXPECT_FALSE(w.isVisible());
}

TEST_F(WindowsTest, StepperPanelSendsTargetsAndConfiguration) {
  linked("9:90:0:0:0:3:0:0:3:0:0:0:1:", CardWindow::SpecialPanel);
  SpecialPanelWindow& w = monitor.special_panel_window();
  EXPECT_TRUE(w.isVisible());
  EXPECT_EQ(w.heading()->text(), "Gaugedrive Dev=9");
  EXPECT_EQ(w.group_caption(SpecialPanelWindow::kStepper)->palette().color(QPalette::WindowText),
            QColor(0, 0, 0xFF));
  EXPECT_FALSE(w.relay(0)->isEnabled());
  EXPECT_TRUE(w.analog(2)->isEnabled());
  EXPECT_FALSE(w.analog(3)->isEnabled());

  w.motor(1).target->clear();
  QTest::keyClicks(w.motor(1).target, "-100");
  QTest::mouseClick(w.motor(1).send, Qt::LeftButton);
  EXPECT_TRUE(server->wait_for("SST:9:2,-100;"));

  w.half_full()->clear();
  QTest::keyClicks(w.half_full(), "F");
  w.speed()->clear();
  QTest::keyClicks(w.speed(), "10");
  w.max_step()->clear();
  QTest::keyClicks(w.max_step(), "5");
  w.steps_per_turn()->clear();
  QTest::keyClicks(w.steps_per_turn(), "400");
  QTest::mouseClick(w.motor(2).initialize, Qt::LeftButton);
  EXPECT_TRUE(server->wait_for("CST:9:3,0,10,5,400;"));
  w.max_step()->clear();
  QTest::keyClicks(w.max_step(), "300");
  QTest::mouseClick(w.motor(2).initialize, Qt::LeftButton);
  EXPECT_EQ(w.max_step()->text(), "4");

  server->send("EA:9:1,321;");
  EXPECT_TRUE(server->wait_until([&] { return w.analog(0)->text() == "321"; }));
  QTest::mouseClick(w.exit(), Qt::LeftButton);
  EXPECT_TRUE(server->wait_for("STOPDEVICE 9:"));
  EXPECT_TRUE(monitor.main_window().isEnabled());
}

TEST_F(WindowsTest, RelayLampTurnsRedOnlyWhenTheServerConfirms) {
  linked("30:93:0:0:0:5:0:0:0:0:0:7:1:", CardWindow::SpecialPanel);
  SpecialPanelWindow& w = monitor.special_panel_window();
  const QPoint centre(9, 9);
  EXPECT_EQ(Pixel(w.lamp(2), centre), QColor(0xFF, 0xFF, 0xFF));
  QTest::mouseClick(w.relay(2), Qt::LeftButton);
  ASSERT_TRUE(server->wait_for("SR:30:3,1;"));
  EXPECT_EQ(Pixel(w.lamp(2), centre), QColor(0xFF, 0xFF, 0xFF));
  server->send("SR:30:3,1;");
  ASSERT_TRUE(server->wait_until([&] { return w.lamp(2)->colour() == QColor(0xFF, 0, 0); }));
  EXPECT_EQ(Pixel(w.lamp(2), centre), QColor(0xFF, 0x00, 0x00));
  QTest::mouseClick(w.relay(2), Qt::LeftButton);
  EXPECT_TRUE(server->wait_for("SR:30:3,0;"));
}

TEST_F(WindowsTest, ServoPanelZeroesItsBarsAndSwitchesBanks) {
  linked("20:92:0:0:0:4:8:0:0:0:0:0:1:", CardWindow::SpecialPanel);
  SpecialPanelWindow& w = monitor.special_panel_window();
  for (int s = 1; s <= 6; ++s)
    EXPECT_TRUE(server->wait_for("SSR:20:" + std::to_string(s) + ",0;")) << s;
  EXPECT_FALSE(w.servo(6).bar->isEnabled());
  EXPECT_FALSE(w.analog(4)->isEnabled());

  QTest::mouseClick(w.bank_button(1), Qt::LeftButton);
  EXPECT_EQ(w.servo(1).caption->text(), "S-10");
  w.servo(1).bar->setValue(700);
  EXPECT_TRUE(server->wait_for("SSR:20:10,700;"));
  EXPECT_EQ(w.servo(1).field->text(), "700");
  QTest::mouseClick(w.bank_button(0), Qt::LeftButton);
  EXPECT_EQ(w.servo(1).bar->value(), 0);
  EXPECT_TRUE(server->wait_for("SSR:20:2,0;"));
  w.servo(1).bar->setValue(50);
  EXPECT_TRUE(server->wait_for("SSR:20:2,50;"));
  QTest::mouseClick(w.servo(1).button, Qt::LeftButton);
  EXPECT_TRUE(server->wait_until([&] {
    return std::count(server->received().begin(), server->received().end(), "SSR:20:2,0;") == 3;  // shown, bank back, zero button
  }));
  EXPECT_EQ(w.servo(1).bar->value(), 0);
}

TEST_F(WindowsTest, KeysAndMotorPanels) {
  linked("40:91:0:0:0:0:0:0:0:0:16:0:1:", CardWindow::SpecialPanel);
  SpecialPanelWindow& w = monitor.special_panel_window();
  server->send("SK:40:12;40;");
  ASSERT_TRUE(server->wait_until([&] { return w.keys()->count() == 2; }));
  EXPECT_EQ(w.keys()->item(0)->text(), " Key [12]");
  EXPECT_EQ(w.keys()->item(1)->text(), " Key [40]");
  std::string many = "SK:40:";
  for (size_t i = 0; i < SpecialPanel::kMaxKeys; ++i) many += std::to_string(i) + ";";
  server->send(many);  // the list keeps the newest keys only
  ASSERT_TRUE(server->wait_until([&] {
    return w.keys()->item(w.keys()->count() - 1)->text() ==
           " Key [" + QString::number(SpecialPanel::kMaxKeys - 1) + "]";
  }));
  EXPECT_EQ(size_t(w.keys()->count()), SpecialPanel::kMaxKeys);
  EXPECT_EQ(w.keys()->item(0)->text(), " Key [0]");
  QTest::mouseClick(w.exit(), Qt::LeftButton);
  ASSERT_TRUE(server->wait_for("STOPDEVICE 40:"));

  server->received().clear();
  double_click(tree()->topLevelItem(0)->child(0));
  ASSERT_TRUE(server->wait_for("LINKDEVICE 40"));
  server->send("DEVICE_INFO:40:94:0:0:0:5:0:6:0:0:0:0:1:");
  ASSERT_TRUE(server->wait_until([&] { return w.isVisible() && w.dc(3).bar->isEnabled(); }));
  EXPECT_EQ(w.keys()->count(), 0);
  QTest::mouseClick(w.dc(3).button, Qt::LeftButton);  // already centred: nothing
  w.dc(3).bar->setValue(200);
  EXPECT_TRUE(server->wait_for("SDC:40:4,200;"));
  EXPECT_EQ(w.dc(3).field->text(), "200");
  QTest::mouseClick(w.dc(3).button, Qt::LeftButton);
  EXPECT_TRUE(server->wait_for("SDC:40:4,129;"));
  EXPECT_EQ(std::count(server->received().begin(), server->received().end(), "SDC:40:4,129;"), 1);
}

// Floods played over loopback against the whole monitor. The real server is listed first;
// after each batch it sends an information line, so that the test knows the monitor has
// read every datagram sent before it (a batch fits the socket's buffer).
TEST_F(WindowsTest, FloodsAreCappedLoggedWithTheirCountAndTheRealServerIsStillServed) {
  struct Case {
    const char* what;
    int senders, lines;  // 2,000 to 3,000 datagrams in all
    std::string line;
    int listed;          // top-level nodes after the flood
    int flooder_cards;   // card nodes of the first flooder
    const char* log;     // the refusal logged with its count
  };
  const std::string card = "DEVICES:IDX = 0 - " + std::string(170, 'c') + " - Device = 1";
  const Case cases[] = {
      {"card lines of one server", 1, 3000, card, 2, 512,
       R"(Card line from 127\.0\.0\.1:\d+ refused: the server has 512 cards listed)"},
      // They never answer: none is listed, and they are asked within one host's share.
      {"presence lines of many senders", 100, 20, kPresence, 1, 0,
       R"(No PING to 127\.0\.0\.1:\d+: the questions to senders not listed are spent \(16 a second, 4 to one host\))"},
      // Refused unread, they answer nothing: their sender is not listed either.
      {"long card lines", 1, 2000, "DEVICES:" + std::string(1000, 'c'), 1, 0,
       R"(Line of 1008 bytes from 127\.0\.0\.1:\d+ refused \(at most 512 bytes\))"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MonitorApp app;
    std::string error;
    ASSERT_TRUE(app.start(0, &error)) << error;
    Peer real(app.port());
    QTreeWidget* tree = app.main_window().tree();
    real.send(kPresence);
    ASSERT_TRUE(real.wait_for("LISTDEVICES"));  // once it echoed its token
    real.send("CDEVICES:Ver 9.0 B4");           // its card list as a server answers it
    real.send("DEVICES:IDX = 0 - Branchbox - Device = 12");
    ASSERT_TRUE(real.wait_until([&] { return tree->topLevelItemCount() == 1 && tree->topLevelItem(0)->childCount() == 1; }));

    std::vector<std::unique_ptr<Peer>> flooders;
    for (int i = 0; i < c.senders; ++i) {
      // A flooder listed is a server: it echoes its token.
      flooders.push_back(std::make_unique<Peer>(app.port(), c.listed > 1));
      flooders.back()->send(kPresence);
      if (c.listed > 1) {
        ASSERT_TRUE(flooders.back()->wait_for("LISTDEVICES"));
      }
    }
    int batch = 0, in_batch = 0;
    auto batch_read = [&] {
      real.send("INFO1:" + std::to_string(++batch));
      in_batch = 0;
      return real.wait_until([&] { return app.core().info_field(0) == std::to_string(batch); });
    };
    ASSERT_TRUE(batch_read());
    for (int n = 0; n < c.lines; ++n)
      for (auto& f : flooders) {
        f->send(c.line);
        if (++in_batch == 50) ASSERT_TRUE(batch_read());
      }
    ASSERT_TRUE(batch_read());

    EXPECT_EQ(tree->topLevelItemCount(), c.listed);
    EXPECT_EQ(app.core().servers().size(), size_t(c.listed));
    if (c.listed > 1) {
      EXPECT_EQ(app.core().servers()[1]->cards.size(), size_t(c.flooder_cards));
    }
    const QRegularExpression logged(QString::fromLatin1(c.log) + R"( \[\d+ similar lines not shown\])");
    ASSERT_TRUE(real.wait_until([&] { return app.main_window().console()->toPlainText().contains(logged); }, 10000))
        << app.main_window().console()->toPlainText().toStdString();

    // The real server is still served: a new card line is listed, a new instance answered.
    real.send("DEVICES:IDX = 1 - Pushpad - Device = 40");
    EXPECT_TRUE(real.wait_until([&] { return app.core().servers()[0]->cards.size() == 2; }));
    real.send("KOVO - MAIN - Ver 9.0 B4 #8");  // echoed, and no line of #7 follows
    EXPECT_TRUE(real.wait_until([&] {
      return std::count(real.received().begin(), real.received().end(), "LISTDEVICES") == 2;
    }, 10000));
  }
}

}  // namespace
}  // namespace kovo::monitor
