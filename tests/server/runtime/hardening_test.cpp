// The real kovo process under careless or hostile input: storms of signals, a compiler
// that never ends, a flood of CAN node announcements, an empty compiled script. Each
// case checks the bound, the recovery, and that a fresh KOVP client is still answered.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QHostAddress>
#include <QUdpSocket>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <thread>
#include <arpa/inet.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "can_frame.h"
#include "can_nodes.h"
#include "compile_temporaries.h"
#include "kovo_process.h"
#include "settings.h"
#include "timed_assignments.h"
#include "kovp/kovp_test_support.h"
#include "named_pipe.h"
#include "private_network.h"
#include "pseudo_terminal.h"
#include "temp_folder.h"

namespace kovo {
namespace {

using test::KovoProcess;
using test::LinePeer;
using test::child_named;
using test::InPrivateNetwork;
using test::Launch;
using ::testing::Contains;

const auto* const kQtApp = ::testing::AddGlobalTestEnvironment(new test::QtApp);

class Hardening : public ::testing::Test {
 protected:
  test::TempFolder dir;
  uint16_t kovp_port = test::free_port(true);

  // Settings that keep the server to itself, KOVP on loopback at a free port.
  std::string settings(const std::string& more) {
    return dir.write("kovo.ini", "KOVP_PORT=" + std::to_string(kovp_port) +
                                     "\nLOCAL_IP=NO\nKOVP_IP=127.0.0.1\nKOVPCLIENT0_DISABLE=YES\n"
                                     "KOVPCLIENT1_DISABLE=YES\nMONITOR_DISABLE=YES\n"
                                     "FSUIPCDISABLE=YES\n" +
                                     more);
  }
  bool answers_fresh_client() { return test::AnswersFreshClient(kovp_port); }
  static size_t count(const std::vector<std::string>& lines, const std::string& line) {
    return size_t(std::count(lines.begin(), lines.end(), line));
  }
};

TEST_F(Hardening, ASighupStormMakesOneMoreReloadAtMostAndSigtermStillEndsTheServer) {
  // Each start waits 1.5 s, so the whole storm lands while the reload it caused is pending.
  settings("CANBUS_DISABLE=YES\nVDEVICES_ENABLE=YES\nVDEVICES_WAIT=1500\nCONFIG_FILE=none.vxs\n");
  KovoProcess kovo({dir.file("kovo.ini")});
  ASSERT_TRUE(kovo.wait_for_line("Loading KOVO Script :"));
  ASSERT_TRUE(test::PumpUntil([&] { return answers_fresh_client(); }, 10000));
  for (int i = 0; i < 3000; ++i) kovo.signal(SIGHUP);
  ASSERT_TRUE(kovo.wait_for_line("*RELOADING KOVO*"));
  // The server still answers while the reload is pending.
  EXPECT_TRUE(answers_fresh_client());
  for (int i = 0; i < 3000; ++i) kovo.signal(SIGHUP);
  kovo.signal(SIGTERM);
  EXPECT_TRUE(kovo.wait_for_clean_exit(10000)) << kovo.stderr_text();
  EXPECT_LE(count(kovo.lines(), "*RELOADING KOVO*"), 2u);
}

TEST_F(Hardening, ACompileDoesNotStopTheServerAndSigtermEndsAStoppedCompiler) {
  // A program folder whose compiler stops itself once "hang" exists, and otherwise hands
  // over to the real one.
  const std::filesystem::path program = dir.path() / "bin";
  std::filesystem::create_directories(program);
  std::filesystem::copy_file(test::bin("kovo"), program / "kovo");
  const std::string pid_file = dir.file("compiler.pid");
  const std::string hang = dir.file("hang");
  {
    std::ofstream script(program / "kovo_compiler");
    script << "#!/bin/sh\nif [ -e '" << hang << "' ]; then echo $$ > '" << pid_file
           << "'; kill -STOP $$; fi\nexec '" << test::bin("kovo_compiler") << "' \"$@\"\n";
  }
  std::filesystem::permissions(program / "kovo_compiler", std::filesystem::perms::owner_all);
  dir.write("panel.txt", "Var 0001, Name START, Value 5\n");
  settings("CANBUS_DISABLE=YES\nCONFIG_FILE=panel.txt\n");

  KovoProcess kovo({dir.file("kovo.ini")}, {}, (program / "kovo").string());
  ASSERT_TRUE(kovo.wait_for_line("File compiled !"));
  ASSERT_TRUE(kovo.wait_for_line("Loading KOVO Script :"));
  ASSERT_TRUE(test::PumpUntil([&] { return answers_fresh_client(); }, 10000));

  dir.write("hang", "");
  const size_t mark = kovo.lines().size();
  kovo.signal(SIGHUP);
  ASSERT_TRUE(kovo.wait_for_line("Launch Compiler, file :", mark));
  ASSERT_TRUE(test::PumpUntil(
      [&] {
        std::error_code ec;
        return std::filesystem::file_size(pid_file, ec) > 0 && !ec;
      },
      10000));
  EXPECT_TRUE(answers_fresh_client());

  pid_t compiler = 0;
  std::ifstream(pid_file) >> compiler;
  ASSERT_GT(compiler, 0);
  kovo.signal(SIGTERM);
  EXPECT_TRUE(kovo.wait_for_clean_exit(10000)) << kovo.stderr_text();
  EXPECT_THAT(kovo.lines(), Contains("Compiler stopped"));
  // The compiler was ended and reaped with the server.
  EXPECT_NE(::kill(compiler, 0), 0);
}

TEST_F(Hardening, ASettingsFileThatNeverEndsIsRefusedAtOnceAndSigtermStillEndsTheServer) {
  // A pipe that nobody writes held the server for ever, unmoved by SIGTERM; a link to
  // /dev/zero filled its memory. Either is "cannot open the file" at once, and the
  // server runs on its defaults.
  const test::NamedPipe pipe(dir.file("pipe.ini"), std::chrono::seconds(600));
  std::filesystem::create_symlink("/dev/zero", dir.file("zero.ini"));
  const struct {
    std::string path;
    std::string why;
  } cases[] = {
      {pipe.path(), "a named pipe, not a regular file"},
      {dir.file("zero.ini"), "a character device, not a regular file"},
  };
  for (const auto& c : cases) {
    KovoProcess kovo({c.path}, {{"KOVO_FSUIPC_SEGMENT", "/kovo-test-none-" + std::to_string(::getpid())}});
    EXPECT_TRUE(kovo.wait_for_line("kovo.ini WARNING: cannot open the file (Cannot read " + c.path +
                                   ": " + c.why + "), using default values"))
        << c.path;
    EXPECT_TRUE(kovo.wait_for_line("Loading KOVO Script :")) << c.path;
    kovo.signal(SIGTERM);
    EXPECT_TRUE(kovo.wait_for_clean_exit(10000)) << c.path << ": " << kovo.stderr_text();
  }
}

// The session and the controlling terminal (0: none) of a process.
std::pair<pid_t, long> session_and_terminal(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return {0, -1};
  std::istringstream rest(text.substr(close + 2));
  char state = 0;
  pid_t parent = 0, group = 0, session = 0;
  long tty = -1;
  rest >> state >> parent >> group >> session >> tty;
  return {session, tty};
}

// What a process listens on: "tcp <address>:<port>" for each listening TCP socket and
// "udp <address>:<port>" for each UDP socket, as its own network namespace shows them.
std::vector<std::string> listening_sockets(pid_t pid) {
  const std::string proc = "/proc/" + std::to_string(pid);
  std::set<std::string> inodes;
  for (const auto& fd : std::filesystem::directory_iterator(proc + "/fd")) {
    std::error_code ec;
    const std::string target = std::filesystem::read_symlink(fd.path(), ec).string();
    if (!ec && target.rfind("socket:[", 0) == 0) inodes.insert(target.substr(8, target.size() - 9));
  }
  std::vector<std::string> found;
  for (const std::string table : {"tcp", "udp", "tcp6", "udp6"}) {
    std::ifstream in(proc + "/net/" + table);
    std::string line;
    std::getline(in, line);  // the heading
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, skip, inode;
      fields >> slot >> local >> remote >> state;
      for (int i = 0; i < 5; ++i) fields >> skip;
      fields >> inode;
      if (!inodes.count(inode) || (table.rfind("tcp", 0) == 0 && state != "0A")) continue;
      const size_t colon = local.find(':');
      const unsigned port = unsigned(std::stoul(local.substr(colon + 1), nullptr, 16));
      std::string address = local.substr(0, colon);
      if (address.size() == 8) {
        in_addr a{};
        a.s_addr = uint32_t(std::stoul(address, nullptr, 16));
        address = ::inet_ntoa(a);
      }
      found.push_back(table.substr(0, 3) + " " + address + ":" + std::to_string(port));
    }
  }
  return found;
}

// A server whose settings file was meant but not read: it says so, and once started it
// listens with KOVP (TCP 8092), the device link (UDP 8092) and the CAN link (UDP 50000) on
// 127.0.0.1 only, unless another program holds one of these ports.
void ExpectListeningOnLoopbackOnly(KovoProcess& kovo) {
  EXPECT_TRUE(kovo.wait_for_line(
      "kovo.ini WARNING: the file was not read: KOVP, the device link and the CAN link listen "
      "on 127.0.0.1 only until a reload reads it"));
  ASSERT_TRUE(kovo.wait_for_prefix("KOVP server: "));
  const pid_t pid = child_named("kovo");
  ASSERT_GT(pid, 0);
  const std::vector<std::string> bound = listening_sockets(pid);
  EXPECT_FALSE(bound.empty());
  for (const std::string& socket : bound)
    EXPECT_NE(socket.find(" 127.0.0.1:"), std::string::npos) << socket;
}

TEST_F(Hardening, ATerminalGivenAsSettingsFileNeverBecomesTheServersControllingTerminal) {
  // Started as a session leader without a terminal, the server would take the first
  // terminal it opens as its own (and its hang-up would arrive as a reload).
  const test::PseudoTerminal terminal;
  if (terminal.path().empty()) GTEST_SKIP() << "no pseudo-terminal on this machine";
  KovoProcess kovo({test::bin("kovo"), terminal.path()},
                   {{"KOVO_FSUIPC_SEGMENT", "/kovo-test-none-" + std::to_string(::getpid())}},
                   "/usr/bin/setsid");
  ASSERT_TRUE(kovo.wait_for_line("kovo.ini WARNING: cannot open the file (Cannot read " +
                                 terminal.path() +
                                 ": a character device, not a regular file), using default "
                                 "values"))
      << kovo.stderr_text();
  const pid_t pid = child_named("kovo");
  ASSERT_GT(pid, 0);
  const auto [session, tty] = session_and_terminal(pid);
  ASSERT_EQ(session, pid) << "kovo is no session leader, so the check proves nothing";
  EXPECT_EQ(tty, 0) << "kovo took the terminal as its controlling terminal";
  kovo.signal(SIGTERM);
  EXPECT_TRUE(kovo.wait_for_clean_exit(10000)) << kovo.stderr_text();
}

TEST_F(Hardening, ARefusedSettingsFileListensOnLoopbackOnlyUntilAReloadReadsIt) {
  // The defaults listen on every address; a file that exists may say otherwise.
  auto pipe = std::make_unique<test::NamedPipe>(dir.file("kovo.ini"), std::chrono::seconds(600));
  KovoProcess kovo({dir.file("kovo.ini")},
                   {{"KOVO_FSUIPC_SEGMENT", "/kovo-test-none-" + std::to_string(::getpid())}});
  ExpectListeningOnLoopbackOnly(kovo);

  // Made a regular file, it is read at the next reload.
  pipe.reset();
  std::filesystem::remove(dir.file("kovo.ini"));
  settings("CANBUS_DISABLE=YES\nCONFIG_FILE=none.vxs\n");
  std::ofstream(dir.file("kovo.ini"), std::ios::app) << "KOVP_IP=127.0.0.2\n";
  const size_t mark = kovo.lines().size();
  kovo.signal(SIGHUP);
  EXPECT_TRUE(kovo.wait_for_line("KOVP server: listening on 127.0.0.2, 127.0.0.1 port " +
                                     std::to_string(kovp_port),
                                 mark));
  kovo.signal(SIGTERM);
  EXPECT_TRUE(kovo.wait_for_clean_exit(10000)) << kovo.stderr_text();
}

TEST_F(Hardening, ASettingsFileThatLinksToNothingListensOnLoopbackOnlyUntilItsTargetAppears) {
  // kovo.ini on a stick or a share not mounted yet: the program folder's, or one named on
  // the command line, whose link points where nothing is. That is no missing file (whose
  // defaults listen on every address), and the file named is not swapped for another.
  const struct {
    const char* link;  // in the case's folder; "bin/kovo.ini" is the program folder's
    bool named;        // given on the command line
  } cases[] = {{"bin/kovo.ini", false}, {"cockpit.ini", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    test::TempFolder folder;
    const std::string program = test::own_program_folder(folder) + "/kovo";
    if (c.named) folder.write("bin/kovo.ini", "NAME=NOT THIS ONE\n");
    const std::string link = folder.file(c.link);
    std::filesystem::create_symlink(folder.file("stick/kovo.ini"), link);
    const Launch launch = InPrivateNetwork(
        c.named ? std::vector<std::string>{link} : std::vector<std::string>{}, program);
    KovoProcess kovo(launch.args,
                     {{"KOVO_FSUIPC_SEGMENT", "/kovo-test-none-" + std::to_string(::getpid())}},
                     launch.program);
    ASSERT_TRUE(kovo.wait_for_line(
        "kovo.ini WARNING: cannot open the file (Cannot read " + link + ": a link to " +
        folder.file("stick/kovo.ini") + ", which does not exist), using default values"))
        << ::testing::PrintToString(kovo.lines()) << kovo.stderr_text();
    const size_t loading = kovo.index_of("Loading KOVO config .INI :");
    ASSERT_NE(loading, KovoProcess::npos);
    EXPECT_EQ(kovo.lines().at(loading + 1), link);
    ExpectListeningOnLoopbackOnly(kovo);

    // The stick is there: the next reload reads it.
    folder.write("stick/kovo.ini", "KOVP_PORT=" + std::to_string(kovp_port) +
                                       "\nLOCAL_IP=NO\nKOVP_IP=127.0.0.2\nCANBUS_DISABLE=YES\n"
                                       "MONITOR_DISABLE=YES\nFSUIPCDISABLE=YES\n"
                                       "CONFIG_FILE=none.vxs\n");
    const size_t mark = kovo.lines().size();
    kovo.signal(SIGHUP);
    EXPECT_TRUE(kovo.wait_for_line("KOVP server: listening on 127.0.0.2, 127.0.0.1 port " +
                                       std::to_string(kovp_port),
                                   mark))
        << ::testing::PrintToString(kovo.lines());
    kovo.signal(SIGTERM);
    EXPECT_TRUE(kovo.wait_for_clean_exit(10000)) << kovo.stderr_text();
  }
}

TEST_F(Hardening, ARefusedFileIsReportedOnceAndNoKeyOfAnUnreadSettingsFileIsWarnedAbout) {
  // Both the settings file and the script it names by default are named pipes.
  const test::NamedPipe ini(dir.file("kovo.ini"), std::chrono::seconds(600));
  const test::NamedPipe script(dir.file("kovo.vxs"), std::chrono::seconds(600));
  const Launch launch = InPrivateNetwork({ini.path()}, test::own_program_folder(dir) + "/kovo");
  KovoProcess kovo(launch.args,
                   {{"KOVO_FSUIPC_SEGMENT", "/kovo-test-none-" + std::to_string(::getpid())}},
                   launch.program);
  const std::string refusal = "Cannot read " + script.path() + ": a named pipe, not a regular file";
  ASSERT_TRUE(kovo.wait_for_line("File I/O error: " + refusal))
      << ::testing::PrintToString(kovo.lines()) << kovo.stderr_text();
  // Written after the load: whatever the load reports is in the log by then.
  ASSERT_TRUE(kovo.wait_for_prefix("KOVP server: "));
  size_t told = 0;
  for (const std::string& line : kovo.lines()) {
    told += line.find(refusal) != std::string::npos ? 1 : 0;
    EXPECT_EQ(line.find(" missing, using "), std::string::npos) << line;
  }
  EXPECT_EQ(told, 1u) << ::testing::PrintToString(kovo.lines());
  EXPECT_THAT(kovo.lines(), Contains("kovo.ini WARNING: cannot open the file (Cannot read " +
                                     ini.path() +
                                     ": a named pipe, not a regular file), using default values"));
  kovo.signal(SIGTERM);
  EXPECT_TRUE(kovo.wait_for_clean_exit(10000)) << kovo.stderr_text();
}

TEST_F(Hardening, SigtermDuringALargeCompileLeavesNoTemporaryFile) {
  // The real compiler behind a wrapper that tells its process id; caught while it writes
  // its output, frozen there, and then the server is told to end. A compile that ends
  // before it is caught is tried again with a larger source.
  const std::filesystem::path program = dir.path() / "bin";
  std::filesystem::create_directories(program);
  std::filesystem::copy_file(test::bin("kovo"), program / "kovo");
  const std::string pid_file = dir.file("compiler.pid");
  {
    std::ofstream script(program / "kovo_compiler");
    script << "#!/bin/sh\necho $$ > '" << pid_file << "'\nexec '" << test::bin("kovo_compiler")
           << "' \"$@\"\n";
  }
  std::filesystem::permissions(program / "kovo_compiler", std::filesystem::perms::owner_all);
  settings("CANBUS_DISABLE=YES\nCONFIG_FILE=panel.txt\n");
  const auto temporaries = [&] { return test::OutputTemporaries(dir.path(), "panel.vxs"); };
  bool caught = false;
  for (int variables = 500; !caught && variables <= 8000; variables *= 2) {
    test::WriteLargeSource(dir.file("panel.txt"), variables);
    std::filesystem::remove(pid_file);
    KovoProcess kovo({dir.file("kovo.ini")}, {}, (program / "kovo").string());
    ASSERT_TRUE(kovo.wait_for_line("Launch Compiler, file :"));
    // Polled closely: the output is written in a fraction of the compile's time.
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    pid_t compiler = 0;
    bool ended = false;
    while (!caught && !ended && std::chrono::steady_clock::now() < until) {
      if (compiler <= 0 && std::filesystem::exists(pid_file)) std::ifstream(pid_file) >> compiler;
      if (compiler > 0 && !temporaries().empty()) {
        ::kill(compiler, SIGSTOP);
        caught = !temporaries().empty();
        if (!caught) ::kill(compiler, SIGCONT);
      }
      // Ended and reaped by the server: this source was too small to catch it writing.
      if (!caught && compiler > 0 && ::kill(compiler, 0) != 0) ended = true;
    }
    kovo.signal(SIGTERM);
    EXPECT_TRUE(kovo.wait_for_clean_exit(20000)) << kovo.stderr_text();
    if (caught) {
      EXPECT_THAT(kovo.lines(), Contains("Compiler stopped"));
    }
  }
  ASSERT_TRUE(caught) << "the compiler was never seen writing";
  EXPECT_THAT(temporaries(), ::testing::IsEmpty());
}

TEST_F(Hardening, AFailedCompileSaysTheServerRunsEmpty) {
  const std::string program = test::own_program_folder(dir);
  dir.write("panel.txt", "Var 0001\n{\n  V0002 = NOSUCHWORD\n}\n");
  settings("CANBUS_DISABLE=YES\nCONFIG_FILE=panel.txt\n");
  KovoProcess kovo({dir.file("kovo.ini")}, {}, program + "/kovo");
  ASSERT_TRUE(kovo.wait_for_line("* COMPILATION ERROR*"));
  ASSERT_TRUE(kovo.wait_for_line(
      "No script loaded: the server runs with an empty script until the next reload"));
  EXPECT_TRUE(test::PumpUntil([&] { return answers_fresh_client(); }, 10000));
  kovo.signal(SIGTERM);
  EXPECT_TRUE(kovo.wait_for_clean_exit());
}

TEST_F(Hardening, ANamedPipeInTheScriptListFailsTheCompileAndTheServerServesAgain) {
  const std::string program = test::own_program_folder(dir);
  dir.write("KOVO_Scripts/Loaded/a.txt", "Var 0001, Name START, Value 5\n");
  dir.write("kovo.lst", ".\\KOVO_Scripts\\Loaded\\a.txt\r\n");
  settings("CANBUS_DISABLE=YES\nCONFIG_FILE=kovo.lst\n");
  KovoProcess kovo({dir.file("kovo.ini")}, {}, program + "/kovo");
  ASSERT_TRUE(kovo.wait_for_line("File compiled !"));
  ASSERT_TRUE(test::PumpUntil([&] { return answers_fresh_client(); }, 20000));

  // The list now names a pipe, which a reader would wait on for ever.
  const test::NamedPipe pipe(dir.file("KOVO_Scripts/Loaded/b.txt"));
  dir.write("kovo.lst", ".\\KOVO_Scripts\\Loaded\\a.txt\r\n.\\KOVO_Scripts\\Loaded\\b.txt\r\n");
  const size_t mark = kovo.lines().size();
  kovo.signal(SIGHUP);
  ASSERT_TRUE(kovo.wait_for_line("Cannot read " + pipe.path() + ": a named pipe, not a regular file",
                                 mark));
  ASSERT_TRUE(kovo.wait_for_line(
      "No script loaded: the server runs with an empty script until the next reload", mark));
  // Requests are answered again: a registration gets its reply, not only the greeting.
  std::unique_ptr<LinePeer> peer;
  ASSERT_TRUE(test::PumpUntil(
      [&] {
        peer = LinePeer::Connect(kovp_port);
        return peer && peer->Send("Qor.Inicio:1:\r\n") && peer->Line() == "Qor.Vivo:";
      },
      20000));
  const auto reply = peer->Line(20000);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->rfind("Qor.Resp:", 0), 0u) << *reply;
  kovo.signal(SIGTERM);
  EXPECT_TRUE(kovo.wait_for_clean_exit());
}

TEST_F(Hardening, AnEmptyCompiledScriptIsNamedInTheLog) {
  dir.write("empty.vxs", "");
  settings("CANBUS_DISABLE=YES\nCONFIG_FILE=empty.vxs\n");
  KovoProcess kovo({dir.file("kovo.ini")});
  ASSERT_TRUE(kovo.wait_for_line("Script file " + dir.file("empty.vxs") +
                                 " is empty: the server runs with an empty script"));
  EXPECT_TRUE(test::PumpUntil([&] { return answers_fresh_client(); }, 10000));
  kovo.signal(SIGTERM);
  EXPECT_TRUE(kovo.wait_for_clean_exit());
}

TEST_F(Hardening, AFloodOfCanNodeAnnouncementsIsBoundedAndQuietInTheLog) {
  // The gateway is a socket of ours on loopback; the flood comes from its address.
  QUdpSocket gateway;
  ASSERT_TRUE(gateway.bind(QHostAddress::LocalHost, 0));
  const uint16_t server_port = test::free_port(false);
  settings("CANBUS_HOST=127.0.0.1\nCANBUS_PORT=" + std::to_string(gateway.localPort()) +
           "\nCANBUS_RPORT=" + std::to_string(server_port) +
           "\nCANBUS_NET=10\nCANBUS_TIMEOUT=5\nCONFIG_FILE=none.vxs\n");
  KovoProcess kovo({dir.file("kovo.ini")});
  ASSERT_TRUE(test::PumpUntil([&] { return answers_fresh_client(); }, 10000));

  const auto started = std::chrono::steady_clock::now();
  // A loaded machine's kernel may drop part of a round; the announcements are sent again
  // (at most a few rounds) until the table has overflowed.
  for (int round = 0; round < 5; ++round) {
    for (uint16_t node = 0; node < 3000; ++node) {
      const TCanFrame f = build_can_frame(CAN_KIND_NODE, uint32_t(node) << 8 | 9, 8,
                                          {0, 10, 0, 0, 0, 0, 0, 0});
      gateway.writeDatagram(reinterpret_cast<const char*>(f.data()), qint64(f.size()),
                            QHostAddress::LocalHost, server_port);
      if (node % 200 == 199) test::Pump(5);  // a datagram burst, not a lost one
    }
    if (kovo.wait_for_prefix("CANBus: node table full", 0, 3000)) break;
  }
  EXPECT_TRUE(test::PumpUntil([&] { return answers_fresh_client(); }, 10000));
  ASSERT_TRUE(kovo.wait_for_prefix("CANBus: node table full"));
  test::Pump(1500);  // the held-back count is written within the next second
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const auto& lines = kovo.lines();
  size_t connected = 0, refused = 0;
  for (const auto& l : lines) {
    if (l.rfind("Card connected:", 0) == 0) connected += RepeatedLineLimiter::LinesMeant(l);
    if (l.rfind("CANBus: node table full", 0) == 0) ++refused;
  }
  EXPECT_EQ(connected, tcbusctl::kMaxNodes);
  EXPECT_GE(refused, 1u);
  EXPECT_LE(double(refused), seconds + 2);
  kovo.signal(SIGTERM);
  EXPECT_TRUE(kovo.wait_for_clean_exit());
}

TEST_F(Hardening, StepTimesThatNeverFireAreBoundedAndNeverBlockARamp) {
  // A peer sets a TIMER's step time to 0 and keeps triggering it: the entries never
  // fire, their count is bounded apart from work that fires, the oldest go with a count
  // in the log, and a ramp set up afterwards runs without a reload.
  const std::string program = test::own_program_folder(dir);
  dir.write("panel.txt",
            "Var 0001, Name TRIGGER\n{\n  V0003 = TIMER(1000000, 1, V0002)\n}\n"
            "Var 0002, Name STEPTIME\nVar 0003, Name OUT\n");
  settings("VARDO_DISABLE=YES\nCANBUS_DISABLE=YES\nCONFIG_FILE=panel.txt\n");
  KovoProcess kovo({dir.file("kovo.ini")}, {}, program + "/kovo");
  std::unique_ptr<LinePeer> peer;
  ASSERT_TRUE(test::PumpUntil([&] { return (peer = LinePeer::Connect(kovp_port)) != nullptr; },
                              20000));
  constexpr size_t kChanges = TimedAssignmentTable::kMaxDormant + 2000;
  std::string flood;
  for (size_t i = 1; i <= kChanges; ++i)
    flood += "Qor.Resp:2=" + std::string(i % 2 ? "0" : "-1") + ":1=" + std::to_string(i) + ":\r\n";
  ASSERT_TRUE(peer->Send(flood));
  const std::string dropped = " TIMER/DELAY entries with a step time of 0 or less";
  ASSERT_TRUE(kovo.wait_for_prefix("Timed work: 2000" + dropped, 0, 60000));
  // Every drop is counted, in a line or two, not a line each.
  EXPECT_EQ(test::LoggedEvents(kovo.lines(), dropped), 2000u);
  EXPECT_LT(std::count_if(kovo.lines().begin(), kovo.lines().end(),
                          [&](const std::string& l) { return l.find(dropped) != l.npos; }),
            100);
  EXPECT_EQ(kovo.index_of("Script error: ETimedTableFull: 50000 TIMER and DELAY entries "
                          "pending, new entry refused"),
            KovoProcess::npos);
  EXPECT_TRUE(answers_fresh_client());

  // A ramp set up now runs.
  std::unique_ptr<LinePeer> watcher = LinePeer::Connect(kovp_port);
  ASSERT_TRUE(watcher);
  ASSERT_TRUE(watcher->Send("Qor.Inicio:3:\r\n"));
  ASSERT_EQ(watcher->Line(), "Qor.Vivo:");
  watcher->Send("Qor.Resp:2=1:\r\nQor.Resp:1=7:\r\n");
  bool ramped = false;
  for (int i = 0; i < 10 && !ramped; ++i) ramped = watcher->Line(5000) == "Qor.Resp:3=1:";
  EXPECT_TRUE(ramped);
  kovo.signal(SIGTERM);
  EXPECT_TRUE(kovo.wait_for_clean_exit());
}

TEST(Example, ListensOnLoopbackOnlyAndItsStarterNeedsKovo) {
  const std::filesystem::path source = std::filesystem::path(KOVO_TEST_DATA) / ".." / "..";
  SettingsReader reader([](const std::string&) {});
  test::TempFolder program;
  reader.load((source / "examples" / "kovo.ini").string(), program.path().string() + "/");
  EXPECT_FALSE(reader.settings.local_ip);
  EXPECT_EQ(reader.settings.kovp_ip, "127.0.0.1");

  // Without kovo in the folder given, the starter fails instead of claiming success.
  const std::string command = "bash '" + (source / "scripts" / "run-example.sh").string() + "' '" +
                              program.path().string() + "' 2>/dev/null";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace kovo
