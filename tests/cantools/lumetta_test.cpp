// CANLumetta: the node table as plain C++, the dimmer tool and its window with a gateway
// played over loopback.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QSlider>
#include <QTest>
#include <QUdpSocket>
#include <gmock/gmock.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <regex>
#include <thread>

#include "can_frame.h"
#include "can_tool_test_support.h"
#include "can_node_table.h"
#include "dimmer_tool.h"
#include "help_failures.h"
#include "help_key.h"
#include "kovo_process.h"  // free_port
#include "lumetta_window.h"
#include "named_pipe.h"
#include "status_lamp.h"
#include "temp_folder.h"
#include "theme.h"
#include "theme_colors.h"
#include "themed_panel.h"

namespace kovo {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new ThemeEnv);

// The node table's sends, kept.
struct KeptFrames : CanFramePort {
  bool on = true;
  std::vector<std::vector<uint8_t>> sent;
  bool active() const override { return on; }
  void send_to(const std::string&, uint16_t, std::span<const uint8_t> b) override {
    sent.emplace_back(b.begin(), b.end());
  }
};

class NodeTableTest : public ::testing::Test {
 protected:
  KeptFrames port;
  std::vector<std::string> events;
  const std::string gw = "10.0.0.7";
  CanNodeTable table{port};  // told of its nodes' loss when it goes

  void SetUp() override {
    table.host = gw;
    table.port = 8300;
    table.net = 10;
    table.gateway_address = gw;
    table.on_new = [this](CanNode& n) { events.push_back("new " + std::to_string(n.device)); };
    table.on_lost = [this](CanNode& n) { events.push_back("lost " + std::to_string(n.device)); };
    table.on_data = [this](CanNode& n, const CanData& d) {
      events.push_back("data " + std::to_string(n.device) + " " + std::to_string(d[0]));
    };
  }
  void receive(const std::vector<uint8_t>& d, const std::string& from = "10.0.0.7") {
    table.Receive(d, from);
  }
};

TEST_F(NodeTableTest, NodesEnterByAnnouncementOrPingOnly) {
  std::vector<uint8_t> short_frame = frame(1, 1, 22, {0, 10});
  short_frame.pop_back();
  receive(short_frame);                       // 35 bytes
  receive(frame(1, 2, 22, {0, 11}));          // another net
  receive(frame(1, 3, 22, {0, 10}), "10.0.0.8");  // not the gateway
  receive(frame(1, 4, 22, {2, 10}));          // neither announcement nor ping
  receive(frame(0, 5, 22, {9}));              // data of an unknown node
  EXPECT_EQ(table.count(), 0u);
  EXPECT_TRUE(events.empty());

  receive(frame(1, 6, 22, {0, 10}));
  receive(frame(1, 7, 21, {1, 10}));
  receive(frame(1, 6, 22, {1, 10}));  // known: only refreshed
  receive(frame(1, 6, 22, {2, 10}));
  receive(frame(0, 6, 22, {42}));
  receive(frame(3, 7, 21, {43}));
  EXPECT_THAT(events, ElementsAre("new 6", "new 7", "data 6 42", "data 7 43"));
  ASSERT_EQ(table.count(), 2u);
  EXPECT_EQ(table.node(1).type, 21);
  EXPECT_EQ(table.node(1).net, 10);
}

TEST_F(NodeTableTest, SilentNodesAreLostAfterTheTimeOut) {
  for (int i = 0; i < 10; ++i) table.Tick();
  receive(frame(1, 1, 22, {0, 10}));  // heard at clock 10
  for (int i = 0; i < 5; ++i) table.Tick();
  EXPECT_EQ(table.clock(), 15);
  EXPECT_EQ(table.count(), 1u);
  table.Tick();
  EXPECT_EQ(table.count(), 0u);
  EXPECT_THAT(events, ElementsAre("new 1", "lost 1"));

  table.timeout = 0;
  receive(frame(1, 2, 22, {0, 10}));
  for (int i = 0; i < 50; ++i) table.Tick();
  EXPECT_EQ(table.count(), 1u);
}

TEST_F(NodeTableTest, SendingCountsAsHearingAndClearGoesLastFirst) {
  receive(frame(1, 1, 22, {0, 10}));
  receive(frame(1, 2, 22, {0, 10}));
  for (int i = 0; i < 4; ++i) table.Tick();
  table.Send(&table.node(0), {0x61}, 8);
  EXPECT_EQ(table.node(0).last_heard, 4);
  ASSERT_EQ(port.sent.size(), 1u);
  EXPECT_EQ(port.sent[0], frame(2, 1, 22, {0x61}));
  table.Send(nullptr, {1}, 8);
  port.on = false;
  table.Broadcast();
  port.on = true;
  table.host.clear();
  table.Broadcast();
  EXPECT_EQ(port.sent.size(), 1u) << "inactive or unconfigured: nothing sent";

  events.clear();
  table.Clear();
  EXPECT_THAT(events, ElementsAre("lost 2", "lost 1"));
}

TEST_F(NodeTableTest, AFullTableRefusesNewNodesUntilOneIsLost) {
  table.on_refused = [this](uint16_t device, uint8_t type) {
    events.push_back("refused " + std::to_string(device) + " " + std::to_string(type));
  };
  for (uint16_t n = 0; n < CanNodeTable::kMaxNodes; ++n) receive(frame(1, n, 22, {0, 10}));
  table.Tick();
  events.clear();
  receive(frame(1, 1000, 21, {0, 10}));
  receive(frame(1, 1001, 22, {1, 10}));
  receive(frame(1, 5, 22, {1, 10}));   // known nodes are still heard
  receive(frame(0, 1000, 21, {42}));   // and data of refused ones ignored
  EXPECT_THAT(events, ElementsAre("refused 1000 21", "refused 1001 22"));
  EXPECT_EQ(table.count(), CanNodeTable::kMaxNodes);
  EXPECT_EQ(table.Find(5, 22)->last_heard, 1);

  table.timeout = 1;
  table.Tick();  // every node but 5, heard a tick later, is lost
  ASSERT_EQ(table.count(), 1u);
  receive(frame(1, 1001, 22, {0, 10}));
  EXPECT_EQ(table.count(), 2u);
}

TEST(CanConfigTest, SettingsFileAndArguments) {
  test::TempFolder dir;
  const std::string folder = dir.path().string() + "/";
  EXPECT_EQ(LoadCanConfig(folder, {}).timeout, 5);
  dir.write("kovo.ini",
            "CANBUS_HOST = 10.0.0.9\r\n canbus_net = 12 \r\nCANBUS_PORT=8300\nCANBUS_RPORT=50000\n"
            "CANBUS_TIMEOUT=0\nno equals here\nCANBUS_PORT=8301\n");
  CanConfig c = LoadCanConfig(folder, {"a", "b", "c"});
  EXPECT_EQ(c.host, "10.0.0.9");
  EXPECT_EQ(c.net, "12");
  EXPECT_EQ(c.port, "8301");
  EXPECT_EQ(c.server_port, "50000");
  EXPECT_EQ(c.timeout, 5);
  dir.write("kovo.ini", "CANBUS_TIMEOUT=9\n");
  c = LoadCanConfig(folder, {"h", "8300", "50001", "10"});
  EXPECT_EQ(c.host, "h");
  EXPECT_EQ(c.port, "8300");
  EXPECT_EQ(c.server_port, "50001");
  EXPECT_EQ(c.net, "10");
  EXPECT_EQ(c.timeout, 9);

  // A settings file that never ends counts as no lines, at once.
  const test::NamedPipe pipe(dir.file("pipe"), std::chrono::seconds(600));
  std::filesystem::create_symlink("/dev/zero", dir.file("zero"));
  for (const char* target : {"pipe", "zero"}) {
    std::filesystem::remove(dir.file("kovo.ini"));
    std::filesystem::create_symlink(dir.file(target), dir.file("kovo.ini"));
    c = LoadCanConfig(folder, {});
    EXPECT_EQ(c.host, "") << target;
    EXPECT_EQ(c.timeout, 5) << target;
  }
}

// ---- the dimmer tool over loopback ----

class DimmerTest : public ::testing::Test {
 protected:
  uint16_t gateway_port = test::free_port(false);
  uint16_t port = test::free_port(false);
  QUdpSocket gateway;
  DimmerTool tool;

  void SetUp() override {
    ASSERT_TRUE(gateway.bind(QHostAddress::LocalHost, gateway_port));
    tool.host = "127.0.0.1";
    tool.port = std::to_string(gateway_port);
    tool.server_port = std::to_string(port);
    tool.net = "10";
  }
  void send(const std::vector<uint8_t>& d) {
    gateway.writeDatagram(reinterpret_cast<const char*>(d.data()), qint64(d.size()),
                          QHostAddress::LocalHost, port);
  }
  std::vector<uint8_t> next() {
    std::vector<uint8_t> out;
    if (!gateway.hasPendingDatagrams() && !gateway.waitForReadyRead(2000)) return out;
    out.resize(size_t(gateway.pendingDatagramSize()));
    gateway.readDatagram(reinterpret_cast<char*>(out.data()), qint64(out.size()));
    return out;
  }
  std::vector<uint8_t> to_module(uint16_t node, CanData d) { return frame(2, node, 22, d); }
  static std::vector<uint8_t> start_frame() {
    const TCanFrame f = build_start_frame(10);
    return {f.begin(), f.end()};
  }
  // Connected, with module 7 (and 8) found and module 7 selected.
  void connect_with_modules() {
    ASSERT_TRUE(tool.Connect());
    ASSERT_EQ(next(), start_frame());
    send(frame(1, 7, 22, {0, 10}));
    send(frame(1, 9, 21, {0, 10}));  // not a dimmer
    send(frame(1, 8, 22, {1, 10}));
    ASSERT_TRUE(run_until([&] { return tool.modules().size() == 2 && tool.table().count() == 3; }));
    ASSERT_EQ(next(), to_module(7, {0x61}));  // the first module is asked for its values
    send(frame(0, 7, 22, {100, 150, 200, 50, 60, 70, 0, 0x63}));
    ASSERT_TRUE(run_until([&] { return tool.status() == "Values read from module 5007"; }));
  }
};

TEST_F(DimmerTest, FindsModulesAndReadsTheirValues) {
  connect_with_modules();
  EXPECT_EQ(tool.lamp(), LampOn);
  EXPECT_EQ(tool.selected(), tool.modules()[0]);
  const Dimmer* d = tool.selected_dimmer();
  ASSERT_NE(d, nullptr);
  EXPECT_THAT(d->lim, ElementsAre(100, 150, 200));
  EXPECT_THAT(d->pot, ElementsAre(50, 60, 70));
  EXPECT_THAT(tool.bars(), ElementsAre(100, 150, 200));

  // Answers of another module or of another kind change nothing.
  send(frame(0, 8, 22, {1, 1, 1, 1, 1, 1, 0, 0x63}));
  send(frame(0, 7, 22, {1, 1, 1, 1, 1, 1, 0, 0x62}));
  send(frame(1, 7, 22, {1, 10}));
  QTest::qWait(100);
  EXPECT_THAT(tool.selected_dimmer()->lim, ElementsAre(100, 150, 200));

  tool.SelectLine(1);
  EXPECT_EQ(next(), to_module(8, {0x61}));
  tool.SelectLine(1);  // already selected: nothing
  tool.ReadFromModule();
  EXPECT_EQ(tool.status(), "Reading...");
  EXPECT_EQ(next(), to_module(8, {0x61}));
}

TEST_F(DimmerTest, TrackBarsSendLiveValuesWithThePowerKeptUnderTheLimit) {
  connect_with_modules();
  tool.TrackChange(2, 200);  // power B above its limit 150
  EXPECT_EQ(tool.selected_dimmer()->pot[1], 150);
  EXPECT_EQ(next(), to_module(7, {0x60, 100, 150, 200, 50, 150, 70, 0}));
  tool.TrackChange(11, 30);  // limit A below power 50
  EXPECT_EQ(next(), to_module(7, {0x60, 30, 150, 200, 30, 150, 70, 0}));

  tool.SaveLimits();
  EXPECT_EQ(tool.status(), "Limits saved in module 5007");
  EXPECT_EQ(next(), to_module(7, {0x63, 30, 150, 200, 30, 150, 70, 0}));
  EXPECT_EQ(next(), to_module(7, {0x61}));
}

TEST_F(DimmerTest, RefusedFieldsAndAPortInUse) {
  const struct {
    const char *server, *controller, *net, *host, *error;
  } refused[] = {
      {"0", "8300", "10", "h", "Server port \"0\" is not valid"},
      {"50000", "x", "10", "h", "Controller port \"x\" is not valid"},
      {"50000", "8300", "256", "h", "Net \"256\" is not valid (0..255)"},
      {"50000", "8300", "10", "  ", "Controller IP is empty"},
      // Names without an IPv4 address; a blank inside fails the lookup without a query.
      {"50000", "8300", "10", " no such host ", "Controller address \"no such host\" not found"},
      {"50000", "8300", "10", "::1", "Controller address \"::1\" not found"},
  };
  for (const auto& r : refused) {
    tool.server_port = r.server;
    tool.port = r.controller;
    tool.net = r.net;
    tool.host = r.host;
    EXPECT_FALSE(tool.Connect());
    EXPECT_EQ(tool.status(), r.error);
    EXPECT_TRUE(tool.status_error());
    EXPECT_EQ(tool.lamp(), LampFail);
    EXPECT_FALSE(tool.connected());
  }
  QUdpSocket holder;
  ASSERT_TRUE(holder.bind(QHostAddress::AnyIPv4, port, QAbstractSocket::DontShareAddress));
  tool.host = "127.0.0.1";
  tool.port = std::to_string(gateway_port);
  tool.server_port = std::to_string(port);
  tool.net = "10";
  EXPECT_FALSE(tool.Connect());
  EXPECT_EQ(tool.status(), "UDP port " + std::to_string(port) +
                               " is in use (KOVO with CANBus active? another CANBus tool?)");
  EXPECT_FALSE(tool.connected());
  tool.SaveLimits();  // no module: nothing
  EXPECT_FALSE(gateway.waitForReadyRead(100));
}

TEST_F(DimmerTest, ALostModuleAndDisconnecting) {
  connect_with_modules();
  tool.table().timeout = 1;
  tool.Tick();
  tool.Tick();
  EXPECT_EQ(tool.selected(), nullptr);
  EXPECT_TRUE(tool.modules().empty());
  EXPECT_EQ(tool.status(), "Module 5007 lost");
  EXPECT_TRUE(tool.status_error());
  tool.ConnectButton();
  EXPECT_EQ(tool.status(), "Disconnected");
  EXPECT_EQ(tool.lamp(), LampOff);
  EXPECT_FALSE(tool.connected());
}

// ---- the window ----

TEST(LumettaWindowTest, WithoutSettingsItAsksForThem) {
  DimmerTool tool;
  test::HelpDocuments documents;
  LumettaWindow window(tool, documents.opener);
  window.show();
  EXPECT_EQ(window.status_label()->text(),
            "Write the CANBus controller data and press Connect (no kovo.ini found)");
  EXPECT_EQ(window.windowTitle(), "CANBus Lumetta");
  EXPECT_EQ(window.findChild<QLabel*>(QStringLiteral("version"))->text(), "ver 1.1 B1");
}

TEST(LumettaWindowTest, F1OpensItsHelpPageInTheChosenLanguage) {
  DimmerTool tool;
  test::HelpDocuments documents;
  LumettaWindow window(tool, documents.opener);
  window.show();
  const std::string help = documents.program_folder + "help/";
  EXPECT_THAT(test::help_pages_on_f1(window, documents.program_folder, documents.desktop),
              ElementsAre(help + "en/CANLumetta.html", help + "es/CANLumetta.html"));
}

// The tool logs on standard error: a help page that cannot open is written there as well
// as in its box, which is gone once closed.
TEST(LumettaWindowTest, HelpThatCannotOpenIsWrittenToStandardError) {
  for (const test::HelpFailure& c : test::kHelpFailures) {
    SCOPED_TRACE(c.what);
    DimmerTool tool;
    test::HelpDocuments documents;
    LumettaWindow window(tool, documents.opener);
    window.show();
    ::testing::internal::CaptureStderr();
    const std::string line = test::press_failing_f1(window, documents, "CANLumetta", c);
    const std::string written = ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(line.empty());
    ASSERT_EQ(documents.dialogs.boxes.size(), 1u);
    EXPECT_EQ(documents.dialogs.boxes[0].caption, "Error");
    EXPECT_EQ(documents.dialogs.boxes[0].text, line);
    EXPECT_THAT(written, HasSubstr(line + "\n"));
  }
}

class LumettaWindowLoopTest : public DimmerTest {
 protected:
  test::HelpDocuments documents;
};

TEST_F(LumettaWindowLoopTest, ShowsModulesAndMovesBarsBackToTheLimit) {
  LumettaWindow window(tool, documents.opener);
  window.show();  // connects on first showing
  EXPECT_TRUE(tool.connected());
  auto* connect_button = window.findChild<ThemedPanel*>(QStringLiteral("Connect"));
  EXPECT_EQ(connect_button->caption(), "Disconnect");
  EXPECT_EQ(next(), start_frame());
  send(frame(1, 7, 22, {0, 10}));
  auto* list = window.findChild<QListWidget*>(QStringLiteral("ListDevices"));
  ASSERT_TRUE(run_until([&] { return list->count() == 1; }));
  EXPECT_EQ(list->item(0)->text(), "5007");
  EXPECT_EQ(next(), to_module(7, {0x61}));
  send(frame(0, 7, 22, {100, 150, 200, 50, 60, 70, 0, 0x63}));
  ASSERT_TRUE(run_until([&] { return window.status_label()->text() == "Values read from module 5007"; }));
  auto* pot2 = window.findChild<QSlider*>(QStringLiteral("TrackPot2"));
  EXPECT_EQ(pot2->value(), 60);
  EXPECT_EQ(window.findChild<QLineEdit*>(QStringLiteral("EditLim3"))->text(), "200");
  EXPECT_EQ(window.findChild<QProgressBar*>(QStringLiteral("BarMod2"))->value(), 150);

  pot2->setValue(200);
  EXPECT_EQ(pot2->value(), 150);
  EXPECT_EQ(next(), to_module(7, {0x60, 100, 150, 200, 50, 150, 70, 0}));
  EXPECT_FALSE(gateway.waitForReadyRead(100)) << "moving the bar back sends nothing";

  if (const char* out = std::getenv("KOVO_SCREENSHOTS"))
    EXPECT_TRUE(window.grab().save(QString::fromLocal8Bit(out) + QStringLiteral("/CANLumetta.png")));
  QTest::mouseClick(connect_button, Qt::LeftButton);
  EXPECT_EQ(connect_button->caption(), "Connect");
  EXPECT_EQ(list->count(), 0);
  EXPECT_FALSE(pot2->isEnabled());
}

// Announcements of 2,000 dimmers from the gateway's address, in batches larger than one
// read pass; after each batch the selected module answers, so the test knows the batch
// was read. The table stops at its cap, the refusals reach the status line at most once
// a second with their count, and the real module is still read.
TEST_F(LumettaWindowLoopTest, AnnouncementFloodIsCappedLoggedAndTheModuleStillAnswers) {
  LumettaWindow window(tool, documents.opener);
  std::vector<std::string> statuses;
  tool.changed = [&] {
    statuses.push_back(tool.status());
    window.Refresh();
  };
  connect_with_modules();
  auto* list = window.findChild<QListWidget*>(QStringLiteral("ListDevices"));
  uint16_t node = 1000;
  for (uint8_t batch = 1; batch <= 20; ++batch) {
    for (int i = 0; i < 100; ++i) send(frame(1, node++, 22, {0, 10}));
    send(frame(0, 7, 22, {batch, 0, 0, 0, 0, 0, 0, 0x63}));
    ASSERT_TRUE(run_until([&] { return tool.selected_dimmer()->lim[0] == batch; }));
  }
  EXPECT_EQ(tool.table().count(), CanNodeTable::kMaxNodes);
  EXPECT_EQ(tool.modules().size(), CanNodeTable::kMaxNodes - 1);  // node 9 is no dimmer
  EXPECT_EQ(list->count(), int(CanNodeTable::kMaxNodes - 1));

  const std::regex logged(R"(Node table full \(256 nodes\): node \d+ of kind 22 refused )"
                          R"(\[\d+ similar lines not shown\])");
  ASSERT_TRUE(run_until([&] {
    return std::any_of(statuses.begin(), statuses.end(),
                       [&](const std::string& s) { return std::regex_match(s, logged); });
  }, 10000));

  send(frame(0, 7, 22, {100, 150, 200, 50, 60, 70, 0, 0x63}));
  ASSERT_TRUE(run_until([&] { return tool.status() == "Values read from module 5007"; }));
  EXPECT_THAT(tool.selected_dimmer()->lim, ElementsAre(100, 150, 200));
  tool.ReadFromModule();
  EXPECT_EQ(next(), to_module(7, {0x61}));
  tool.changed = nullptr;
}

}  // namespace
}  // namespace kovo
