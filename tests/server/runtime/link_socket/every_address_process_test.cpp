// A master listening on every address, and a slave on the same host that names the master
// by another address of loopback: the master answers and pings the slave from the address
// the slave wrote to, so the slave, which checks its master's address, lends its card.
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QUdpSocket>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <vector>

#include "can_gateway.h"
#include "kovo_process.h"
#include "lending_pair.h"
#include "temp_folder.h"

namespace kovo {
namespace {

using test::CanGateway;
using test::free_port;
using test::KovoProcess;

const auto* const kQtApp = ::testing::AddGlobalTestEnvironment(new test::QtApp);

TEST(EveryAddressProcess, AMasterOnEveryAddressAnswersFromTheAddressItsSlaveNamed) {
  const std::string master_ip = "127.0.1.1";
  test::TempFolder master_dir, slave_dir;
  CanGateway gateway;
  gateway.announce_on_start = true;
  ASSERT_TRUE(gateway.bind());
  const uint16_t master_port = free_port(true), slave_port = free_port(true);

  // The slave names its master by an address of loopback other than 127.0.0.1, the one
  // the kernel would answer it from.
  std::string slave_settings = test::SlaveSettings(slave_port, master_port);
  slave_settings.replace(slave_settings.find("VDEVICES_HOST=127.0.0.1"),
                         std::string("VDEVICES_HOST=127.0.0.1").size(),
                         "VDEVICES_HOST=" + master_ip);
  auto slave = test::StartLendingServer(slave_dir, slave_settings + "GANTRY=0,0,1,0\n" +
                                                       gateway.settings(600));
  ASSERT_TRUE(slave->started());
  test::WriteMasterScript(master_dir);
  auto master = test::StartLendingServer(
      master_dir, "KOVP_PORT=" + std::to_string(master_port) +
                      "\nLOCAL_IP=YES\nCANBUS_DISABLE=YES\nVDEVICES_ENABLE=YES\n"
                      "VDEVICES_WAIT=6000\nGANTRY=3,19,1,6012\nCONFIG_FILE=cockpit.txt\n");
  ASSERT_TRUE(master->started());
  const auto log_of = [](KovoProcess& k) { return ::testing::PrintToString(k.lines()); };
  const auto logged = [&](KovoProcess& k, const std::string& line) {
    return gateway.run_until([&] { return k.index_of(line) != KovoProcess::npos; }, [&] {
      master->lines();
      slave->lines();
    });
  };

  const std::string virtual_card = "IDX = 3 - TZ19 - Device = 6012";
  ASSERT_TRUE(logged(*master, "Card connected: " + virtual_card))
      << log_of(*master) << log_of(*slave);
  for (const std::string& line : slave->lines())
    EXPECT_EQ(line.find("not echoed"), std::string::npos) << line;

  // A watcher that writes to that address is answered from it too.
  QUdpSocket watcher;
  ASSERT_TRUE(watcher.bind(QHostAddress::LocalHost, 0, QAbstractSocket::DontShareAddress));
  watcher.writeDatagram("LISTDEVICES", QHostAddress(QString::fromStdString(master_ip)),
                        master_port);
  std::vector<QNetworkDatagram> heard;
  ASSERT_TRUE(gateway.run_until([&] { return heard.size() >= 2; }, [&] {
    while (watcher.hasPendingDatagrams()) heard.push_back(watcher.receiveDatagram());
  })) << log_of(*master);
  for (const QNetworkDatagram& d : heard)
    EXPECT_EQ(d.senderAddress().toString().toStdString(), master_ip);
  EXPECT_EQ(heard[1].data().toStdString(), "DEVICES:" + virtual_card);

  for (auto* k : {master.get(), slave.get()}) {
    k->signal(SIGTERM);
    EXPECT_TRUE(k->wait_for_clean_exit()) << k->stderr_text();
  }
}

}  // namespace
}  // namespace kovo
