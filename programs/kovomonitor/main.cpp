// kovomonitor: finds the kovo servers on the network, lists their cards, shows and drives
// one card. One copy per user; a second copy shows the first and ends.
#include <QApplication>

#include <cstdio>
#include <string>

#include "desktop.h"
#include "help_pages.h"
#include "monitor_app.h"
#include "monitor_socket.h"
#include "program_icons.h"
#include "program_marker.h"
#include "single_instance.h"
#include "widget_dialogs.h"

KOVO_PROGRAM_MARKER();

namespace {

// The reason goes to standard error, and to a message box where someone can see one.
int Fail(const std::string& message) {
  std::fprintf(stderr, "kovomonitor: %s\n", message.c_str());
  kovo::WidgetDialogs dialogs;
  dialogs.message_box("KOVO Monitor", message, kovo::BoxIcon::Error, kovo::BoxButtons::Ok,
                      kovo::BoxAnswer::Ok);
  return 1;
}

}  // namespace

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setWindowIcon(kovo::program_icon(kovo::ProgramIcon::Monitor));

  kovo::monitor::SingleInstance guard(kovo::monitor::SingleInstance::RuntimeFolder());
  if (!guard.acquire()) {
    std::fprintf(stderr, "kovomonitor: already running; the running copy was asked to show itself\n");
    return 0;
  }

  std::string error;
  const auto port = kovo::monitor::MonitorPort(&error);
  if (!port) return Fail(error);

  kovo::QtDesktop desktop;
  kovo::WidgetDialogs dialogs(nullptr, [](const std::string& line) {
    std::fprintf(stderr, "kovomonitor: %s\n", line.c_str());
  });
  kovo::DocumentOpener documents(
      QCoreApplication::applicationDirPath().toStdString() + "/", desktop, dialogs);
  kovo::monitor::MonitorApp monitor(&documents);
  dialogs.set_parent(&monitor.main_window());
  if (!monitor.start(*port, &error)) return Fail(error);
  guard.set_show_request([&monitor] { monitor.bring_to_front(); });
  monitor.show();
  std::printf("kovomonitor: listening on UDP port %u\n", unsigned(monitor.port()));
  std::fflush(stdout);
  return app.exec();
}
