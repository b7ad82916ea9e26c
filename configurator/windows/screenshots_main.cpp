// Draws config_kovo's windows for docs/images under the offscreen platform:
//   config_kovo_screenshot_tool <output folder>
// The main window shows the example cockpit (examples/cockpit.txt compiled) in English
// and in Spanish, with the language tables of configurator/lang.
#include <QApplication>
#include <QDir>
#include <QProgressBar>
#include <QTabBar>
#include <QTreeView>
#include <cstdio>
#include <filesystem>
#include <tuple>

#include "about_window.h"
#include "compiled_file.h"
#include "compiler.h"
#include "desktop.h"
#include "command_editor_window.h"
#include "compile_windows.h"
#include "fake_hid.h"
#include "offsets_window.h"
#include "usb_picker_window.h"
#include "encode_progress_window.h"
#include "link_picker_window.h"
#include "variable_editor_window.h"
#include "main_window.h"
#include "script_tree_model.h"
#include "theme.h"
#include "widget_dialogs.h"

namespace {

bool save(QWidget& w, const QString& folder, const char* name) {
  const QString path = folder + "/" + name;
  if (!w.grab().save(path)) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
  }
  std::printf("%s\n", qPrintable(path));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
    return 2;
  }
  kovo::Theme theme(app);
  const QString out = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(out);

  namespace fs = std::filesystem;
  // A fixed folder that reads as a user's program folder: the main window's file line
  // names it, the same from run to run (the server dialogs' pictures use it too).
  const fs::path program = fs::temp_directory_path() / "kovo-cockpit";
  fs::remove_all(program);
  fs::create_directories(program);
  const std::string folder = program.string() + "/";
  for (const char* f : {"Config_kovo_eng.lng", "Config_kovo_spa.lng"})
    fs::copy_file(fs::path(KOVO_LANG_DIR) / f, fs::path(folder) / f);

  // The example script, beside the program as a user keeps one, compiled as the
  // configurator's import would.
  const std::string source = folder + "cockpit.txt";
  fs::copy_file(fs::path(KOVO_EXAMPLES) / "cockpit.txt", source);
  const std::string script = folder + "cockpit.vxs";
  {
    kovo::ScriptTree tree;
    kovo::VarNames names;
    kovo::LanguageStrings lang;
    kovo::ScriptCompiler compiler(tree, names, lang);
    compiler.compile_script(source);
    if (compiler.compile_failed() || !kovo::graba(tree, script).ok) {
      std::fprintf(stderr, "the example script does not compile\n");
      return 1;
    }
  }

  kovo::WidgetDialogs dialogs;
  kovo::ConfigSession session(folder, dialogs);
  kovo::QtDesktop desktop;
  kovo::ConfigMainWindow window(session, dialogs, desktop);
  window.show();
  window.start({script});
  window.tree_view()->expandAll();
  window.select_node(session.tree().variables()[1].get());
  app.processEvents();

  bool ok = save(window, out, "config_kovo-main-en.png");
  session.switch_language(kovo::kLanguageSpanish);
  window.apply_captions();
  app.processEvents();
  ok = save(window, out, "config_kovo-main-es.png") && ok;
  session.switch_language(kovo::kLanguageEnglish);
  window.apply_captions();

  kovo::AboutWindow about(&window);
  about.show();
  app.processEvents();
  ok = save(about, out, "config_kovo-about.png") && ok;

  kovo::EncodeProgressWindow* progress = window.progress_window();
  const kovo::ExportProgress p = progress->progress();
  p.start(35, 3);
  for (int i = 0; i < 5; ++i) p.step_it();
  app.processEvents();
  ok = save(*progress, out, "config_kovo-encoding.png") && ok;

  // The editors on the example's altitude variable and on the first line under it.
  kovo::ScriptNode* altitude = nullptr;
  for (const auto& v : session.tree().variables())
    if (v->var.nombre == "ALTITUDE") altitude = v.get();
  if (altitude && !altitude->children.empty()) {
    kovo::VariableEditor vars(session.tree(), session.var_names(), session.lang());
    vars.open(*altitude);
    kovo::VariableEditorWindow var_window(vars, &session.lang(), &window);
    var_window.show();
    app.processEvents();
    ok = save(var_window, out, "config_kovo-variable-editor.png") && ok;

    kovo::CommandEditor cmds(session.tree(), session.var_names(), session.lang());
    cmds.open(*altitude->children.front());
    kovo::CommandEditorWindow cmd_window(cmds, session.lang(), &window);
    cmd_window.show();
    app.processEvents();
    ok = save(cmd_window, out, "config_kovo-command-editor.png") && ok;
  } else {
    ok = false;
  }
  kovo::LinkPickerWindow picker(kovo::LINK_FSUIPC_IN, &session.lang(), &window);
  picker.show();
  app.processEvents();
  ok = save(picker, out, "config_kovo-link-picker.png") && ok;

  kovo::OffsetsCatalogue catalogue;
  catalogue.load_file(std::string(KOVO_CATALOGUE_DIR) + "/Config_kovo_eng.cat");
  kovo::OffsetsWindow offsets(catalogue, session.lang(), &window);
  offsets.tabs()->setCurrentIndex(1);
  offsets.show();
  app.processEvents();
  ok = save(offsets, out, "config_kovo-offsets.png") && ok;

  // The windows around the compiles.
  {
    kovo::ScriptTree tree;
    kovo::VarNames names;
    kovo::ScriptCompiler compiler(tree, names, session.lang());
    compiler.compile_text("Var 0001\n{\n  V0001 = NOSUCH 1\n}\n", "broken.txt");
    kovo::LogWindow log(&window);
    log.show_report({compiler.compile_log(), compiler.compile_failed(), 1});
    log.show();
    app.processEvents();
    ok = save(log, out, "config_kovo-log.png") && ok;
  }
  kovo::BusyWindow busy(&window);
  busy.start();
  for (int i = 0; i < 6; ++i) busy.step();
  app.processEvents();
  ok = save(busy, out, "config_kovo-busy.png") && ok;
  busy.stop();
  kovo::CompileCommands commands(session);
  commands.choose_input(source);
  kovo::FilesWindow files(commands, dialogs, session.lang(), &window);
  files.show();
  app.processEvents();
  ok = save(files, out, "config_kovo-files.png") && ok;
  session.settings().set_batch_list({"panels/overhead.txt", "panels/pedestal.txt"});
  kovo::GroupFilesWindow group(session, &window);
  group.show();
  app.processEvents();
  ok = save(group, out, "config_kovo-group-files.png") && ok;
  group.hide();

  // The USB picker over two simulated cards.
  kovo::hid::FakeController cards;
  int n = 1;
  for (auto [product, id, serial] : {std::tuple{"Usb tiltarm", 3, "TA-0042"}, std::tuple{"Usb clickbox", 6, "CB-0107"}}) {
    kovo::hid::DeviceInfo d;
    d.path = "/dev/hidraw" + std::to_string(n);
    d.product = product;
    d.product_id = uint16_t(id);
    d.instance = uint16_t(n++);
    d.serial = serial;
    cards.add_device(d);
  }
  kovo::UsbPickerWindow usb(cards, dialogs, 3, &window);
  usb.show();
  app.processEvents();
  ok = save(usb, out, "config_kovo-usb-picker.png") && ok;
  return ok ? 0 : 1;
}
