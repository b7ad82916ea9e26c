// Two real kovo processes on loopback: a slave whose CAN node comes from a gateway played
// by the test lends the node to a master, where it is a virtual card that the master's
// script uses; the slave reloads and lends the card again, and so after the master's
// reload. The slave's emulated card, which is not lent, is said once in the master's log,
// and nothing the slave sends the master is logged as ignored.
#include <QHostAddress>
#include <QUdpSocket>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <string>
#include <vector>

#include "can_gateway.h"
#include "kovo_process.h"
#include "kovp_test_support.h"
#include "lending_pair.h"
#include "temp_folder.h"

namespace kovo {
namespace {

using test::CanGateway;
using test::free_port;
using test::KovoProcess;
using test::own_program_folder;

const auto* const kQtApp = ::testing::AddGlobalTestEnvironment(new test::QtApp);

class MasterSlaveRun : public ::testing::Test {
 protected:
  void SetUp() override {
    gateway.announce_on_start = true;
    ASSERT_TRUE(gateway.bind());
    ASSERT_TRUE(watcher.bind(QHostAddress::LocalHost, 0, QAbstractSocket::DontShareAddress));
  }

  // Runs until `done`; the gateway answers every start frame with the node's announcement,
  // what the watcher hears is kept and the servers' logs are read.
  bool run_until(const std::function<bool()>& done) {
    return gateway.run_until(done, [&] {
      while (watcher.hasPendingDatagrams()) {
        std::string d(size_t(std::max<qint64>(watcher.pendingDatagramSize(), 0)), '\0');
        d.resize(size_t(std::max<qint64>(watcher.readDatagram(d.data(), qint64(d.size())), 0)));
        heard.push_back(d);
      }
      if (master) master->lines();
      if (slave) slave->lines();
    });
  }
  bool logged(KovoProcess& k, const std::string& line, size_t from = 0) {
    return run_until([&] { return k.index_of(line, from) != KovoProcess::npos; });
  }
  std::string log_of(KovoProcess& k) { return ::testing::PrintToString(k.lines()); }

  test::TempFolder master_dir, slave_dir;
  CanGateway gateway;
  QUdpSocket watcher;
  uint16_t master_port = free_port(true);
  uint16_t slave_port = free_port(true);
  std::vector<std::string> heard;
  std::unique_ptr<KovoProcess> master, slave;
};

TEST_F(MasterSlaveRun, TheSlavesNodeWorksAsTheMastersVirtualCard) {
  slave = test::StartLendingServer(slave_dir, test::SlaveSettings(slave_port, master_port) +
                                                 "GANTRY=0,0,1,0\n" + gateway.settings(600));
  ASSERT_TRUE(slave->started());
  const std::string slave_card = "Card connected: IDX = * - CanBusTZ19 - Device = 5012";
  ASSERT_TRUE(logged(*slave, slave_card)) << log_of(*slave);

  // The master waits for lent cards before it loads its script, which uses the node as
  // card IDX 3. Only the slave's announcement makes it trust the slave.
  test::WriteMasterScript(master_dir);
  master = test::StartLendingServer(
      master_dir, "KOVP_PORT=" + std::to_string(master_port) +
                      "\nCANBUS_DISABLE=YES\nVDEVICES_HOST=192.0.2.1\nVDEVICES_ENABLE=YES\n"
                      "VDEVICES_WAIT=6000\nGANTRY=3,19,1,6012\nCONFIG_FILE=cockpit.txt\n");
  ASSERT_TRUE(master->started());
  const std::string virtual_card = "IDX = 3 - TZ19 - Device = 6012";
  ASSERT_TRUE(logged(*master, "Card connected: " + virtual_card)) << log_of(*master);
  ASSERT_TRUE(logged(*master, master_dir.file("cockpit.vxs"))) << log_of(*master);
  ASSERT_LT(master->index_of("Card connected: " + virtual_card),
            master->index_of(master_dir.file("cockpit.vxs")))
      << "the card was lent after the script was loaded: " << log_of(*master);

  // The master lists the node as its virtual card.
  watcher.writeDatagram("LISTDEVICES", QHostAddress::LocalHost, master_port);
  ASSERT_TRUE(run_until([&] { return heard.size() >= 2; })) << log_of(*master);
  EXPECT_THAT(heard, ::testing::ElementsAre("CDEVICES:Ver 9.0 B4", "DEVICES:" + virtual_card));

  // A switch on the node changes the master's variable.
  auto kovp = test::LinePeer::Connect(master_port);
  ASSERT_TRUE(kovp);
  kovp->Send("Qor.Inicio:1:\r\n");
  // Input 1 pressed (inputs are active low).
  gateway.send(CanGateway::node_frame(0, {0xFD, 0xFF, 0xFF}));
  bool switched = false;
  ASSERT_TRUE(run_until([&] {
    while (auto line = kovp->Line(1)) switched = switched || *line == "Qor.Resp:1=1:";
    return switched;
  })) << log_of(*master) << log_of(*slave);

  // An output set on the master reaches the node: output 3 is bit 3 of data byte 0.
  kovp->Send("Qor.Resp:2=1:\r\n");
  const auto lamp_on = [](const CanGateway::Frame& f) {
    return CanGateway::is_output_frame(f) && f[28] == 0x08;
  };
  ASSERT_TRUE(run_until([&] { return gateway.got(lamp_on); }))
      << log_of(*master) << log_of(*slave);

  // The slave's card lists name its emulated card every second: said once, with why. The
  // lent card's own output notices are not ignored datagrams.
  const std::string slave_address = "127.0.0.1:" + std::to_string(slave_port);
  const std::string not_lent =
      "KOVO MONITOR: the emulated card of " + slave_address + " is not lent (an emulated card cannot be lent)";
  ASSERT_TRUE(logged(*master, not_lent)) << log_of(*master);
  const auto said = [&](const std::string& part) {
    const auto& lines = master->lines();
    return std::count_if(lines.begin(), lines.end(),
                         [&](const std::string& l) { return l.find(part) != std::string::npos; });
  };
  EXPECT_EQ(said(not_lent), 1) << log_of(*master);
  EXPECT_EQ(said("datagram from " + slave_address + " ignored"), 0) << log_of(*master);

  // The slave reloads: the card goes on the master, and is lent again once the slave has
  // found its node anew.
  const size_t mark = master->lines().size();
  slave->signal(SIGHUP);
  ASSERT_TRUE(logged(*master, "Card disconnected: " + virtual_card, mark)) << log_of(*master);
  const size_t gone = master->index_of("Card disconnected: " + virtual_card, mark);
  ASSERT_TRUE(logged(*master, "Card connected: " + virtual_card, gone))
      << log_of(*master) << log_of(*slave);

  // The master reloads: the card is lent again before its script loads, and the lamp
  // set after that reaches the node.
  const size_t reload = master->lines().size();
  master->signal(SIGHUP);
  ASSERT_TRUE(logged(*master, master_dir.file("cockpit.vxs"), reload)) << log_of(*master);
  ASSERT_LT(master->index_of("Card connected: " + virtual_card, reload),
            master->index_of(master_dir.file("cockpit.vxs"), reload))
      << "the card was lent after the script was loaded: " << log_of(*master);
  auto after_reload = test::LinePeer::Connect(master_port);
  ASSERT_TRUE(after_reload);
  const size_t frames = gateway.frames().size();
  after_reload->Send("Qor.Resp:2=1:\r\n");
  ASSERT_TRUE(run_until([&] {
    return std::any_of(gateway.frames().begin() + ptrdiff_t(frames), gateway.frames().end(),
                       lamp_on);
  })) << log_of(*master) << log_of(*slave);

  for (auto* k : {master.get(), slave.get()}) {
    k->signal(SIGTERM);
    EXPECT_TRUE(k->wait_for_clean_exit()) << k->stderr_text();
  }
}

TEST(DeviceLinkProcess, APortInUseIsReportedOncePerStart) {
  test::TempFolder dir;
  // The UDP port is held; the TCP port of the same number is free for KOVP.
  QUdpSocket holder;
  ASSERT_TRUE(
      holder.bind(QHostAddress::LocalHost, free_port(true), QAbstractSocket::DontShareAddress));
  const std::string port = std::to_string(holder.localPort());
  const std::string ini = dir.write(
      "kovo.ini", "KOVP_PORT=" + port +
                      "\nLOCAL_IP=NO\nKOVP_IP=127.0.0.1\nKOVPCLIENT0_DISABLE=YES\n"
                      "KOVPCLIENT1_DISABLE=YES\nFSUIPCDISABLE=YES\nVARDO_DISABLE=YES\n"
                      "CONFIG_FILE=absent.vxs\n");
  KovoProcess kovo({ini}, {}, own_program_folder(dir) + "/kovo");
  ASSERT_TRUE(kovo.wait_for_line("File not found: " + dir.file("absent.vxs")));
  // The link is opened twice at a start, the second time when the KOVP server opens; a
  // client that is let in comes after both, and the second failure added nothing.
  std::unique_ptr<test::LinePeer> client;
  test::PumpUntil([&] { return (client = test::LinePeer::Connect(holder.localPort())) != nullptr; },
                  20000);
  ASSERT_TRUE(client);
  ASSERT_TRUE(kovo.wait_for_line("KOVP client connected"));
  const std::string report = "*** KOVO MONITOR: UDP PORT " + port + " IS ALREADY IN USE ***";
  const auto& lines = kovo.lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), report), 1) << ::testing::PrintToString(lines);
  const size_t at = kovo.index_of(report);
  ASSERT_NE(at, KovoProcess::npos);
  ASSERT_LT(at + 1, lines.size());
  EXPECT_EQ(lines[at + 1],
            "    KOVO Monitor and virtual devices will not work. Is another KOVO open?");
  kovo.signal(SIGTERM);
  EXPECT_TRUE(kovo.wait_for_clean_exit()) << kovo.stderr_text();
}

}  // namespace
}  // namespace kovo
