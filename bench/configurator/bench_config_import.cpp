// "Importar TXT" of a 50,000-line source into config_kovo's tree (offscreen): the compile
// with its busy window, the log filled, the tree view reset and repainted.
// Target: under 1 s.
#include <QApplication>
#include <QTemporaryDir>
#include <QTreeView>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "compile_commands.h"
#include "compile_windows.h"
#include "bench_config_support.h"
#include "desktop.h"
#include "main_window.h"
#include "theme.h"
#include "user_dialogs.h"

namespace {

using Clock = std::chrono::steady_clock;

// 5,000 variables of ten lines each.
std::string generate_source() {
  std::string s;
  for (int v = 0; v < 5000; ++v) {
    const std::string n = std::to_string(v);
    const std::string next = std::to_string((v + 1) % 5000);
    s += "Var " + n + ", Name N" + n + ", Link FSUIPC_IN, Offset $0BC0, Length 2 // gear\n";
    s += "{\n  IF V" + n + " > 5\n  {\n    V" + next + " = V" + n + " + 1 // step\n  }\n";
    s += "  ELSE\n  {\n    V" + n + " = TIMER V" + next + ", 10, 100\n  }\n}\n";
  }
  return s;
}

class NoDialogs : public kovo::bench::NoFileDialogs {
 public:
  kovo::BoxAnswer message_box(std::string_view, std::string_view text, kovo::BoxIcon,
                              kovo::BoxButtons, kovo::BoxAnswer answer) override {
    std::fprintf(stderr, "box: %.*s\n", int(text.size()), text.data());
    return answer;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  kovo::Theme theme(app);
  QTemporaryDir temp;
  const std::string folder = temp.path().toStdString() + "/";
  const std::string source = generate_source();
  const std::string path = folder + "large.txt";
  std::ofstream(path, std::ios::binary) << source;
  size_t lines = 0;
  for (char c : source) lines += c == '\n';

  NoDialogs dialogs;
  kovo::bench::NoDesktop desktop;
  kovo::ConfigSession session(folder, dialogs);
  kovo::ConfigMainWindow window(session, dialogs, desktop);
  window.resize(900, 700);
  window.show();
  kovo::CompileCommands commands(session);
  kovo::install_compile_commands(window, session, commands, dialogs);
  kovo::LogWindow log;
  bool failed = true;
  commands.show_log = [&](const kovo::CompileReport& r) {
    log.show_report(r);
    failed = r.failed;
  };
  app.processEvents();

  const auto start = Clock::now();
  commands.import_source(path);
  window.tree_view()->viewport()->repaint();
  app.processEvents();
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  std::printf("import of %zu source lines into the tree: %.1f ms (target < 1000 ms) %s%s\n", lines,
              ms, ms < 1000 ? "PASS" : "FAIL", failed ? " [compile failed]" : "");
  return failed ? 1 : 0;
}
