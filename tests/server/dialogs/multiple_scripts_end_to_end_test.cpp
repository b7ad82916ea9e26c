// Multiple Scripts end to end: the dialog saves two sources, the real server reloads,
// kovo_compiler compiles kovo.lst, and both merged sources run.
#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "file_bytes.h"
#include "kovo_process.h"  // own_program_folder, free_port
#include "multiple_scripts_window.h"
#include "recording_dialogs.h"
#include "runtime_log.h"
#include "server_runtime.h"
#include "shm_fsuipc_link.h"
#include "temp_folder.h"

namespace kovo {
namespace {

using ::testing::Contains;

template <class F>
bool run_until(F done) {
  for (int i = 0; i < 4000 && !done(); ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

// The value of the variable that the loaded script names `name`; nullopt when none.
std::optional<int32_t> value_of(ServerRuntime& rt, const std::string& name) {
  for (const Tnodo* n = rt.engine().tree().primer; n; n = n->level)
    if (n->tipo == 0 && n->v.nombre == name) return rt.engine().vari(n->v.nvar).valor;
  return std::nullopt;
}

TEST(MultipleScriptsEndToEnd, TwoSourcesSavedCompileAndRunAfterTheReload) {
  test::TempFolder dir;
  const std::string program = test::own_program_folder(dir) + "/";
  const std::string ini = dir.write(
      "kovo.ini", "KOVP_PORT=" + std::to_string(test::free_port(true)) +
                      "\r\nKOVPCLIENT0_DISABLE=YES\r\nKOVPCLIENT1_DISABLE=YES\r\nCANBUS_DISABLE=YES\r\n"
                      "FSUIPCDISABLE=YES\r\nMONITOR_DISABLE=YES\r\nVARDO_DISABLE=YES\r\n"
                      "CONFIG_FILE=kovo.vxs\r\n");
  // Both sources use the same numbers and names: the merge and the grouping part them.
  dir.write("KOVO_Scripts/left.txt",
            "// left seat\r\nVar 0001, Name Switch, Value 5\r\n{\r\n  &Lamp = &Switch + 1\r\n}\r\n"
            "Var 0002, Name Lamp\r\n");
  dir.write("KOVO_Scripts/right.txt",
            "Var 0001, Name Switch, Value 40\r\n{\r\n  &Lamp = &Switch * 2\r\n}\r\n"
            "Var 0002, Name Lamp, Link USB_PUSHPAD, Device 1\r\n");
  std::filesystem::create_directories(dir.path() / "KOVO_Scripts/Temp");
  std::filesystem::create_directories(dir.path() / "KOVO_Scripts/Loaded");

  std::vector<std::string> lines;
  RuntimeLog log{false};
  log.add_observer([&lines](const std::string& l) { lines.push_back(l); });
  test::RecordingDialogs<test::box_text> dialogs;
  ServerRuntime::Options o;
  o.program_folder = program;
  o.arguments = {ini};
  o.sim = std::make_unique<ShmFsuipcLink>("/kovo-dlg-none-" + std::to_string(getpid()));
  ServerRuntime runtime(std::move(o), log, dialogs);
  runtime.Start();
  ASSERT_TRUE(run_until([&] { return runtime.runtime_running(); }));

  {
    MultipleScriptsWindow w(ini, dialogs);
    w.show();
    for (int row : {0, 1}) {
      w.available_list()->setCurrentRow(row);
      QTest::mouseClick(w.button("Load Script"), Qt::LeftButton);
    }
    dialogs.answer = BoxAnswer::Yes;
    QTest::mouseClick(w.button("Save && Exit"), Qt::LeftButton);
    ASSERT_EQ(w.result(), QDialog::Accepted) << (dialogs.boxes.empty() ? "" : dialogs.boxes.back());
  }
  EXPECT_EQ(test::read_bytes(dir.file("kovo.lst")),
            ".\\KOVO_Scripts\\Loaded\\left.txt\r\n.\\KOVO_Scripts\\Loaded\\right.txt\r\n");

  // What the main window does after Multiple Scripts closes.
  runtime.ReloadButton();
  ASSERT_TRUE(run_until([&] { return runtime.runtime_running(); }));
  EXPECT_THAT(lines, Contains("File compiled !"));
  EXPECT_EQ(runtime.script_path(), dir.file("kovo.vxs"));
  EXPECT_EQ(value_of(runtime, "0LAMP"), 6);
  EXPECT_EQ(value_of(runtime, "1LAMP"), 80);
  runtime.Exit();
}

}  // namespace
}  // namespace kovo
