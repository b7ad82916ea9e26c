// The runtime in-process with a stand-in card layer: what the 10 ms tick does with the
// engine's timed work and the cards when a script line fails or the main thread stalls,
// and what start, reload and shutdown do with the card layer.
#include "server_runtime.h"

#include <QCoreApplication>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "compiled_file.h"
#include "kovo_process.h"
#include "shm_fsuipc_link.h"
#include "temp_folder.h"
#include "user_dialogs.h"

namespace kovo {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;

const auto* const kQtApp = ::testing::AddGlobalTestEnvironment(new test::QtApp);

// Records what the runtime asks of the card layer; on request, stalls the main thread
// inside one poll.
struct FakeCards : CardIo {
  int starts = 0, shutdowns = 0, writes = 0;
  std::vector<int32_t> counter_at_poll;  // variable 2 at each input poll
  int stall_at_poll = -1;
  void start(const SettingsReader&) override { ++starts; }
  void shutdown() override { ++shutdowns; }
  bool running() const override { return true; }
  void write_outputs() override { ++writes; }
  void poll_inputs(ScriptEngine& engine, const ErrorFn&) override {
    counter_at_poll.push_back(engine.vari(2).valor);
    if (int(counter_at_poll.size()) == stall_at_poll)
      std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  }
};

ScriptRecord var_record(int32_t index, int32_t nvar) {
  ScriptRecord r;
  r.index = index;
  r.var.activo = true;
  r.var.nvar = nvar;
  r.var.nombre = "V" + std::to_string(nvar);
  return r;
}

ScriptRecord function_record(int32_t index, int32_t parent, int32_t fn, std::array<int32_t, 4> kinds,
                             std::array<double, 4> values) {
  ScriptRecord r;
  r.index = index;
  r.is_variable = false;
  r.lin.activo = true;
  r.lin.padre = parent;
  r.lin.tipo = LINE_FUNCTION;
  r.lin.funcion = fn;
  r.lin.vari = kinds;
  r.lin.valor = values;
  return r;
}

class RuntimeFixture : public ::testing::Test {
 protected:
  test::TempFolder dir;
  std::vector<std::string> lines;
  RuntimeLog log{false};
  HeadlessDialogs dialogs{[this](const std::string& t) { log.line(t); }};
  FakeCards* cards = nullptr;
  std::unique_ptr<ServerRuntime> runtime;

  void SetUp() override { log.add_observer([this](const std::string& l) { lines.push_back(l); }); }

  // Variable 1 starts a ramp of variable 2 by 1 every tick; every change of variable 2
  // runs a DIV by zero.
  void start_with_failing_ramp() {
    std::vector<ScriptRecord> records;
    ScriptRecord v1 = var_record(0, 1);
    v1.var.valori = 1;
    v1.var.valori_b = true;
    records.push_back(v1);
    records.push_back(function_record(1, 0, FN_TIMER, {OPERAND_VARIABLE, OPERAND_CONSTANT,
                                                       OPERAND_CONSTANT, OPERAND_CONSTANT},
                                      {2, 1000000, 1, 1}));
    records.push_back(var_record(2, 2));
    records.push_back(function_record(3, 2, FN_DIV, {OPERAND_VARIABLE, OPERAND_VARIABLE,
                                                     OPERAND_CONSTANT, OPERAND_NONE},
                                      {3, 2, 0, 0}));
    records.push_back(var_record(4, 3));
    std::string bytes;
    for (const auto& r : records) {
      const auto b = encode_vxs_record(r);
      bytes.append(reinterpret_cast<const char*>(b.data()), b.size());
    }
    dir.write("ramp.vxs", bytes);
    start("KOVP_PORT=1\nKOVPCLIENT0_DISABLE=YES\nKOVPCLIENT1_DISABLE=YES\nCANBUS_DISABLE=YES\n"
          "FSUIPCDISABLE=YES\nCONFIG_FILE=ramp.vxs\n");
  }
  void start(const std::string& ini) {
    ServerRuntime::Options o;
    o.program_folder = dir.path().string();
    o.arguments = {dir.write("kovo.ini", "MONITOR_DISABLE=YES\n" + ini)};
    auto fake = std::make_unique<FakeCards>();
    cards = fake.get();
    o.cards = std::move(fake);
    o.sim = std::make_unique<ShmFsuipcLink>("/kovo-rt-none-" + std::to_string(getpid()));
    runtime = std::make_unique<ServerRuntime>(std::move(o), log, dialogs);
    runtime->Start();
  }
  // Runs the main loop until `done` holds; the limit only ends a test that would hang.
  template <class F>
  bool run_until(F done) {
    for (int i = 0; i < 4000 && !done(); ++i) {
      QCoreApplication::processEvents(QEventLoop::AllEvents);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
  }
};

TEST_F(RuntimeFixture, AFailingLineDoesNotStopTheTicksWork) {
  start_with_failing_ramp();
  ASSERT_TRUE(run_until([&] { return cards->counter_at_poll.size() >= 5; }));
  EXPECT_THAT(lines, Contains(HasSubstr("Script error: EDivByZero")));
  // The ramp goes on, and so do card outputs and inputs, tick after tick.
  EXPECT_GT(cards->counter_at_poll.back(), cards->counter_at_poll.front());
  EXPECT_GE(cards->writes, 5);
}

TEST_F(RuntimeFixture, AStalledMainThreadRunsAtMostAHundredTicksAtOnce) {
  start_with_failing_ramp();
  cards->stall_at_poll = 3;
  ASSERT_TRUE(run_until([&] { return cards->counter_at_poll.size() >= 5; }));
  const auto& c = cards->counter_at_poll;
  EXPECT_EQ(c[3] - c[2], 100);  // 250 ticks were due; one wake-up ran 100
  for (size_t i = 1; i < c.size(); ++i) EXPECT_LE(c[i] - c[i - 1], 100);
}

TEST_F(RuntimeFixture, ReloadAndShutdownHandTheCardLayerItsTurns) {
  start("FSUIPCDISABLE=YES\nVDEVICES_ENABLE=YES\nVDEVICES_WAIT=100000\n");
  EXPECT_TRUE(runtime->start_pending());
  EXPECT_EQ(cards->starts, 1);
  runtime->ReloadButton();  // held back while the start is pending
  EXPECT_EQ(cards->shutdowns, 0);
  runtime->TrayReload();  // never held back
  EXPECT_EQ(cards->shutdowns, 1);
  EXPECT_EQ(cards->starts, 2);
  EXPECT_TRUE(runtime->start_pending());
  runtime->Exit();
  EXPECT_TRUE(runtime->ended());
  EXPECT_FALSE(runtime->runtime_running());
  runtime->TrayReload();  // nothing after the end
  EXPECT_EQ(cards->starts, 2);
}

TEST_F(RuntimeFixture, RequestsFromOtherThreadsAreServedByTheHousekeepingTimer) {
  start("FSUIPCDISABLE=YES\nVARDO_DISABLE=YES\n");
  ASSERT_TRUE(run_until([&] { return runtime->runtime_running(); }));
  std::thread([&] { runtime->RequestReset(); }).join();
  ASSERT_TRUE(run_until([&] { return std::count(lines.begin(), lines.end(), "*RELOADING KOVO*") == 1; }));
  ASSERT_TRUE(run_until([&] { return runtime->runtime_running(); }));
  std::thread([&] { runtime->RequestShutdown(); }).join();
  ASSERT_TRUE(run_until([&] { return runtime->ended(); }));
  EXPECT_EQ(cards->starts, 0);  // cards disabled
}

}  // namespace
}  // namespace kovo
