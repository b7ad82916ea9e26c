// The real kovo program on settings and scripts in a temporary folder: its log lines,
// the script compile, the loader's warnings, the simulator exchange over a shared-memory
// segment, reload by SIGHUP and shutdown by SIGTERM.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <limits>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

#include "bytes.h"
#include "compiled_file.h"
#include "fsuipc_bridge.h"
#include "kovo_process.h"
#include "temp_folder.h"

namespace kovo {
namespace {

using test::bin;
using test::KovoProcess;
using test::own_program_folder;
using ::testing::Contains;
using ::testing::Not;

const auto* const kQtApp = ::testing::AddGlobalTestEnvironment(new test::QtApp);

constexpr const char* kQuiet =
    "KOVP_PORT=8092\r\nKOVPCLIENT0_DISABLE=YES\r\nKOVPCLIENT1_DISABLE=YES\r\n"
    "CANBUS_DISABLE=YES\r\nMONITOR_DISABLE=YES\r\n";

class KovoRun : public ::testing::Test {
 protected:
  test::TempFolder dir;

  std::string settings(const std::string& text) { return dir.write("kovo.ini", text); }
  // Ends the server by SIGTERM and expects an orderly exit.
  void stop(KovoProcess& kovo) {
    kovo.signal(SIGTERM);
    EXPECT_TRUE(kovo.wait_for_clean_exit()) << kovo.stderr_text();
  }
};

TEST_F(KovoRun, SettingsWarningsAreLoggedInOrder) {
  const std::string ini = settings(
      "FSUIPCREFRESH=abc\nGANTRY=1,2,3\nGANTRY=200,1,1,1\n#0=x\nVDEVICES_PORT=0\n"
      "FSUIPCDISABLE=YES\nMONITOR_DISABLE=YES\nCONFIG_FILE=absent.vxs\n");
  KovoProcess kovo({ini});
  ASSERT_TRUE(kovo.started());
  ASSERT_TRUE(kovo.wait_for_line("File not found: " + dir.file("absent.vxs")));
  const std::vector<std::string> expected = {
      "Welcome to KOVO",
      "Starting KOVO",
      "Loading KOVO config .INI :",
      ini,
      "kovo.ini WARNING: FSUIPCREFRESH=ABC is not valid, using 1000",
      "kovo.ini WARNING: GANTRY=1,2,3 is not valid (4 numbers separated by commas expected), "
      "line ignored",
      "kovo.ini WARNING: GANTRY=200,1,1,1: IDX must be 0..127, line ignored",
      "kovo.ini WARNING: #0: key number must be 1..400, line ignored",
      "kovo.ini WARNING: VDEVICES_PORT=0 is not valid, using 9000",
      "kovo.ini WARNING: KOVP_PORT missing, using 8092",
      "kovo.ini WARNING: KOVPCLIENT0_PORT missing, using 8096",
      "kovo.ini WARNING: KOVPCLIENT1_PORT missing, using 8097",
      "kovo.ini WARNING: CANBUS_PORT missing, using 8300",
      "kovo.ini WARNING: CANBUS_RPORT missing, using 50000",
      "kovo.ini WARNING: CANBUS_NET missing, using 10",
      "Initializing Vardo Module",
      "Loading KOVO Script :",
      dir.file("absent.vxs"),
      "File not found: " + dir.file("absent.vxs"),
  };
  // The default CAN port may be held by a server of a test running at once; that report
  // (a "***" line and its indented advice) is not a settings warning.
  std::vector<std::string> lines;
  bool after_report = false;
  for (const std::string& l : kovo.lines()) {
    const bool report = l.rfind("*** ", 0) == 0 || (after_report && l.rfind("    ", 0) == 0);
    after_report = report;
    if (!report) lines.push_back(l);
  }
  ASSERT_GE(lines.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + expected.size()), expected);
  stop(kovo);
}

TEST_F(KovoRun, ParametersAreJoinedIntoTheSettingsPath) {
  const std::string ini = dir.write("my cockpit.ini", std::string(kQuiet) + "FSUIPCDISABLE=YES\n");
  KovoProcess kovo({dir.file("my"), "cockpit.ini"});
  ASSERT_TRUE(kovo.wait_for_line(ini));
  stop(kovo);
  // A file that does not exist: kovo.ini in the program folder.
  KovoProcess other({dir.file("nothing.ini")});
  ASSERT_TRUE(other.wait_for_line(bin("kovo.ini")));
  stop(other);
}

// A compiled script file built record by record, as a crafted file may come.
std::string craft_vxs(const test::TempFolder& dir, const std::string& name,
                      const std::vector<ScriptRecord>& records) {
  std::string bytes;
  for (const auto& r : records) {
    const auto b = encode_vxs_record(r);
    bytes.append(reinterpret_cast<const char*>(b.data()), b.size());
  }
  return dir.write(name, bytes);
}

ScriptRecord var_record(int32_t index, int32_t nvar, const std::string& nombre) {
  ScriptRecord r;
  r.index = index;
  r.is_variable = true;
  r.var.activo = true;
  r.var.nvar = nvar;
  r.var.nombre = nombre;
  return r;
}

ScriptRecord line_record(int32_t index, int32_t parent, c_lin lin) {
  ScriptRecord r;
  r.index = index;
  r.is_variable = false;
  lin.activo = true;
  lin.padre = parent;
  r.lin = lin;
  return r;
}

TEST_F(KovoRun, ACraftedScriptGivesWarningsNotACrash) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<ScriptRecord> records;
  records.push_back(var_record(0, 12000, "BIG"));
  records.push_back(var_record(1, std::numeric_limits<int32_t>::min(), "MIN"));
  ScriptRecord v5 = var_record(2, 5, "NAN");
  v5.var.valori = 1;
  v5.var.valori_b = true;
  records.push_back(v5);
  c_lin assign;
  assign.tipo = LINE_ASSIGN;
  assign.vari = {OPERAND_VARIABLE, OPERAND_CONSTANT, OPERAND_CONSTANT, 0};
  assign.valor = {nan, nan, 1e300, 0};
  assign.operador = OP_DIV;
  records.push_back(line_record(3, 2, assign));
  records.push_back(line_record(4, 999, assign));  // its parent is nowhere
  ScriptRecord v7 = var_record(5, 7, "DIVZERO");
  v7.var.valori = 3;
  v7.var.valori_b = true;
  v7.var.link = LINK_FSUIPC_OUT;
  v7.var.longitud = std::numeric_limits<int32_t>::max();
  v7.var.cifras = -2000000000;
  v7.var.varl = "$FFFFFFFFFFFF";
  records.push_back(v7);
  c_lin div0;
  div0.tipo = LINE_ASSIGN;
  div0.vari = {OPERAND_VARIABLE, OPERAND_VARIABLE, OPERAND_CONSTANT, 0};
  div0.valor = {8, 7, 0, 0};
  div0.operador = OP_DIV;
  records.push_back(line_record(6, 5, div0));
  for (int i = 0; i < 52; ++i) records.push_back(var_record(7 + i, 20000 + i, "X"));
  const std::string vxs = craft_vxs(dir, "crafted.vxs", records);
  settings(std::string(kQuiet) + "CONFIG_FILE=crafted.vxs\n");

  KovoProcess kovo({dir.file("kovo.ini")});
  ASSERT_TRUE(kovo.wait_for_prefix("SCRIPT: "));
  const auto& lines = kovo.lines();
  EXPECT_THAT(lines, Contains("SCRIPT WARNING: Var 12000 (BIG): number outside 0..9999, "
                              "variable ignored"));
  EXPECT_THAT(lines, Contains("SCRIPT WARNING: more warnings not shown"));
  EXPECT_THAT(lines, Contains("SCRIPT: 56 warning(s), see above"));
  // Still serving: a reload works and so does the end.
  const size_t mark = lines.size();
  kovo.signal(SIGHUP);
  ASSERT_TRUE(kovo.wait_for_line("*RELOADING KOVO*", mark));
  ASSERT_TRUE(kovo.wait_for_line("SCRIPT: 56 warning(s), see above", mark));
  stop(kovo);
}

TEST_F(KovoRun, AnOldScriptVersionIsRefused) {
  ScriptRecord r = var_record(0, 1, "A");
  auto b = encode_vxs_record(r);
  b[0] = 4;
  const std::string path =
      dir.write("old.vxs", std::string(reinterpret_cast<const char*>(b.data()), b.size()));
  settings(std::string(kQuiet) + "FSUIPCDISABLE=YES\nCONFIG_FILE=old.vxs\n");
  KovoProcess kovo({dir.file("kovo.ini")});
  ASSERT_TRUE(kovo.wait_for_line("Invalid script file version 4 (expected 5): " + path));
  EXPECT_THAT(kovo.lines(), Contains("Warning // Aviso: File Version INVALID // Version invalida "
                                     "de fichero\r"));
  stop(kovo);
}

TEST_F(KovoRun, AScriptSourceIsCompiledFirst) {
  dir.write("panel.txt",
            "Var 0001, Name START, Value 5\n{\n  V0002 = V0001 * 3\n}\nVar 0002, Name OUT\n");
  settings(std::string(kQuiet) + "FSUIPCDISABLE=YES\nCONFIG_FILE=panel.txt\n");
  const std::string program = own_program_folder(dir);
  KovoProcess kovo({dir.file("kovo.ini")}, {}, program + "/kovo");
  ASSERT_TRUE(kovo.wait_for_line("File compiled !"));
  ASSERT_TRUE(kovo.wait_for_line(dir.file("panel.vxs")));
  EXPECT_THAT(kovo.lines(), Contains("Compiler: " + program + "/kovo_compiler"));
  EXPECT_THAT(kovo.lines(), Not(Contains("* COMPILATION ERROR*")));
  stop(kovo);

  // A source that does not compile loads nothing, not even the file compiled before.
  dir.write("panel.txt", "Var 0001, Name START, Value 5\n{\n  V0002 = NOSUCHWORD\n}\n");
  KovoProcess failed({dir.file("kovo.ini")}, {}, program + "/kovo");
  ASSERT_TRUE(failed.wait_for_line("* COMPILATION ERROR*"));
  failed.signal(SIGTERM);
  EXPECT_TRUE(failed.wait_for_clean_exit());
  EXPECT_THAT(failed.lines(), Not(Contains("Loading KOVO Script :")));
}

TEST_F(KovoRun, SighupWhileAStartIsPendingReloadsOnceAfterIt) {
  // The start waits 1.5 s after the settings read, so the signals land while it is pending.
  settings(std::string(kQuiet) +
           "FSUIPCDISABLE=YES\nVDEVICES_ENABLE=YES\nVDEVICES_WAIT=1500\nCONFIG_FILE=none.vxs\n");
  KovoProcess kovo({dir.file("kovo.ini")});
  ASSERT_TRUE(kovo.wait_for_line("Initializing Vardo Module"));
  for (int i = 0; i < 3; ++i) kovo.signal(SIGHUP);
  // The pending start goes on; the three requests make one reload after it.
  ASSERT_TRUE(kovo.wait_for_line("Loading KOVO Script :"));
  const size_t loaded = kovo.index_of("Loading KOVO Script :");
  ASSERT_TRUE(kovo.wait_for_line("*RELOADING KOVO*", loaded));
  // No reload came before the load: told by the order of the lines, not by when they
  // were read (the reload follows the load within a millisecond).
  const size_t reload = kovo.index_of("*RELOADING KOVO*", loaded);
  EXPECT_EQ(kovo.index_of("*RELOADING KOVO*"), reload);
  ASSERT_TRUE(kovo.wait_for_line("Loading KOVO Script :", reload));
  {
    const auto& lines = kovo.lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "*RELOADING KOVO*"), 1);
  }
  // With the runtime running, a SIGHUP reloads at once.
  const size_t mark = kovo.lines().size();
  kovo.signal(SIGHUP);
  ASSERT_TRUE(kovo.wait_for_line("*RELOADING KOVO*", mark));
  ASSERT_TRUE(kovo.wait_for_line("Loading KOVO Script :", mark));
  stop(kovo);
}

TEST_F(KovoRun, TheEmulatedCardIsListedWithoutTheMonitorLink) {
  // MONITOR_DISABLE (in kQuiet) turns off the presence line, which refreshed the list too.
  settings(std::string(kQuiet) + "FSUIPCDISABLE=YES\nGANTRY=0,0,1,0\n");
  KovoProcess kovo({dir.file("kovo.ini")});
  const std::string connected = "Card connected: IDX = 0 - Gantry Shadow - Device = $000";
  ASSERT_TRUE(kovo.wait_for_line(connected));
  ASSERT_TRUE(kovo.wait_for_line("Cards: 1 connected (Running)"));

  const size_t mark = kovo.lines().size();
  kovo.signal(SIGHUP);
  ASSERT_TRUE(kovo.wait_for_line("*RELOADING KOVO*", mark));
  const size_t reload = kovo.index_of("*RELOADING KOVO*", mark);
  ASSERT_TRUE(kovo.wait_for_line(connected, reload));
  // The state line may have caught the empty list during the reload; it follows the
  // list back to one card.
  auto last_cards_line = [&] {
    std::string last;
    for (const std::string& l : kovo.lines())
      if (l.rfind("Cards: ", 0) == 0) last = l;
    return last;
  };
  for (int i = 0; i < 5 && last_cards_line() != "Cards: 1 connected (Running)"; ++i)
    kovo.wait_for_prefix("Cards: ", kovo.lines().size());
  EXPECT_EQ(last_cards_line(), "Cards: 1 connected (Running)");
  stop(kovo);
}

TEST_F(KovoRun, SigintEndsTheServerToo) {
  settings(std::string(kQuiet) + "FSUIPCDISABLE=YES\n");
  KovoProcess kovo({dir.file("kovo.ini")});
  ASSERT_TRUE(kovo.wait_for_line("Loading KOVO Script :"));
  kovo.signal(SIGINT);
  EXPECT_TRUE(kovo.wait_for_clean_exit());
}

TEST_F(KovoRun, ALogReaderThatGoesAwayDoesNotEndTheServer) {
  // Started as a shell or a service manager starts it: standard output a pipe, and the
  // default action for a write to a pipe nobody reads, which ends the process.
  settings(std::string(kQuiet) + "FSUIPCDISABLE=YES\nVARDO_DISABLE=YES\n");
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  std::string program = bin("kovo"), ini = dir.file("kovo.ini");
  // Only async-signal-safe calls between fork and exec.
  char* const argv[] = {program.data(), ini.data(), nullptr};
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::signal(SIGPIPE, SIG_DFL);
    ::dup2(out[1], STDOUT_FILENO);
    ::close(out[0]);
    ::close(out[1]);
    ::execv(argv[0], argv);
    ::_exit(127);
  }
  ::close(out[1]);
  // The first lines arrive, then the reader goes away.
  char buf[256];
  ASSERT_GT(::read(out[0], buf, sizeof buf), 0);
  ::close(out[0]);
  ::kill(pid, SIGHUP);  // a reload writes log lines to the pipe nobody reads
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ::kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  if (WIFEXITED(status)) {
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}

// Waits until `done` holds; the limit only ends a test that would hang.
template <class F>
bool eventually(F done) {
  for (int i = 0; i < 400 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return done();
}

TEST_F(KovoRun, SimulatorOffsetsOfEveryLengthMoveBothWays) {
  const std::string segment = "/kovo-rt-proc-" + std::to_string(getpid());
  auto sim = FsuipcBridge::create(segment, 0x70250003, 8);
  ASSERT_TRUE(sim);
  auto put = [&](uint32_t offset, std::vector<uint8_t> b) { ASSERT_TRUE(sim->write(offset, b)); };
  auto at = [&](uint32_t offset, size_t n) {
    std::vector<uint8_t> b(n);
    sim->read(offset, b);
    return b;
  };
  put(0x200, {200});
  put(0x201, {200});
  put(0x202, {0x18, 0xFC});  // -1000
  put(0x204, {0x18, 0xFC});
  put(0x208, {0x2A, 0x00, 0x00, 0x80});
  std::vector<uint8_t> d(8);
  put_f64(d.data(), 1013.256);
  put(0x210, d);

  // Each read variable copies its value to a write variable of another length.
  dir.write("sim.txt",
            "Var 0001, Link FSUIPC_IN, Offset $0200, Length 1, Type 1\n{\n  V0101 = V0001\n}\n"
            "Var 0002, Link FSUIPC_IN, Offset $0201, Length 1\n{\n  V0102 = V0002\n}\n"
            "Var 0003, Link FSUIPC_IN, Offset $0202, Length 2, Type 1\n{\n  V0103 = V0003\n}\n"
            "Var 0004, Link FSUIPC_IN, Offset $0204, Length 2\n{\n  V0104 = V0004\n}\n"
            "Var 0005, Link FSUIPC_IN, Offset $0208, Length 4\n{\n  V0105 = V0005\n}\n"
            "Var 0006, Link FSUIPC_IN, Offset $0210, Length 8, Numbers 2\n{\n  V0106 = V0006\n}\n"
            "Var 0101, Link FSUIPC_OUT, Offset $0300, Length 4\n"
            "Var 0102, Link FSUIPC_OUT, Offset $0304, Length 4\n"
            "Var 0103, Link FSUIPC_OUT, Offset $0308, Length 2\n"
            "Var 0104, Link FSUIPC_OUT, Offset $030C, Length 4\n"
            "Var 0105, Link FSUIPC_OUT, Offset $0310, Length 8, Numbers 2\n"
            "Var 0106, Link FSUIPC_OUT, Offset $0320, Length 1\n"
            "Var 0107, Link FSUIPC_OUT, Offset $0330, Length 2, Value -1\n");
  settings(std::string(kQuiet) + "FSUIPCREFRESH=20\nCONFIG_FILE=sim.txt\n");
  KovoProcess kovo({dir.file("kovo.ini")}, {{"KOVO_FSUIPC_SEGMENT", segment}},
                   own_program_folder(dir) + "/kovo");
  ASSERT_TRUE(kovo.wait_for_line("File compiled !")) << kovo.stderr_text();

  ASSERT_TRUE(eventually([&] { return at(0x330, 2) == std::vector<uint8_t>{255, 255}; }));
  ASSERT_TRUE(eventually([&] { return get_i32(at(0x310, 8).data() + 4) != 0; }));
  EXPECT_EQ(get_i32(at(0x300, 4).data()), -56);
  EXPECT_EQ(get_i32(at(0x304, 4).data()), 200);
  EXPECT_EQ(at(0x308, 2), (std::vector<uint8_t>{0x18, 0xFC}));
  EXPECT_EQ(get_i32(at(0x30C, 4).data()), 64536);
  EXPECT_DOUBLE_EQ(get_f64(at(0x310, 8).data()), -2147483606 / 100.0);
  EXPECT_EQ(at(0x320, 1), std::vector<uint8_t>{101326 & 0xFF});

  // A new value in the simulator travels through the script and back.
  put(0x208, {0x10, 0x27, 0x00, 0x00});  // 10000
  ASSERT_TRUE(eventually([&] { return get_f64(at(0x310, 8).data()) == 100.0; }));
  stop(kovo);
}

}  // namespace
}  // namespace kovo
