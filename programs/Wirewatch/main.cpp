// Wirewatch: records and filters the CAN gateway's traffic, logs it, and sends a frame
// by hand. The server starts it with its four CAN settings while it lends the port.
#include <QApplication>

#include <cstdio>
#include <string>
#include <vector>

#include "desktop.h"
#include "help_pages.h"
#include "program_icons.h"
#include "program_marker.h"
#include "theme.h"
#include "traffic_recorder.h"
#include "widget_dialogs.h"
#include "wirewatch_window.h"

KOVO_PROGRAM_MARKER();

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Wirewatch"));
  kovo::Theme theme(app);
  QApplication::setWindowIcon(kovo::program_icon(kovo::ProgramIcon::Wirewatch));
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  const std::string program_folder = QCoreApplication::applicationDirPath().toStdString() + "/";
  kovo::TrafficRecorder recorder(program_folder + "log.txt");
  kovo::QtDesktop desktop;
  kovo::WidgetDialogs dialogs(nullptr, [](const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
  });
  kovo::DocumentOpener documents(program_folder, desktop, dialogs);
  kovo::WirewatchWindow window(recorder, arguments, documents);
  dialogs.set_parent(&window);
  window.show();
  return app.exec();
}
