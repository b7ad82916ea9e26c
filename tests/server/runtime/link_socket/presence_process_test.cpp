// A real kovo on every address of a private network with a default route, its presence
// line sent as a broadcast as users run it (no KOVO_PRESENCE_ADDRESS): a listener on
// every address of that network hears it. A presence line that cannot be sent is logged.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QElapsedTimer>

#include <string>

#include "kovo_process.h"
#include "private_network.h"
#include "temp_folder.h"

namespace kovo {
namespace {

using test::KovoProcess;

const auto* const kQtApp = ::testing::AddGlobalTestEnvironment(new test::QtApp);

// A UDP socket on every address, port 8199, where monitors listen for presence lines.
int PresenceListener() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  a.sin_port = htons(8199);
  if (fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

TEST(PresenceProcess, TheLineIsBroadcastOnTheNetwork) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "needs root: the test listens in the server's own network namespace";
  if (!test::PrivateNetworkAvailable(test::kLinkWithDefaultRoute))
    GTEST_SKIP() << "this machine makes no network namespace with a link of its own";
  test::TempFolder dir;
  const std::string ini = dir.write(
      "kovo.ini",
      "NAME=BROADCASTER\nLOCAL_IP=YES\nMONITOR_TIME=1\nKOVPCLIENT0_DISABLE=YES\n"
      "KOVPCLIENT1_DISABLE=YES\nFSUIPCDISABLE=YES\nCANBUS_DISABLE=YES\nVARDO_DISABLE=YES\n"
      "CONFIG_FILE=absent.vxs\n");
  // Tests keep presence lines on loopback; this one sends it as users' servers do.
  const test::Launch launch =
      test::InPrivateNetwork({ini}, test::own_program_folder(dir) + "/kovo",
                             test::kLinkWithDefaultRoute + " && unset KOVO_PRESENCE_ADDRESS");
  KovoProcess kovo(launch.args, {}, launch.program);
  ASSERT_TRUE(kovo.wait_for_line("File not found: " + dir.file("absent.vxs")))
      << ::testing::PrintToString(kovo.lines()) << kovo.stderr_text();
  const pid_t pid = test::child_named("kovo");
  ASSERT_GT(pid, 0);
  const int listener = test::InNetworkOf(pid, PresenceListener);
  ASSERT_GE(listener, 0) << "no listener in the server's network";

  // A line every second; the limit only ends a test that would hang.
  std::string heard;
  QElapsedTimer t;
  t.start();
  while (heard.empty() && t.elapsed() < 20000) {
    pollfd p{listener, POLLIN, 0};
    if (::poll(&p, 1, 200) != 1) continue;
    char buffer[512];
    const ssize_t n = ::recv(listener, buffer, sizeof buffer, 0);
    if (n > 0) heard.assign(buffer, size_t(n));
  }
  ::close(listener);
  EXPECT_EQ(heard.rfind("KOVO - BROADCASTER - Ver 9.0 B4 #", 0), 0u)
      << "heard \"" << heard << "\"; " << ::testing::PrintToString(kovo.lines());
  kovo.lines();
  for (const std::string& line : kovo.lines())
    EXPECT_EQ(line.find("presence line"), std::string::npos) << line;
  kovo.signal(SIGTERM);
  EXPECT_TRUE(kovo.wait_for_clean_exit()) << kovo.stderr_text();
}

TEST(PresenceProcess, ALineThatCannotBeSentIsLogged) {
  // KOVO_PRESENCE_ADDRESS is sent to without broadcasting: loopback's broadcast address
  // refuses it.
  test::TempFolder dir;
  const uint16_t port = test::free_port(true);
  const std::string ini = dir.write(
      "kovo.ini", "KOVP_PORT=" + std::to_string(port) +
                      "\nLOCAL_IP=NO\nKOVP_IP=127.0.0.1\nMONITOR_TIME=1\nKOVPCLIENT0_DISABLE=YES\n"
                      "KOVPCLIENT1_DISABLE=YES\nFSUIPCDISABLE=YES\nCANBUS_DISABLE=YES\n"
                      "VARDO_DISABLE=YES\nCONFIG_FILE=absent.vxs\n");
  const std::string presence = "127.255.255.255:" + std::to_string(test::free_port(false));
  KovoProcess kovo({ini}, {{"KOVO_PRESENCE_ADDRESS", presence}},
                   test::own_program_folder(dir) + "/kovo");
  EXPECT_TRUE(kovo.wait_for_prefix("KOVO MONITOR: presence line to " + presence +
                                   " not sent (Permission denied)"))
      << ::testing::PrintToString(kovo.lines());
  kovo.signal(SIGTERM);
  EXPECT_TRUE(kovo.wait_for_clean_exit()) << kovo.stderr_text();
}

}  // namespace
}  // namespace kovo
