// config_kovo [compiled script]
//
// The configurator: edits a compiled script as a tree of variables and command lines.
// All parameters joined by single blanks name a compiled script that is opened at start,
// so a path with blanks may come quoted or not.
#include <QApplication>
#include <QFile>
#include <cstdio>
#include <string>
#include <vector>

#include "compile_commands.h"
#include "compile_windows.h"
#include "desktop.h"
#include "editor_windows.h"
#include "main_window.h"
#include "program_icons.h"
#include "program_marker.h"
#include "replace_file.h"
#include "session.h"
#include "theme.h"
#include "widget_dialogs.h"

KOVO_PROGRAM_MARKER();

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // Ended by a signal during a save, it leaves no half-written file beside the script.
  kovo::RemoveTemporaryFilesOnSignals();
  // What Qt leaves of the parameters, as the file system's bytes.
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  QApplication::setApplicationName(QStringLiteral("Config_KOVO"));
  kovo::Theme theme(app);
  QApplication::setWindowIcon(kovo::program_icon(kovo::ProgramIcon::Configurator));

  const std::string program_folder =
      QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString() + "/";
  kovo::WidgetDialogs dialogs(nullptr, [](const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
  });
  kovo::ConfigSession session(program_folder, dialogs);
  // A name that is kept brings its box and the save dialog back, not the end of the save.
  dialogs.set_save_check([&session](const std::string& path) { return session.save_name_allowed(path); });
  kovo::QtDesktop desktop;
  kovo::ConfigMainWindow window(session, dialogs, desktop);
  dialogs.set_parent(&window);
  kovo::install_editors(session, &window);
  kovo::CompileCommands commands(session);
  kovo::install_compile_commands(window, session, commands, dialogs);
  window.show();
  window.start(arguments);
  return app.exec();
}
