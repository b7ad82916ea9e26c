// The real kovo without a display: it runs headless and tells in its log what the lamps
// would show.
#include <QNetworkInterface>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "headless_state_log.h"
#include "kovo_process.h"
#include "temp_folder.h"

namespace kovo {
namespace {

// No display at all, and a display that does not answer (a closed session's DISPLAY).
class KovoWithoutDisplay
    : public ::testing::TestWithParam<std::vector<std::pair<std::string, std::string>>> {};

TEST_P(KovoWithoutDisplay, TellsItsStateInTheLog) {
  test::TempFolder dir;
  const uint16_t port = test::free_port(true);
  const std::string ini = dir.write(
      "kovo.ini", "LOCAL_IP=NO\nKOVP_IP=127.0.0.1\nKOVP_PORT=" + std::to_string(port) +
                      "\nKOVPCLIENT0_DISABLE=YES\nKOVPCLIENT1_DISABLE=YES\nCANBUS_DISABLE=YES\n"
                      "FSUIPCDISABLE=YES\nVARDO_DISABLE=YES\n");
  test::KovoProcess kovo({ini}, GetParam(), test::own_program_folder(dir) + "/kovo");
  ASSERT_TRUE(kovo.started());
  ASSERT_TRUE(kovo.wait_for_line("KOVP server: listening on 127.0.0.1 port " + std::to_string(port)));
  EXPECT_TRUE(kovo.wait_for_line("KOVP clients: 0"));
  EXPECT_TRUE(kovo.wait_for_line("Simulator: Disabled"));
  EXPECT_TRUE(kovo.wait_for_line("Cards: 0 connected (Disabled)"));
  QTcpSocket client;
  client.connectToHost(QStringLiteral("127.0.0.1"), port);
  ASSERT_TRUE(client.waitForConnected(10000));
  EXPECT_TRUE(kovo.wait_for_line("KOVP client connected"));
  EXPECT_TRUE(kovo.wait_for_line("KOVP clients: 1"));
  kovo.signal(SIGTERM);
  EXPECT_TRUE(kovo.wait_for_clean_exit());
}

// A settings file named on the command line that does not exist: the program folder's
// kovo.ini is read, and the log says so with both paths.
TEST(KovoSettingsFile, AMissingOneFallsBackToTheProgramFoldersAndSaysSo) {
  test::TempFolder dir;
  const std::string program = test::own_program_folder(dir);
  const uint16_t port = test::free_port(true);
  dir.write("bin/kovo.ini", "LOCAL_IP=NO\nKOVP_IP=127.0.0.1\nKOVP_PORT=" + std::to_string(port) +
                                "\nKOVPCLIENT0_DISABLE=YES\nKOVPCLIENT1_DISABLE=YES\n"
                                "MONITOR_DISABLE=YES\nFSUIPCDISABLE=YES\nVARDO_DISABLE=YES\n");
  const std::string missing = dir.file("cockpit.ini");
  test::KovoProcess kovo({missing}, {}, program + "/kovo");
  ASSERT_TRUE(kovo.started());
  ASSERT_TRUE(kovo.wait_for_line("KOVP server: listening on 127.0.0.1 port " + std::to_string(port)));
  const std::string fallback = program + "/kovo.ini";
  const size_t said = kovo.index_of("Settings file " + missing + " not found: using " + fallback);
  ASSERT_NE(said, test::KovoProcess::npos);
  EXPECT_EQ(kovo.index_of("Starting KOVO"), said - 1);
  EXPECT_EQ(kovo.index_of(fallback), said + 2) << "after \"Loading KOVO config .INI :\"";
  kovo.signal(SIGTERM);
  EXPECT_TRUE(kovo.wait_for_clean_exit());
}

// The state lines that the help pages say a shutdown ends with: the <code>KOVP…</code>
// quotes of the paragraph on SIGTERM, "…" standing for any text.
std::vector<std::regex> ShutdownLinesThePageQuotes(const std::string& language) {
  std::ifstream in(KOVO_TEST_DATA "/../../docs/help/" + language + "/kovo.html");
  std::stringstream text;
  text << in.rdbuf();
  const std::string page = text.str();
  std::vector<std::regex> quotes;
  const size_t start = page.find("<p>SIGINT");
  if (start == std::string::npos) return quotes;
  const std::string paragraph = page.substr(start, page.find("</p>", start) - start);
  const std::regex code("<code>(KOVP [^<]*)</code>");
  for (auto it = std::sregex_iterator(paragraph.begin(), paragraph.end(), code);
       it != std::sregex_iterator(); ++it) {
    std::string quote = std::regex_replace((*it)[1].str(), std::regex(R"(\s+)"), " ");
    quote = std::regex_replace(quote, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
    quotes.emplace_back(std::regex_replace(quote, std::regex("…"), ".*"));
  }
  return quotes;
}

// A server with a KOVP client link up closes the link before the server; the log ends as
// the help pages say.
TEST(KovoHeadless, ShutdownEndsWithTheLinesTheHelpPagesQuote) {
  QTcpServer peer;
  ASSERT_TRUE(peer.listen(QHostAddress::LocalHost));
  test::TempFolder dir;
  const uint16_t port = test::free_port(true);
  const std::string link = "127.0.0.1:" + std::to_string(peer.serverPort());
  const std::string ini = dir.write(
      "kovo.ini", "LOCAL_IP=NO\nKOVP_IP=127.0.0.1\nKOVP_PORT=" + std::to_string(port) +
                      "\nKOVPCLIENT0_DISABLE=NO\nKOVPCLIENT0_HOST=127.0.0.1\nKOVPCLIENT0_PORT=" +
                      std::to_string(peer.serverPort()) +
                      "\nKOVPCLIENT1_DISABLE=YES\nCANBUS_DISABLE=YES\nFSUIPCDISABLE=YES\n"
                      "VARDO_DISABLE=YES\nMONITOR_DISABLE=YES\n");
  test::KovoProcess kovo({ini}, {}, test::own_program_folder(dir) + "/kovo");
  ASSERT_TRUE(kovo.started());
  ASSERT_TRUE(kovo.wait_for_line("KOVP client #0: Connected (" + link + ")"));
  // A part's next line waits until a second has passed since its last one, and the
  // process does not wait for it: let that second pass.
  std::this_thread::sleep_for(std::chrono::milliseconds(HeadlessStateLog::kIntervalMs + 100));
  kovo.signal(SIGTERM);
  ASSERT_TRUE(kovo.wait_for_clean_exit());
  const std::vector<std::string>& lines = kovo.lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "KOVP server: closed");
  EXPECT_EQ(lines.back(), "KOVP client #0: Active - Not connected (" + link + ")");
  for (const char* language : {"en", "es"}) {
    SCOPED_TRACE(language);
    const std::vector<std::regex> quotes = ShutdownLinesThePageQuotes(language);
    ASSERT_FALSE(quotes.empty());
    ASSERT_LE(quotes.size(), lines.size());
    const size_t first = lines.size() - quotes.size();
    for (size_t i = 0; i < quotes.size(); ++i)
      EXPECT_TRUE(std::regex_match(lines[first + i], quotes[i]))
          << "the page's state line " << i + 1 << " of " << quotes.size()
          << " is not the log's: " << lines[first + i];
  }
}

INSTANTIATE_TEST_SUITE_P(
    Displays, KovoWithoutDisplay,
    ::testing::Values(
        std::vector<std::pair<std::string, std::string>>{},
        std::vector<std::pair<std::string, std::string>>{
            {"QT_QPA_PLATFORM", ""}, {"WAYLAND_DISPLAY", ""}, {"DISPLAY", ":4093"}}));

// The state line names the addresses really bound: with LOCAL_IP every address, with
// an address of this machine that one and the loopback binding added to it.
TEST(KovoHeadless, StateLineNamesTheAddressesReallyBound) {
  std::string own;
  for (const QHostAddress& a : QNetworkInterface::allAddresses())
    if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback()) {
      own = a.toString().toStdString();
      break;
    }
  const struct {
    std::string settings, bound;
  } cases[] = {
      {"LOCAL_IP=YES\n", "every address (0.0.0.0)"},
      {"LOCAL_IP=NO\nKOVP_IP=" + own + "\n", own + ", 127.0.0.1"},
  };
  for (const auto& c : cases) {
    if (own.empty() && c.bound != cases[0].bound) {
      std::printf("no non-loopback IPv4 address: %s not tried\n", c.settings.c_str());
      continue;
    }
    SCOPED_TRACE(c.settings);
    test::TempFolder dir;
    const uint16_t port = test::free_port(true);
    const std::string ini = dir.write(
        "kovo.ini", c.settings + "KOVP_PORT=" + std::to_string(port) +
                        "\nKOVPCLIENT0_DISABLE=YES\nKOVPCLIENT1_DISABLE=YES\nCANBUS_DISABLE=YES\n"
                        "FSUIPCDISABLE=YES\nVARDO_DISABLE=YES\nMONITOR_DISABLE=YES\n");
    test::KovoProcess kovo({ini}, {}, test::own_program_folder(dir) + "/kovo");
    ASSERT_TRUE(kovo.started());
    EXPECT_TRUE(kovo.wait_for_line("KOVP server: listening on " + c.bound + " port " +
                                   std::to_string(port)));
    // A client on loopback is served.
    QTcpSocket client;
    client.connectToHost(QStringLiteral("127.0.0.1"), port);
    ASSERT_TRUE(client.waitForConnected(10000));
    client.write("anyone there?\r\n");
    std::string answer;
    for (int i = 0; i < 100 && answer.find("\r\n") == std::string::npos; ++i)
      if (client.waitForReadyRead(100)) answer += client.readAll().toStdString();
    EXPECT_EQ(answer, "Qor.Vivo:\r\n");
    kovo.signal(SIGTERM);
    EXPECT_TRUE(kovo.wait_for_clean_exit());
  }
}

}  // namespace
}  // namespace kovo
