// config_kovo on a large script: a compiled script of 10,000 variables and 50,000 command
// lines is opened and its tree shown in the main window (offscreen), then a variable is
// deleted, another copied and pasted, each with the tree view updated and repainted.
// Targets: open and show under 1 s; copy, paste and delete under 50 ms each.
#include <QApplication>
#include <QTemporaryDir>
#include <QTreeView>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "compiled_file.h"
#include "compiler.h"
#include "bench_config_support.h"
#include "desktop.h"
#include "main_window.h"
#include "script_tree_model.h"
#include "theme.h"
#include "user_dialogs.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// 10,000 variables with five command lines each, as bench/script generates them.
std::string generate_source() {
  std::string s;
  for (int v = 0; v < kovo::kVariableCount; ++v) {
    const std::string n = std::to_string(v);
    const std::string next = std::to_string((v + 1) % kovo::kVariableCount);
    if (v % 2 == 0)
      s += "Var " + n + ", Name N" + n + ", Link FSUIPC_IN, Offset $0BC0, Length 2 // gear\n";
    else
      s += "Var " + n + ", Link VARDO_OUT, Device 1, Output " + std::to_string(v % 256) + "\n";
    s += "{\n  IF V" + n + " > 5\n  {\n    V" + next + " = V" + n + " + 1 // step\n  }\n";
    s += "  ELSE\n  {\n    V" + n + " = TIMER(V" + next + ", 10, 100)\n  }\n";
    s += "  C0 = V" + n + " AND 1\n}\n";
  }
  return s;
}

// Every question is answered Yes; nothing waits.
class YesDialogs : public kovo::bench::NoFileDialogs {
 public:
  kovo::BoxAnswer message_box(std::string_view, std::string_view, kovo::BoxIcon, kovo::BoxButtons,
                              kovo::BoxAnswer) override {
    return kovo::BoxAnswer::Yes;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  kovo::Theme theme(app);
  QTemporaryDir temp;
  const std::string folder = temp.path().toStdString() + "/";
  const std::string path = folder + "large.vxs";
  int nodes = 0;
  {
    kovo::ScriptTree tree;
    kovo::VarNames names;
    kovo::LanguageStrings lang;
    kovo::ScriptCompiler compiler(tree, names, lang);
    compiler.compile_text(generate_source());
    if (compiler.compile_failed() || !kovo::graba(tree, path).ok) {
      std::fprintf(stderr, "the generated script does not compile\n");
      return 1;
    }
    nodes = tree.node_count();
  }

  YesDialogs dialogs;
  kovo::bench::NoDesktop desktop;
  kovo::ConfigSession session(folder, dialogs);
  kovo::ConfigMainWindow window(session, dialogs, desktop);
  window.show();
  app.processEvents();
  QTreeView& view = *window.tree_view();
  auto shown = [&] {
    app.processEvents();
    view.viewport()->repaint();
  };

  auto start = Clock::now();
  window.start({path});
  shown();
  const double open_ms = ms_since(start);
  std::printf("open and show %d variables, %d nodes: %.1f ms (target 1000 ms)\n",
              int(session.tree().variables().size()), nodes, open_ms);

  double copy_max = 0, paste_max = 0, delete_max = 0;
  for (int round = 0; round < 5; ++round) {
    // Delete first: every number is in use, and a paste needs a free one.
    window.select_node(session.tree().variables()[7000].get());
    start = Clock::now();
    window.action("edit.delete")->trigger();
    shown();
    delete_max = std::max(delete_max, ms_since(start));

    window.select_node(session.tree().variables()[5000].get());
    start = Clock::now();
    window.action("edit.copy")->trigger();
    shown();
    copy_max = std::max(copy_max, ms_since(start));

    start = Clock::now();
    window.action("edit.paste")->trigger();
    shown();
    paste_max = std::max(paste_max, ms_since(start));
  }
  std::printf("copy:   %.2f ms (slowest of 5, target 50 ms)\n", copy_max);
  std::printf("paste:  %.2f ms (slowest of 5, target 50 ms)\n", paste_max);
  std::printf("delete: %.2f ms (slowest of 5, target 50 ms)\n", delete_max);
  const bool ok = session.tree().variables().size() == size_t(kovo::kVariableCount) &&
                  open_ms < 1000 && copy_max < 50 && paste_max < 50 && delete_max < 50;
  std::printf("%s\n", ok ? "within targets" : "OUTSIDE TARGETS");
  return ok ? 0 : 1;
}
