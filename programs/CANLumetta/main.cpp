// CANLumetta: finds the dimmer modules on a CAN net and sets their channels. The server
// starts it with its four CAN settings while it lends the port; kovo.ini beside the
// program gives them otherwise.
#include <QApplication>

#include <string>
#include <vector>

#include "dimmer_tool.h"
#include "lumetta_window.h"
#include "program_icons.h"
#include "program_marker.h"
#include "theme.h"

KOVO_PROGRAM_MARKER();

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("CANBus Lumetta"));
  kovo::Theme theme(app);
  QApplication::setWindowIcon(kovo::program_icon(kovo::ProgramIcon::Lumetta));
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  kovo::DimmerTool tool;
  tool.Load(kovo::LoadCanConfig(QCoreApplication::applicationDirPath().toStdString() + "/",
                                arguments));
  kovo::LumettaWindow window(tool);
  window.show();
  return app.exec();
}
