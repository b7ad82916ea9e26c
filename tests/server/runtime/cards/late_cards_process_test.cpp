// The real kovo with cards that come after its script was loaded, without a reload: a CAN
// node first announced after the load, a CAN node back after its time-out, and a card that
// a slave lends again after its own reload to a master that keeps its script. Each card
// takes a switch to a KOVP client and shows the value its output's variable holds.
#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "can_gateway.h"
#include "can_nodes.h"
#include "kovp/kovp_test_support.h"
#include "kovo_process.h"
#include "lending_pair.h"
#include "temp_folder.h"

namespace kovo {
namespace {

using test::CanGateway;
using test::free_port;
using test::KovoProcess;
using test::LinePeer;

const auto* const kQtApp = ::testing::AddGlobalTestEnvironment(new test::QtApp);

// Output 3 is bit 3 of data byte 0 (f[28]) of the node's output frame.
bool lamp_on(const CanGateway::Frame& f) {
  return CanGateway::is_output_frame(f) && (f[28] & 0x08) != 0;
}

class LateCardRun : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(gateway.bind()); }

  // Runs until `done`, reading the gateway, the KOVP client and the servers' logs; while
  // `alive`, the node pings every 250 ms so that it does not time out.
  bool run_until(const std::function<bool()>& done, bool alive = false) {
    QElapsedTimer since_ping;
    since_ping.start();
    return gateway.run_until(done, [&] {
      for (KovoProcess* k : {kovo.get(), slave.get()})
        if (k) k->lines();
      if (kovp)
        while (auto line = kovp->Line(1)) heard.push_back(*line);
      if (alive && since_ping.elapsed() >= 250) {
        gateway.send(CanGateway::node_frame(CAN_KIND_NODE, {1, CanGateway::kNet}));
        since_ping.restart();
      }
    });
  }
  bool logged(KovoProcess& k, const std::string& line, size_t from = 0, bool alive = false) {
    return run_until([&] { return k.index_of(line, from) != KovoProcess::npos; }, alive);
  }
  bool heard_line(const std::string& line, bool alive = false) {
    return run_until([&] { return std::count(heard.begin(), heard.end(), line) > 0; }, alive);
  }
  bool frame_since(size_t mark, const std::function<bool(const CanGateway::Frame&)>& match,
                   bool alive = false) {
    return run_until(
        [&] {
          const auto& f = gateway.frames();
          return std::any_of(f.begin() + ptrdiff_t(std::min(mark, f.size())), f.end(), match);
        },
        alive);
  }
  // A KOVP client of the server on `port`, registered for `vars` ("100:102:").
  bool register_client(uint16_t port, const std::string& vars) {
    test::PumpUntil([&] { return (kovp = LinePeer::Connect(port)) != nullptr; }, 20000);
    return kovp && kovp->Send("Qor.Inicio:" + vars + "\r\n");
  }
  std::string log_of(KovoProcess* k) { return k ? ::testing::PrintToString(k->lines()) : ""; }
  void stop_all() {
    for (KovoProcess* k : {kovo.get(), slave.get()}) {
      if (!k) continue;
      k->signal(SIGTERM);
      EXPECT_TRUE(k->wait_for_clean_exit()) << k->stderr_text();
    }
  }

  // A server whose script, as in the report: input 0 of card IDX 1 goes to a KOVP client
  // and drives output 3; output 5 is set from outside.
  void start_panel_server(int can_timeout_s) {
    dir.write("cockpit.txt",
              "Var 0100, Name VSW, Link VARDO_SW, Device 1, Input 0\n"
              "{\n  V0101 = V0100\n}\n"
              "Var 0101, Name VOUT, Link VARDO_OUT, Device 1, Output 3\n"
              "Var 0102, Name VHELD, Link VARDO_OUT, Device 1, Output 5\n");
    kovo = test::StartLendingServer(dir, "KOVP_PORT=" + std::to_string(kovp_port) +
                                             "\nMONITOR_DISABLE=YES\nGANTRY=1,19,1,5012\n"
                                             "CONFIG_FILE=cockpit.txt\n" +
                                             gateway.settings(can_timeout_s));
    ASSERT_TRUE(kovo->started());
  }
  // With the card there: the held output shows, and input 0 reaches the KOVP client and
  // output 3.
  void expect_card_works(size_t frames_mark, bool alive) {
    const auto held = [](const CanGateway::Frame& f) {
      return CanGateway::is_output_frame(f) && (f[28] & 0x20) != 0;
    };
    EXPECT_TRUE(frame_since(frames_mark, held, alive)) << log_of(kovo.get());
    gateway.send(CanGateway::node_frame(0, {0xFE, 0xFF, 0xFF}));  // input 0 closed
    EXPECT_TRUE(heard_line("Qor.Resp:100=1:", alive))
        << ::testing::PrintToString(heard) << log_of(kovo.get());
    const auto both = [](const CanGateway::Frame& f) {
      return CanGateway::is_output_frame(f) && f[28] == 0x28;
    };
    EXPECT_TRUE(frame_since(frames_mark, both, alive)) << log_of(kovo.get());
  }

  test::TempFolder dir, slave_dir;
  CanGateway gateway;
  uint16_t kovp_port = free_port(true);
  std::unique_ptr<KovoProcess> kovo, slave;
  std::unique_ptr<LinePeer> kovp;
  std::vector<std::string> heard;
  const std::string card = "IDX = 1 - CanBusTZ19 - Device = 5012";
};

TEST_F(LateCardRun, ANodeAnnouncedAfterTheLoadIsBound) {
  start_panel_server(600);
  ASSERT_TRUE(run_until([&] { return gateway.got(CanGateway::is_start_frame); }))
      << log_of(kovo.get()) << kovo->stderr_text();
  ASSERT_TRUE(logged(*kovo, dir.file("cockpit.vxs"))) << log_of(kovo.get());
  // The KOVP server opens after the load; the value is held before the node comes.
  ASSERT_TRUE(register_client(kovp_port, "100:102:"));
  kovp->Send("Qor.Resp:102=1:\r\n");
  ASSERT_TRUE(heard_line("Qor.Resp:102=1:")) << ::testing::PrintToString(heard);

  const size_t frames = gateway.frames().size();
  gateway.send(CanGateway::node_frame(CAN_KIND_NODE, {0, CanGateway::kNet}));
  ASSERT_TRUE(logged(*kovo, "Card connected: " + card)) << log_of(kovo.get());
  expect_card_works(frames, false);
  EXPECT_EQ(kovo->index_of("*RELOADING KOVO*"), KovoProcess::npos);
  stop_all();
}

TEST_F(LateCardRun, ANodeBackAfterItsTimeOutIsBoundAgain) {
  gateway.announce_on_start = true;
  start_panel_server(2);
  ASSERT_TRUE(logged(*kovo, "Card connected: " + card, 0, true)) << log_of(kovo.get());
  ASSERT_TRUE(logged(*kovo, dir.file("cockpit.vxs"), 0, true)) << log_of(kovo.get());
  ASSERT_TRUE(register_client(kovp_port, "100:102:"));

  // The node falls silent and goes; the value is set while it is away.
  ASSERT_TRUE(logged(*kovo, "Card disconnected: " + card)) << log_of(kovo.get());
  const size_t gone = kovo->index_of("Card disconnected: " + card);
  kovp->Send("Qor.Resp:102=1:\r\n");
  ASSERT_TRUE(heard_line("Qor.Resp:102=1:")) << ::testing::PrintToString(heard);

  const size_t frames = gateway.frames().size();
  gateway.send(CanGateway::node_frame(CAN_KIND_NODE, {0, CanGateway::kNet}));
  ASSERT_TRUE(logged(*kovo, "Card connected: " + card, gone, true)) << log_of(kovo.get());
  expect_card_works(frames, true);
  EXPECT_EQ(kovo->index_of("*RELOADING KOVO*"), KovoProcess::npos);
  stop_all();
}

TEST_F(LateCardRun, ACardLentAgainAfterTheSlavesReloadIsBoundOnTheMaster) {
  gateway.announce_on_start = true;
  const uint16_t slave_port = free_port(true);
  slave = test::StartLendingServer(slave_dir, test::SlaveSettings(slave_port, kovp_port) +
                                                  "GANTRY=0,0,1,0\n" + gateway.settings(600));
  ASSERT_TRUE(slave->started());
  ASSERT_TRUE(logged(*slave, "Card connected: IDX = * - CanBusTZ19 - Device = 5012"))
      << log_of(slave.get());

  // The master's script uses the lent node as card IDX 3 (switch input 1, lamp output 3).
  test::WriteMasterScript(dir);
  kovo = test::StartLendingServer(
      dir, "KOVP_PORT=" + std::to_string(kovp_port) +
               "\nCANBUS_DISABLE=YES\nVDEVICES_HOST=192.0.2.1\nVDEVICES_ENABLE=YES\n"
               "GANTRY=3,19,1,6012\nCONFIG_FILE=cockpit.txt\n");
  ASSERT_TRUE(kovo->started());
  const std::string virtual_card = "IDX = 3 - TZ19 - Device = 6012";
  ASSERT_TRUE(logged(*kovo, "Card connected: " + virtual_card)) << log_of(kovo.get());
  ASSERT_TRUE(logged(*kovo, dir.file("cockpit.vxs"))) << log_of(kovo.get());
  ASSERT_TRUE(register_client(kovp_port, "1:2:"));
  kovp->Send("Qor.Resp:2=1:\r\n");
  ASSERT_TRUE(heard_line("Qor.Resp:2=1:")) << ::testing::PrintToString(heard);

  // The slave reloads: its card goes from the master and is lent again; the master keeps
  // its script, and the card shows the lamp it holds.
  const size_t mark = kovo->lines().size();
  slave->signal(SIGHUP);
  ASSERT_TRUE(logged(*kovo, "Card disconnected: " + virtual_card, mark)) << log_of(kovo.get());
  const size_t gone = kovo->index_of("Card disconnected: " + virtual_card, mark);
  const size_t frames = gateway.frames().size();
  ASSERT_TRUE(logged(*kovo, "Card connected: " + virtual_card, gone))
      << log_of(kovo.get()) << log_of(slave.get());
  EXPECT_TRUE(frame_since(frames, lamp_on)) << log_of(kovo.get()) << log_of(slave.get());

  // A switch on the node reaches the master's KOVP client.
  gateway.send(CanGateway::node_frame(0, {0xFD, 0xFF, 0xFF}));  // input 1 closed
  EXPECT_TRUE(heard_line("Qor.Resp:1=1:"))
      << ::testing::PrintToString(heard) << log_of(kovo.get()) << log_of(slave.get());
  EXPECT_EQ(kovo->index_of("*RELOADING KOVO*"), KovoProcess::npos);
  stop_all();
}

}  // namespace
}  // namespace kovo
