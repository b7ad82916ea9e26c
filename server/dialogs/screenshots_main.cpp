// kovo_dialog_screenshots <folder>: shows each settings dialog over a small example
// under the offscreen platform, with the theme, and saves what it draws as
// kovo-setup.png, kovo-config-devices.png, kovo-multiple-scripts.png and
// kovo-script-device-idx.png in the folder.
#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "config_devices_window.h"
#include "loaded_script.h"
#include "multiple_scripts_window.h"
#include "script_device_idx_window.h"
#include "settings.h"
#include "setup_window.h"
#include "theme.h"
#include "user_dialogs.h"

namespace {

namespace fs = std::filesystem;

void write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

bool save(QWidget& w, const fs::path& file) {
  w.show();
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  const bool ok = w.grab().save(QString::fromStdString(file.string()), "PNG");
  std::printf("%s %s\n", ok ? "wrote" : "cannot write", file.string().c_str());
  return ok;
}

kovo::c_var var(int32_t link, int32_t device, int32_t entrada, const char* name, const char* desc) {
  kovo::c_var v;
  v.activo = true;
  v.link = link;
  v.device = device;
  v.entrada = entrada;
  v.nombre = name;
  v.desc = desc;
  return v;
}

kovo::ConnectedCard card(kovo::CardReach reach, uint16_t tipo, uint16_t device, int32_t idx,
                         uint16_t ncards, bool ana, const char* product = "") {
  kovo::ConnectedCard c;
  c.reach = reach;
  c.tipo = tipo;
  c.device = device;
  c.idx = idx;
  c.ncards = ncards;
  c.ana = ana;
  c.product = product;
  return c;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kovo_dialog_screenshots <folder>\n");
    return 2;
  }
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  kovo::Theme theme(app);
  kovo::HeadlessDialogs dialogs({});
  const fs::path out = fs::absolute(argv[1]);
  fs::create_directories(out);
  // A fixed folder, so that the paths the pictures show stay the same from run to run.
  const fs::path dir = fs::temp_directory_path() / "kovo-cockpit";
  fs::remove_all(dir);
  const std::string ini = (dir / "kovo.ini").string();
  write(ini,
        "Name=Main Cockpit\r\nMinimized=No\r\nConfig_File=cockpit.vxs\r\nVardo_disable=No\r\n"
        "Sound_disable=No\r\nVolume=80\r\nKOVPclient0_disable=No\r\nKOVPclient0_host=127.0.0.1\r\n"
        "GANTRY=1,4,2,7\r\nUSBGaugedrive=2,5003\r\n");
  write(dir / "KOVO_Scripts/overhead.txt",
        "// Overhead panel\r\nVar 0001, Name Beacon, Link VARDO_OUT, Device 1, Output 12\r\n"
        "Var 0002, Name Fuel_Pump, Link USB_CLICKBOX, Device 2 // relays\r\n{\r\n"
        "  IF &Beacon = 1\r\n  {\r\n    &Fuel_Pump = 1\r\n  }\r\n}\r\n");
  write(dir / "KOVO_Scripts/pedestal.txt",
        "Var 0001, Name Flaps, Link USB_TILTARM, Device 3\r\nVar 0002, Name Trim, Link USB_ANALOGIC, Device 3\r\n");
  write(dir / "KOVO_Scripts/glareshield.txt", "Var 0001, Name Master_Warn, Link VARDO_OUT, Device 2, Output 3\r\n");
  write(dir / "KOVO_Scripts/Temp/overhead.txt",
        "// Overhead panel\r\nVar 0001, Name Beacon, Link VARDO_OUT, Device 1, Output 12\r\n"
        "Var 0002, Name Fuel_Pump, Link USB_CLICKBOX, Device 2 // relays\r\n");
  write(dir / "KOVO_Scripts/Temp/pedestal.txt",
        "Var 0001, Name Flaps, Link USB_TILTARM, Device 3\r\nVar 0002, Name Trim, Link USB_ANALOGIC, Device 3\r\n");
  fs::create_directories(dir / "KOVO_Scripts/Loaded");

  bool ok = true;
  {
    kovo::ServerSettings current;
    current.kovp_port = "8092";
    kovo::SetupWindow w(ini, current, dialogs);
    ok &= save(w, out / "kovo-setup.png");
  }
  {
    kovo::tlnodo tree;
    int k = 0;
    tree.add_variable(var(kovo::LINK_VARDO_OUT, 1, 12, "BEACON", "Beacon lamp"), k++);
    tree.add_variable(var(kovo::LINK_VARDO_SW, 1, 80, "GEAR_LEVER", "Gear lever"), k++);
    tree.add_variable(var(kovo::LINK_USB_GAUGEDRIVE, 2, 0, "ALTIMETER", "#SC#overhead.txt#"), k++);
    tree.add_variable(var(kovo::LINK_USB_ANALOGIC, 2, 1, "TRIM", "Trim wheel"), k++);
    tree.add_variable(var(kovo::LINK_USB_PUSHPAD, 4, 0, "FMC_KEYS", ""), k++);
    std::vector<kovo::ConnectedCard> cards = {
        card(kovo::CardReach::Hid, 4, 7, 1, 2, false, "USB Branchbox"),
        card(kovo::CardReach::Can, 90, 5003, 2, 1, false),
        card(kovo::CardReach::Can, 90, 5003, 2, 1, true),
        card(kovo::CardReach::Virtual, 91, 1004, -1, 1, false),
        card(kovo::CardReach::None, 0, 0, 0, 1, false),
    };
    kovo::ConfigDevicesWindow w(ini, (dir / "cockpit.vxs").string(), tree, cards, dialogs);
    w.show();
    QApplication::processEvents();
    w.connected_list()->setCurrentRow(0);
    w.definition_list()->setCurrentRow(0);
    ok &= save(w, out / "kovo-config-devices.png");
  }
  {
    kovo::MultipleScriptsWindow w(ini, dialogs);
    w.show();
    QApplication::processEvents();
    w.available_list()->setCurrentRow(1);
    QTest::mouseClick(w.button("View Code"), Qt::LeftButton);
    w.device_list()->setCurrentRow(1);
    ok &= save(w, out / "kovo-multiple-scripts.png");
  }
  {
    kovo::ScriptDeviceIdxWindow w(3, dialogs);
    ok &= save(w, out / "kovo-script-device-idx.png");
  }
  fs::remove_all(dir);
  return ok ? 0 : 1;
}
