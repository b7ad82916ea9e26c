// CANLumetta: finds the dimmer modules on a CAN net and sets their channels. The server
// starts it with its four CAN settings while it lends the port; kovo.ini beside the
// program gives them otherwise.
#include <QApplication>

#include <cstdio>
#include <string>
#include <vector>

#include "desktop.h"
#include "dimmer_tool.h"
#include "help_pages.h"
#include "lumetta_window.h"
#include "program_icons.h"
#include "program_marker.h"
#include "theme.h"
#include "widget_dialogs.h"

KOVO_PROGRAM_MARKER();

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("CANBus Lumetta"));
  kovo::Theme theme(app);
  QApplication::setWindowIcon(kovo::program_icon(kovo::ProgramIcon::Lumetta));
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  const std::string program_folder = QCoreApplication::applicationDirPath().toStdString() + "/";
  kovo::DimmerTool tool;
  tool.Load(kovo::LoadCanConfig(program_folder, arguments));
  kovo::QtDesktop desktop;
  kovo::WidgetDialogs dialogs(nullptr, [](const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
  });
  kovo::DocumentOpener documents(program_folder, desktop, dialogs);
  kovo::LumettaWindow window(tool, documents);
  dialogs.set_parent(&window);
  window.show();
  return app.exec();
}
