#pragma once
// The behaviour of kovo's main window without its widgets: what each button and tray
// item does, the rules around the settings dialogs, the start-hidden step, and the
// state the panels show. The window only forwards clicks here and shows snapshot().
// Main thread only.
#include <functional>
#include <string>
#include <vector>

#include "device_link_list.h"
#include "help_pages.h"
#include "launcher.h"
#include "status_lamps.h"

namespace kovo {

class CardRuntime;
class Desktop;
class RuntimeLog;
class ServerRuntime;
class UserDialogs;

class MainWindowLogic {
 public:
  // The settings dialogs and the CAN tools plug in here, one hook each. An empty hook
  // leaves its button without effect; the reload rules around a dialog apply only when
  // its hook ran.
  struct Hooks {
    // Setup on the settings file; true when it was closed with Save (which reloads).
    std::function<bool(const std::string& settings_path)> setup;
    // Config Devices over copies of the connected cards; always reloads afterwards.
    std::function<void(std::vector<DeviceLinkEntry>& devices)> config_devices;
    // Multiple Scripts; always reloads afterwards.
    std::function<void()> multi_scripts;
    // CAN tools. Hubdeck without a hook goes through the sibling search.
    std::function<void()> canbus_config, wirewatch, card_tools, hubdeck;
  };

  // Where the window is: on screen, or hidden into the tray.
  enum class Presence { Shown, InTray };

  // `cards` may be null (no card layer). Everything passed must outlive this object.
  MainWindowLogic(ServerRuntime& runtime, RuntimeLog& log, CardRuntime* cards, Desktop& desktop,
                  UserDialogs& dialogs);

  Hooks hooks;
  // Called when the presence changes (the window hides or shows itself).
  std::function<void(Presence)> on_presence;

  // ---- buttons ----
  void Reload();
  void EmptyScript();
  void EditScript();
  void ScriptDir();
  void Setup();
  void ConfigDevices();
  void MultiScripts();
  // Edit .INI and Help: what the desktop cannot open is said in a box and in the log.
  void EditIni();
  void CanBusConfig();
  void KovoMonitor();
  void KovpConsole();
  void Hubdeck();
  void Wirewatch();
  void CardTools();
  void Help();  // also F1 in the main window
  void Exit();  // also the window's close and the tray's End program
  // ---- tray ----
  void ToTray();      // the Tray button
  void FromTray();    // a left click on the icon, or the menu's Maximize
  void TrayReload();  // the menu's Reload

  // Takes a new snapshot (the window's 250 ms refresh, and after every change the
  // runtime reports); applies the start-hidden step once the runtime first runs.
  // True when what the panels show changed.
  bool Refresh();
  const StatusSnapshot& snapshot() const { return snapshot_; }
  LampStates lamps() const { return ComputeLamps(snapshot_); }
  Presence presence() const { return presence_; }

  // The Config Devices list: copies of the connected cards.
  std::vector<DeviceLinkEntry> DeviceLinkList() const;

  const Launcher& launcher() const { return launcher_; }
  Desktop& desktop() { return desktop_; }
  // What opens files and help pages (F1 in Setup uses it too).
  DocumentOpener& documents() { return documents_; }
  void log_line(const std::string& line) { log(line); }
  ServerRuntime& runtime() { return runtime_; }

 private:
  void log(const std::string& line);
  void set_presence(Presence p);
  // The reload after Config Devices and Multiple Scripts: the script comes back.
  void ReloadWithScript();
  bool script_buttons_off() const;

  ServerRuntime& runtime_;
  RuntimeLog& log_;
  CardRuntime* cards_;
  Desktop& desktop_;
  UserDialogs& dialogs_;
  Launcher launcher_;
  DocumentOpener documents_;
  StatusSnapshot snapshot_;
  Presence presence_ = Presence::Shown;
  bool start_hidden_checked_ = false;
};

}  // namespace kovo
