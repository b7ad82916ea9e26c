// kovomonitor_screenshots <folder>: writes kovomonitor-main.png, kovomonitor-info.png,
// kovomonitor-io-map.png and kovomonitor-special-panel.png, made by the monitor's own
// windows under the offscreen platform, filled by datagrams of two example servers.
#include <QApplication>
#include <QDir>
#include <QPixmap>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "monitor_app.h"

using kovo::monitor::Endpoint;
using kovo::monitor::MonitorApp;

namespace {

bool Save(QWidget& w, const QString& path) {
  w.show();
  QApplication::processEvents();
  const bool ok = w.grab().save(path);
  std::printf("%s %s\n", ok ? "wrote" : "cannot write", qPrintable(path));
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kovomonitor_screenshots <folder>\n");
    return 2;
  }
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  MonitorApp monitor;
  std::string error;
  if (!monitor.start(0, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  auto& core = monitor.core();
  const Endpoint main_server{"127.0.0.1", 8092}, overhead{"127.0.0.1", 8093};
  core.console_on = true;
  monitor.main_window().console_switch()->setChecked(true);
  // The played servers echo the token they were sent, as every server does.
  const auto echo = [&](const Endpoint& at) {
    for (const auto& c : core.candidates())
      if (c.address == at) {
        core.receive("PONG" + c.token + ":", at, 0);
        return;
      }
  };
  core.receive("KOVO - MAIN - Ver 9.0 B4 #7", main_server, 0);
  echo(main_server);
  core.receive("CDEVICES:Ver 9.0 B4", main_server, 0);
  core.receive("DEVICES:IDX = 0 - Branchbox - Device = 12", main_server, 0);
  core.receive("DEVICES:IDX = 1 - Clickbox - Device = 30", main_server, 0);
  core.receive("DEVICES:IDX = * - Gearpack - Device = 5014", main_server, 0);
  core.receive("KOVO - OVERHEAD - Ver 9.0 B4 #3", overhead, 0);
  echo(overhead);
  core.receive("CDEVICES:Ver 9.0 B4", overhead, 0);
  core.receive("DEVICES:IDX = 0 - Glowbank - Device = 2", overhead, 0);
  monitor.main_window().resize(640, 420);

  const QString folder = QDir(argv[1]).absolutePath();
  QDir().mkpath(folder);
  bool ok = Save(monitor.main_window(), folder + "/kovomonitor-main.png");

  core.open_server(core.servers().front()->id);
  const char* info[] = {"INFO1:Ver 9.0 B4", "INFO2:3 cards running", "INFO3:Connected",
                        "INFO4:FSUIPC 4.974", "INFO5:Flight simulator", "INFO6:2",
                        "INFO7:127.0.0.1", "INFO8:8092", "INFO9:Connected",
                        "INFOA:", "INFOB:", "INFOC:Not used"};
  for (const char* line : info) core.receive(line, main_server, 0);
  ok = Save(monitor.info_window(), folder + "/kovomonitor-info.png") && ok;
  monitor.info_window().hide();

  core.open_card(core.servers().front()->id, 0);
  core.receive("DEVICE_INFO:12:4:72:45:11:4:0:0:0:8:0:0:1:", main_server, 0);
  core.receive("ED:12:0,1;3,1;9,1;17,1;40,1;", main_server, 0);
  core.receive("SD:12:11,1;12,1;20,1;33,1;", main_server, 0);
  core.receive("EA:12:1,128;2,255;3,17;4,0;", main_server, 0);
  ok = Save(monitor.io_map_window(), folder + "/kovomonitor-io-map.png") && ok;
  monitor.io_map_window().close();

  core.open_card(core.servers().front()->id, 1);
  core.receive("DEVICE_INFO:30:93:0:0:0:5:0:0:0:0:0:7:1:", main_server, 0);
  core.receive("SR:30:1,1;2,0;3,1;4,0;5,0;6,0;7,0;", main_server, 0);
  core.receive("EA:30:1,512;2,100;3,0;4,1023;5,7;", main_server, 0);
  ok = Save(monitor.special_panel_window(), folder + "/kovomonitor-special-panel.png") && ok;
  monitor.special_panel_window().close();
  return ok ? 0 : 1;
}
