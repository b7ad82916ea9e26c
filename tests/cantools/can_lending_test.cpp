// The server lends its CAN port to a CAN tool and takes it back when the tool ends.
// The tools are stand-ins: marked scripts in the program folder that bind the CAN port.
#include <QMenu>
#include <QPlainTextEdit>
#include <QUdpSocket>
#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "can_frame.h"
#include "can_tool_buttons.h"
#include "can_tools.h"
#include "window_fixture.h"

namespace kovo {
namespace {

using ::testing::Contains;

const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new test::ThemeEnvironment);

// Writes its arguments to <name>.args, binds the third one (the local CAN port) and
// leaves <name>.bound or <name>.busy, then runs until <name>.stop appears.
constexpr const char* kStandIn = R"(#!/bin/sh
# BRIGHTPANELS-KOVO9-D12-PROGRAM
exec /usr/bin/python3 - "$0" "$@" <<'PY'
import os, socket, sys, time
name = os.path.basename(sys.argv[1])
args = sys.argv[2:]
with open(name + '.args', 'w') as f: f.write(' '.join(args))
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
try:
    s.bind(('0.0.0.0', int(args[2])))
    open(name + '.bound', 'w').close()
except OSError:
    open(name + '.busy', 'w').close()
end = time.time() + 60
while not os.path.exists(name + '.stop') and time.time() < end: time.sleep(0.02)
PY
)";

class CanLendingTest : public test::WindowFixture {
 protected:
  uint16_t gateway_port = test::free_port(false);
  uint16_t can_port = test::free_port(false);
  QUdpSocket gateway;
  std::unique_ptr<CanTools> tools;
  std::unique_ptr<CanToolButtons> buttons;
  std::string ini;  // the settings start_server wrote

  void TearDown() override {
    // Stand-ins still running end by themselves once told.
    for (const char* n : {"Wirewatch", "CANLumetta", "Hubdeck"}) dir.write(std::string(n) + ".stop", "");
    buttons.reset();
    tools.reset();
    WindowFixture::TearDown();
  }

  void add_tool(const std::string& name) {
    const std::string path = dir.write(name, kStandIn);
    std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add);
  }
  bool exists(const std::string& name) { return std::filesystem::exists(dir.file(name)); }
  std::string read(const std::string& name) {
    std::ifstream in(dir.file(name));
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  void start_server() {
    ASSERT_TRUE(gateway.bind(QHostAddress::LocalHost, gateway_port));
    ini = base_ini();
    ini.replace(ini.find("CANBUS_DISABLE=YES"), 18,
                "CANBUS_HOST=127.0.0.1\nCANBUS_PORT=" + std::to_string(gateway_port) +
                    "\nCANBUS_RPORT=" + std::to_string(can_port) +
                    "\nCANBUS_NET=10\nCANBUS_TIMEOUT=600\nFSUIPCDISABLE=YES");
    start(ini);
    tools = std::make_unique<CanTools>(*cards, logic->launcher(),
                                       [this](const std::string& l) { log.line(l); });
    buttons = std::make_unique<CanToolButtons>(*logic, *tools, window.get());
    ASSERT_TRUE(running());
  }

  // The next datagram the gateway gets within `ms`; empty when none.
  std::vector<uint8_t> gateway_datagram(int ms) {
    std::vector<uint8_t> out;
    run_until([&] { return gateway.hasPendingDatagrams(); }, ms);
    if (!gateway.hasPendingDatagrams()) return out;
    out.resize(size_t(gateway.pendingDatagramSize()));
    gateway.readDatagram(reinterpret_cast<char*>(out.data()), qint64(out.size()));
    return out;
  }
  static std::vector<uint8_t> start_frame() {
    const TCanFrame f = build_start_frame(10);
    return {f.begin(), f.end()};
  }
  void announce(uint16_t node) {
    const TCanFrame f = build_can_frame(CAN_KIND_NODE, uint32_t(node) << 8 | 4, 8, {0, 10});
    gateway.writeDatagram(reinterpret_cast<const char*>(f.data()), qint64(f.size()),
                          QHostAddress::LocalHost, can_port);
  }
  bool port_free() {
    QUdpSocket probe;
    return probe.bind(QHostAddress::AnyIPv4, can_port, QAbstractSocket::DontShareAddress);
  }
  const std::string& can_status() { return cards->can_link().status(); }
  bool logged(const std::string& line, int ms = 5000) {
    return run_until([&] { return count(line) > 0; }, ms);
  }
};

TEST_F(CanLendingTest, AToolGetsThePortAndTheLinkComesBackWhenItEnds) {
  add_tool("Wirewatch");
  start_server();
  EXPECT_EQ(gateway_datagram(5000), start_frame());
  announce(7);
  ASSERT_TRUE(run_until([&] { return cards->devices().can().nodes().size() == 1; }));

  lines.clear();
  click("Wirewatch");
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "Launch Wirewatch");
  EXPECT_EQ(lines[1].rfind("Launch " + dir.file("Wirewatch") + "  (", 0), 0u) << lines[1];
  EXPECT_EQ(lines[2], "CANBus disabled while Wirewatch is open (enabled again when it is closed)");
  EXPECT_EQ(can_status(), "Disabled");
  ASSERT_TRUE(run_until([&] { return exists("Wirewatch.bound") || exists("Wirewatch.busy"); }));
  EXPECT_TRUE(exists("Wirewatch.bound")) << "the server kept the port";
  EXPECT_EQ(read("Wirewatch.args"),
            "127.0.0.1 " + std::to_string(gateway_port) + " " + std::to_string(can_port) + " 10");

  dir.write("Wirewatch.stop", "");
  const auto stopped = std::chrono::steady_clock::now();
  ASSERT_TRUE(logged("CANBus tool closed: CANBus enabled again"));
  const auto took = std::chrono::steady_clock::now() - stopped;
  EXPECT_LT(took, std::chrono::milliseconds(3000)) << "the watch polls once a second";
  EXPECT_EQ(can_status(), "Enabled");
  EXPECT_FALSE(port_free());
  EXPECT_TRUE(gateway_datagram(300).empty()) << "a node is known: no start frame";
  EXPECT_FALSE(tools->watch_active());
}

TEST_F(CanLendingTest, TwoToolsAndAReloadKeepTheLinkUntilTheLastEnds) {
  add_tool("Wirewatch");
  add_tool("CANLumetta");
  start_server();
  EXPECT_EQ(gateway_datagram(5000), start_frame());

  click("Wirewatch");
  ASSERT_TRUE(run_until([&] { return exists("Wirewatch.bound"); }));
  click("Card Tools");
  ASSERT_NE(buttons->menu(), nullptr);
  QList<QAction*> actions = buttons->menu()->actions();
  ASSERT_EQ(actions.size(), 5);
  EXPECT_TRUE(actions[2]->isSeparator());
  buttons->menu()->hide();
  actions[1]->trigger();  // CANBus Lumetta
  EXPECT_THAT(lines, Contains("Launch CANBus Lumetta"));
  EXPECT_THAT(lines, Contains("CANBus disabled while CANBus Lumetta is open (enabled again when it "
                              "is closed)"));
  ASSERT_TRUE(run_until([&] { return exists("CANLumetta.busy"); }));  // Wirewatch holds it
  EXPECT_EQ(tools->tools_running(), 2u);

  lines.clear();
  runtime->TrayReload();
  ASSERT_TRUE(logged("CANBus: waiting for the CANBus tool to be closed"));
  ASSERT_TRUE(running());
  EXPECT_EQ(can_status(), "Disabled");

  dir.write("CANLumetta.stop", "");
  ASSERT_TRUE(run_until([&] { return tools->tools_running() == 1; }));
  EXPECT_EQ(count("CANBus tool closed: CANBus enabled again"), 0u);
  EXPECT_EQ(can_status(), "Disabled");

  dir.write("Wirewatch.stop", "");
  ASSERT_TRUE(logged("CANBus tool closed: CANBus enabled again"));
  EXPECT_EQ(can_status(), "Enabled");
  EXPECT_EQ(gateway_datagram(5000), start_frame()) << "no node known: the start frame";
}

TEST_F(CanLendingTest, AMissingToolAndTheGatewayPage) {
  start_server();
  gateway_datagram(5000);
  lines.clear();
  click("Hubdeck");
  EXPECT_THAT(lines, ::testing::ElementsAre("Launch Hubdeck", "Hubdeck not found in " + folder,
                                            "CANBus tool closed: CANBus enabled again"));
  EXPECT_EQ(can_status(), "Enabled");

  lines.clear();
  click("Card Tools");
  buttons->menu()->hide();
  buttons->menu()->actions()[4]->trigger();  // USB Lumetta: not a CAN tool
  EXPECT_THAT(lines, ::testing::ElementsAre("Launch USB Lumetta",
                                            "USBLumetta not found in " + folder));
  EXPECT_EQ(can_status(), "Enabled");

  lines.clear();
  click("CANBus Cfg.");
  EXPECT_THAT(lines, ::testing::ElementsAre("Launch CANBus Configurator site"));
  ASSERT_FALSE(desktop.opened.empty());
  EXPECT_EQ(desktop.opened.back().target, "http://127.0.0.1");
  EXPECT_EQ(can_status(), "Disabled");
  EXPECT_TRUE(port_free());
  // A tool that cannot start does not take the link back now; a reload does.
  click("Wirewatch");
  EXPECT_EQ(can_status(), "Disabled");
  runtime->TrayReload();
  ASSERT_TRUE(running());
  ASSERT_TRUE(run_until([&] { return can_status() == "Enabled"; }));
}

// Without a CAN host there is no page to open: the log says why and the link stays.
TEST_F(CanLendingTest, TheGatewayPageWithoutACanHost) {
  std::string settings = base_ini();
  settings.replace(settings.find("CANBUS_DISABLE=YES"), 18,
                   "CANBUS_RPORT=" + std::to_string(can_port) + "\nFSUIPCDISABLE=YES");
  start(settings);
  tools = std::make_unique<CanTools>(*cards, logic->launcher(),
                                     [this](const std::string& l) { log.line(l); });
  buttons = std::make_unique<CanToolButtons>(*logic, *tools, window.get());
  ASSERT_TRUE(running());
  const std::string status = can_status();
  lines.clear();
  click("CANBus Cfg.");
  EXPECT_THAT(lines, ::testing::ElementsAre(
                         "CANBus Cfg.: no CAN host is set (\"CANBus Host:\" in Setup)"));
  EXPECT_TRUE(desktop.opened.empty());
  EXPECT_EQ(can_status(), status);
}

// A reload that turns a key on while a tool runs: the tool's end leaves the link closed,
// also when the start that reads the CAN keys is skipped (VARDO_DISABLE).
class CanLinkTurnedOffTest : public CanLendingTest,
                             public ::testing::WithParamInterface<const char*> {};

TEST_P(CanLinkTurnedOffTest, TheToolsEndDoesNotReopenTheLink) {
  add_tool("Wirewatch");
  start_server();
  EXPECT_EQ(gateway_datagram(5000), start_frame());
  click("Wirewatch");
  ASSERT_TRUE(run_until([&] { return exists("Wirewatch.bound"); }));

  dir.write("kovo.ini", ini + GetParam() + "=YES\n");
  runtime->TrayReload();
  ASSERT_TRUE(running());
  lines.clear();
  dir.write("Wirewatch.stop", "");
  ASSERT_TRUE(run_until([&] { return tools->tools_running() == 0; }));
  EXPECT_EQ(count("CANBus tool closed: CANBus enabled again"), 0u);
  EXPECT_EQ(can_status(), "Disabled");
  EXPECT_TRUE(port_free());
  EXPECT_TRUE(gateway_datagram(300).empty());

  // With the key off again, the next reload opens the link.
  dir.write("kovo.ini", ini + GetParam() + "=NO\n");
  runtime->TrayReload();
  ASSERT_TRUE(running());
  EXPECT_EQ(can_status(), "Enabled");
  EXPECT_EQ(gateway_datagram(5000), start_frame());
}

INSTANTIATE_TEST_SUITE_P(Keys, CanLinkTurnedOffTest,
                         ::testing::Values("VARDO_DISABLE", "CANBUS_DISABLE"));

}  // namespace
}  // namespace kovo
