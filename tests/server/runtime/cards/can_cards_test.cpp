// The card runtime's CAN link over loopback UDP, the gateway played by the test: the
// start frame, announcements, data frames into a switch, the output frame that follows,
// frames from other addresses and nets, node time-out, a port in use, and reload.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QThread>
#include <QUdpSocket>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "can_frame.h"
#include "card_runtime.h"
#include "card_script.h"
#include "kovo_process.h"
#include "script_engine.h"
#include "script_loader.h"
#include "settings.h"
#include "temp_folder.h"
#include "user_dialogs.h"

namespace kovo {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

const auto* const kQtApp = ::testing::AddGlobalTestEnvironment(new test::QtApp);

constexpr uint16_t kNode = 12;
constexpr uint8_t kTz19Kind = 24;  // node kind of a TZ19 panel

// Runs the event loop until `done`; the limit only ends a test that would hang.
bool wait_for(const std::function<bool()>& done, int limit_ms = 10000) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > limit_ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(2);
  }
  return true;
}

// The gateway: a UDP socket on 127.0.0.1 that keeps every datagram it receives.
class Gateway {
 public:
  explicit Gateway(const QHostAddress& address = QHostAddress::LocalHost) {
    bound_ = socket_.bind(address, 0, QAbstractSocket::DontShareAddress);
  }
  bool bound() const { return bound_; }
  uint16_t port() const { return socket_.localPort(); }
  void send(const TCanFrame& f, uint16_t to_port) {
    socket_.writeDatagram(reinterpret_cast<const char*>(f.data()), qint64(f.size()),
                          QHostAddress::LocalHost, to_port);
  }
  // Takes what arrived; true when a frame matching `match` is among what was taken.
  bool received(const std::function<bool(const std::vector<uint8_t>&)>& match) {
    while (socket_.hasPendingDatagrams()) {
      std::vector<uint8_t> d(size_t(std::max<qint64>(socket_.pendingDatagramSize(), 1)));
      const qint64 n = socket_.readDatagram(reinterpret_cast<char*>(d.data()), qint64(d.size()));
      d.resize(size_t(std::max<qint64>(n, 0)));
      frames.push_back(d);
    }
    for (const auto& f : frames)
      if (match(f)) return true;
    return false;
  }
  bool wait_frame(const std::function<bool(const std::vector<uint8_t>&)>& match) {
    return wait_for([&] { return received(match); });
  }
  std::vector<std::vector<uint8_t>> frames;

 private:
  QUdpSocket socket_;
  bool bound_ = false;
};

bool is_start_frame(const std::vector<uint8_t>& f) {
  return f.size() == 36 && f[3] == 0x80 && f[21] == 2 && f[24] == 0x80 && f[28] == 0 && f[29] == 10;
}

// An output frame to node 12 whose data byte 0 is `byte0`.
std::function<bool(const std::vector<uint8_t>&)> output_frame(uint8_t byte0) {
  return [byte0](const std::vector<uint8_t>& f) {
    return f.size() == 36 && f[24] == 0x82 && f[25] == 0 && f[26] == kNode && f[27] == kTz19Kind &&
           f[28] == byte0;
  };
}

TCanFrame announcement(uint16_t node, uint8_t net) {
  return build_can_frame(CAN_KIND_NODE, uint32_t(node) << 8 | kTz19Kind, 8, {0, net});
}
TCanFrame inputs(uint8_t byte0) {
  return build_can_frame(0, uint32_t(kNode) << 8 | kTz19Kind, 8, {byte0, 0xFF, 0xFF});
}

constexpr const char* kScript =
    "Var 0001, Name SW, Link VARDO_SW, Device 3, Input 1\n"
    "{\n  V0002 = V0001\n}\n"
    "Var 0002, Name LAMP, Link VARDO_OUT, Device 3, Output 3\n";

class CanCards : public ::testing::Test {
 protected:
  void start(const std::string& extra = "") {
    rport = test::free_port(false);
    const std::string ini = dir.write(
        "kovo.ini", "CANBUS_HOST=127.0.0.1\nCANBUS_PORT=" + std::to_string(gateway.port()) +
                        "\nCANBUS_RPORT=" + std::to_string(rport) +
                        "\nCANBUS_NET=10\nCANBUS_TIMEOUT=3600\nGANTRY=3,19,1,5012\n" + extra);
    settings.load(ini, dir.path().string() + "/");
    cards.start(settings);
  }
  void load() {
    const std::string vxs = dir.file("cards.vxs");
    ASSERT_TRUE(test::compile_to_vxs(kScript, vxs));
    ScriptLoader loader(engine, dialogs, cards.registry());
    ASSERT_TRUE(loader.LoadScriptFile(vxs, false).completed);
  }
  void tick() {
    cards.write_outputs();
    cards.poll_inputs(engine, [](const std::exception& e) { ADD_FAILURE() << e.what(); });
  }
  bool has_card() {
    return !cards.card_list().empty() &&
           cards.card_list().front() == "IDX = 3 - CanBusTZ19 - Device = 5012";
  }
  // Announces node 12 and waits for its card.
  void announce() {
    gateway.send(announcement(kNode, 10), rport);
    ASSERT_TRUE(wait_for([&] { return has_card(); }));
  }

  test::TempFolder dir;
  Gateway gateway;
  uint16_t rport = 0;
  std::vector<std::string> log;
  HeadlessDialogs dialogs{[this](const std::string& l) { log.push_back(l); }};
  SettingsReader settings{[this](const std::string& l) { log.push_back(l); }};
  ScriptEngine engine;
  CardRuntime cards{nullptr, [this](const std::string& l) { log.push_back(l); }};
  void SetUp() override {
    ASSERT_TRUE(gateway.bound());
    cards.set_engine(&engine);
    engine.set_outputs(&cards.outputs());
  }
};

TEST_F(CanCards, ANodeAnnouncedGetsItsCardAndItsSwitchDrivesItsOutput) {
  start();
  EXPECT_EQ(cards.can_link().status(), "Enabled");
  ASSERT_TRUE(gateway.wait_frame(is_start_frame));
  announce();
  EXPECT_THAT(log, Contains("Card connected: IDX = 3 - CanBusTZ19 - Device = 5012"));
  load();

  gateway.send(inputs(0xFD), rport);  // active low: input 1 pressed
  ASSERT_TRUE(wait_for([&] {
    tick();
    return engine.vari(2).valor == 1;
  }));
  // The changed output goes out with a following tick.
  ASSERT_TRUE(wait_for([&] {
    tick();
    return gateway.received(output_frame(0x08));
  }));

  // The node falls silent: its card goes, and the variables bound to it are unbound.
  cards.devices().can().configure(0, 10, "127.0.0.1");
  cards.devices().can().timeout();
  EXPECT_THAT(cards.card_list(), IsEmpty());
  EXPECT_THAT(log, Contains("Card disconnected: IDX = 3 - CanBusTZ19 - Device = 5012"));
  EXPECT_EQ(engine.vari(1).usb, nullptr);
  EXPECT_EQ(engine.vari(2).usb, nullptr);
}

TEST_F(CanCards, FramesFromElsewhereOrAnotherNetAreIgnored) {
  start();
  ASSERT_TRUE(gateway.wait_frame(is_start_frame));
  // Another net: no card. Then the right announcement, which is processed after it.
  gateway.send(announcement(13, 11), rport);
  announce();
  EXPECT_EQ(cards.card_list().size(), 1u);
  load();

  Gateway stranger(QHostAddress("127.0.0.2"));
  if (!stranger.bound()) GTEST_SKIP() << "127.0.0.2 is not available here";
  stranger.send(inputs(0xFD), rport);
  stranger.send(announcement(14, 10), rport);
  // An announcement from the gateway sent after them proves they were read.
  gateway.send(announcement(15, 10), rport);
  ASSERT_TRUE(wait_for([&] { return cards.card_list().size() == 2; }));
  tick();
  EXPECT_EQ(engine.vari(1).valor, 0);
  EXPECT_THAT(cards.card_list(), ElementsAre("IDX = 3 - CanBusTZ19 - Device = 5012",
                                             "IDX = * - CanBusTZ19 - Device = 5015"));
}

TEST_F(CanCards, APortInUseIsReportedAndTheLinkStaysClosed) {
  QUdpSocket holder;
  const uint16_t port = test::free_port(false);
  ASSERT_TRUE(holder.bind(QHostAddress::AnyIPv4, port, QAbstractSocket::DontShareAddress));
  const std::string ini = dir.write(
      "kovo.ini", "CANBUS_HOST=127.0.0.1\nCANBUS_PORT=" + std::to_string(gateway.port()) +
                      "\nCANBUS_RPORT=" + std::to_string(port) + "\n");
  settings.load(ini, dir.path().string() + "/");
  cards.start(settings);
  EXPECT_FALSE(cards.can_link().active());
  EXPECT_EQ(cards.can_link().status(), "Error");
  EXPECT_THAT(log, Contains("*** CANBUS: UDP PORT " + std::to_string(port) +
                            " IS ALREADY IN USE ***"));
  EXPECT_THAT(log, Contains("    Close the program that uses it (Hubdeck, Wirewatch, another "
                            "KOVO...) and press Reload."));
  EXPECT_TRUE(cards.running());  // the rest of the card layer runs
}

TEST_F(CanCards, DisabledLinkOpensNothingAndReloadSendsTheStartFrameAgain) {
  start("CANBUS_DISABLE=YES\n");
  EXPECT_FALSE(cards.can_link().active());
  EXPECT_EQ(cards.can_link().status(), "Disabled");
  cards.shutdown();

  start("CANBUS_DISABLE=NO\n");
  ASSERT_TRUE(gateway.wait_frame(is_start_frame));
  announce();
  // A reload drops the nodes with their cards and searches again.
  cards.shutdown();
  EXPECT_FALSE(cards.can_link().active());
  EXPECT_THAT(cards.card_list(), IsEmpty());
  gateway.frames.clear();
  start();
  ASSERT_TRUE(gateway.wait_frame(is_start_frame));
  announce();
}

}  // namespace
}  // namespace kovo
