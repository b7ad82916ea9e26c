// Wirewatch: records and filters the CAN gateway's traffic, logs it, and sends a frame
// by hand. The server starts it with its four CAN settings while it lends the port.
#include <QApplication>

#include <string>
#include <vector>

#include "program_icons.h"
#include "program_marker.h"
#include "theme.h"
#include "traffic_recorder.h"
#include "wirewatch_window.h"

KOVO_PROGRAM_MARKER();

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Wirewatch"));
  kovo::Theme theme(app);
  QApplication::setWindowIcon(kovo::program_icon(kovo::ProgramIcon::Wirewatch));
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  kovo::TrafficRecorder recorder(QCoreApplication::applicationDirPath().toStdString() + "/log.txt");
  kovo::WirewatchWindow window(recorder, arguments);
  window.show();
  return app.exec();
}
