// The real kovo with a CAN gateway played by the test over loopback UDP: the start frame,
// a node's announcement and its card, a data frame that moves a switch whose variable's
// line drives an output of the same node, the output frame, and the node's time-out; and a
// flood of forged node announcements, whose card lines are counted in a few lines.
#include <QElapsedTimer>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "can_gateway.h"
#include "can_nodes.h"
#include "kovp/kovp_test_support.h"
#include "kovo_process.h"
#include "temp_folder.h"

namespace kovo {
namespace {

using test::CanGateway;
using test::free_port;
using test::KovoProcess;
using test::own_program_folder;

const auto* const kQtApp = ::testing::AddGlobalTestEnvironment(new test::QtApp);

class CanGatewayRun : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(gateway.bind()); }

  // Runs until `done`, reading the gateway and the server's log; while `alive`, the node
  // pings every 250 ms so that it does not time out.
  bool run_until(KovoProcess& kovo, const std::function<bool()>& done, bool alive) {
    QElapsedTimer since_ping;
    since_ping.start();
    return gateway.run_until(done, [&] {
      kovo.lines();
      if (alive && since_ping.elapsed() >= 250) {
        gateway.send(CanGateway::node_frame(CAN_KIND_NODE, {1, CanGateway::kNet}));
        since_ping.restart();
      }
    });
  }

  test::TempFolder dir;
  CanGateway gateway;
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
          "FSUIPCDISABLE=YES\nVDEVICES_ENABLE=YES\nVDEVICES_WAIT=1500\n" +
          gateway.settings(2) + "GANTRY=3,19,1,5012\nCONFIG_FILE=cockpit.txt\n");
  KovoProcess kovo({ini}, {}, own_program_folder(dir) + "/kovo");
  ASSERT_TRUE(kovo.started());

  ASSERT_TRUE(run_until(kovo, [&] { return gateway.got(CanGateway::is_start_frame); }, false))
      << ::testing::PrintToString(kovo.lines()) << kovo.stderr_text();

  gateway.send(CanGateway::node_frame(CAN_KIND_NODE, {0, CanGateway::kNet}));  // the announcement
  const std::string card = "IDX = 3 - CanBusTZ19 - Device = 5012";
  ASSERT_TRUE(run_until(
      kovo, [&] { return kovo.index_of("Card connected: " + card) != KovoProcess::npos; }, true))
      << ::testing::PrintToString(kovo.lines());
  ASSERT_TRUE(run_until(
      kovo, [&] { return kovo.index_of(dir.file("cockpit.vxs")) != KovoProcess::npos; }, true))
      << ::testing::PrintToString(kovo.lines());

  // Input 1 pressed (inputs are active low); the lamp is output 3: bit 3 of data byte 0.
  gateway.send(CanGateway::node_frame(0, {0xFD, 0xFF, 0xFF}));
  const auto lamp_on = [](const CanGateway::Frame& f) {
    return CanGateway::is_output_frame(f) && f[28] == 0x08;
  };
  ASSERT_TRUE(run_until(kovo, [&] { return gateway.got(lamp_on); }, true))
      << ::testing::PrintToString(kovo.lines());

  // The node stops answering: after CANBUS_TIMEOUT its card goes.
  ASSERT_TRUE(run_until(
      kovo, [&] { return kovo.index_of("Card disconnected: " + card) != KovoProcess::npos; },
      false))
      << ::testing::PrintToString(kovo.lines());

  kovo.signal(SIGTERM);
  EXPECT_TRUE(kovo.wait_for_clean_exit()) << kovo.stderr_text();
}

TEST_F(CanGatewayRun, ForgedNodeAnnouncementsAreCountedInAFewLinesAndTheStateLineFollows) {
  // Announcements of ever new nodes from the gateway's address, about 1,000 a second
  // for two seconds; with CANBUS_TIMEOUT 1 the cards come and go as fast as the node
  // table lets them.
  const uint16_t kovp_port = free_port(true);
  const std::string ini = dir.write(
      "kovo.ini", "LOCAL_IP=NO\nKOVP_IP=127.0.0.1\nKOVP_PORT=" + std::to_string(kovp_port) +
                      "\nKOVPCLIENT0_DISABLE=YES\nKOVPCLIENT1_DISABLE=YES\nMONITOR_DISABLE=YES\n"
                      "FSUIPCDISABLE=YES\nCONFIG_FILE=none.vxs\n" + gateway.settings(1));
  KovoProcess kovo({ini}, {}, own_program_folder(dir) + "/kovo");
  ASSERT_TRUE(kovo.started());
  ASSERT_TRUE(run_until(kovo, [&] { return gateway.got(CanGateway::is_start_frame); }, false))
      << ::testing::PrintToString(kovo.lines()) << kovo.stderr_text();

  const auto started = std::chrono::steady_clock::now();
  uint16_t node = 100;
  QElapsedTimer flood;
  flood.start();
  ASSERT_TRUE(gateway.run_until([&] { return flood.elapsed() >= 2000; }, [&] {
    for (int i = 0; i < 10; ++i, ++node)
      gateway.send(build_can_frame(CAN_KIND_NODE, uint32_t(node) << 8 | CanGateway::kTz19Kind, 8,
                                   {0, CanGateway::kNet, 0, 0, 0, 0, 0, 0}));
    kovo.lines();
  }));
  // Every card that came goes again; each is counted, in a few lines a second.
  const auto events = [&](const std::string& part) {
    return test::LoggedEvents(kovo.lines(), part);
  };
  const auto last_state = [&] {
    std::string state;
    for (const std::string& l : kovo.lines())
      if (l.rfind("Cards: ", 0) == 0) state = l;
    return state;
  };
  // The server works through every announcement the kernel kept for it (thousands: more
  // than the flood's two seconds suggest), as fast as a busy machine lets it. The wait
  // ends once all is done, or when nothing has moved for a minute.
  using Progress = std::tuple<size_t, size_t, std::string>;
  Progress seen;
  QElapsedTimer since_progress;
  since_progress.start();
  bool done = false;
  gateway.run_until(
      [&] {
        const Progress now{events("Card connected: "), events("Card disconnected: "),
                           last_state()};
        if (now != seen) since_progress.restart();
        seen = now;
        done = std::get<0>(now) >= tcbusctl::kMaxNodes && std::get<0>(now) == std::get<1>(now) &&
               std::get<2>(now).rfind("Cards: 0 connected", 0) == 0;
        return done || since_progress.elapsed() > 60000;
      },
      [&] { kovo.lines(); }, 10 * 60 * 1000);
  const auto last_lines = [&] {
    const std::vector<std::string>& lines = kovo.lines();
    return std::vector<std::string>(lines.end() - std::min<ptrdiff_t>(ptrdiff_t(lines.size()), 12),
                                    lines.end());
  };
  ASSERT_TRUE(done) << std::get<0>(seen) << " " << std::get<1>(seen) << " " << std::get<2>(seen)
                    << ", last lines: " << ::testing::PrintToString(last_lines());
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  for (const char* part : {"Card connected: ", "Card disconnected: "}) {
    size_t written = 0;
    for (const std::string& l : kovo.lines()) written += l.rfind(part, 0) == 0 ? 1 : 0;
    EXPECT_LE(double(written), 4 + 2 * (seconds + 1)) << part << " in " << seconds << " s";
  }
  // KOVP is still served.
  EXPECT_TRUE(test::AnswersFreshClient(kovp_port));
  kovo.signal(SIGTERM);
  EXPECT_TRUE(kovo.wait_for_clean_exit()) << kovo.stderr_text();
}

}  // namespace
}  // namespace kovo
