#include "main_window_logic.h"

#include <filesystem>

#include "card_runtime.h"
#include "compile_launch.h"
#include "desktop.h"
#include "file_lookup.h"
#include "help_pages.h"
#include "runtime_log.h"
#include "server_runtime.h"
#include "user_dialogs.h"

namespace kovo {

namespace fs = std::filesystem;

namespace {

std::string upper_extension(const std::string& path) {
  std::string ext = fs::path(path).extension().string();
  for (char& c : ext)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return ext;
}

}  // namespace

MainWindowLogic::MainWindowLogic(ServerRuntime& runtime, RuntimeLog& log, CardRuntime* cards,
                                 Desktop& desktop, UserDialogs& dialogs)
    : runtime_(runtime),
      log_(log),
      cards_(cards),
      desktop_(desktop),
      dialogs_(dialogs),
      launcher_(runtime.program_folder(), [&log](const std::string& l) { log.line(l); }),
      documents_(runtime.program_folder(), desktop, dialogs) {
  documents_.log = [&log](const std::string& l) { log.line(l); };
  snapshot_ = TakeStatusSnapshot(runtime_, cards_);
}

void MainWindowLogic::log(const std::string& line) { log_.line(line); }

bool MainWindowLogic::script_buttons_off() const { return runtime_.settings().settings.vdevices_slave; }

// ---- script buttons ----

void MainWindowLogic::Reload() {
  if (script_buttons_off()) return;
  runtime_.ReloadButton();
}

void MainWindowLogic::EmptyScript() {
  if (script_buttons_off()) return;
  runtime_.EmptyScriptButton();
}

void MainWindowLogic::EditScript() {
  log("Launch Config_Kovo");
  const bool empty = runtime_.empty_script();
  // What CONFIG_FILE names, not what was loaded: a source's compiled script is
  // overwritten by the next reload, so the source is what the user edits, in the
  // desktop's text editor (the configurator opens compiled scripts only).
  const std::string configured = runtime_.settings().script_path;
  if (!empty && !configured.empty() && IsScriptSource(configured)) {
    log("Edit " + configured);
    documents_.Open(configured);
    return;
  }
  const std::string script = runtime_.script_path();
  if (upper_extension(script) != ".VXS") {
    log("Script actual no es .VXS (" + (empty ? std::string() : script) + ")");
    return;
  }
  std::vector<std::string> args;
  if (!empty && !script.empty()) args.push_back(script);
  launcher_.LaunchAndForget("config_kovo", args);
}

void MainWindowLogic::ScriptDir() {
  // A settings file named without a folder lies in the working folder, not in "/".
  const fs::path settings = absolute_path(runtime_.settings_path());
  const std::string folder = (settings.parent_path() / "KOVO_Scripts").string() + "/";
  if (!desktop_.open_folder(folder))
    dialogs_.message_box("Error", "Cannot open directory " + folder, BoxIcon::Warning,
                         BoxButtons::Ok, BoxAnswer::Ok);
}

// ---- settings dialogs ----

void MainWindowLogic::ReloadWithScript() {
  // A start that began while the dialog was open is reloaded all the same, so that it
  // reads what the dialog wrote, and with the script even after Empty Script.
  runtime_.ScriptReload();
}

void MainWindowLogic::Setup() {
  if (!hooks.setup || runtime_.start_pending()) return;
  if (hooks.setup(runtime_.settings_path())) runtime_.TrayReload();  // EmptyScript kept
}

void MainWindowLogic::ConfigDevices() {
  if (!hooks.config_devices || script_buttons_off() || runtime_.start_pending()) return;
  std::vector<DeviceLinkEntry> devices = DeviceLinkList();
  hooks.config_devices(devices);
  ReloadWithScript();
}

void MainWindowLogic::MultiScripts() {
  if (!hooks.multi_scripts || script_buttons_off()) return;
  hooks.multi_scripts();
  ReloadWithScript();
}

std::vector<DeviceLinkEntry> MainWindowLogic::DeviceLinkList() const {
  if (!cards_) return {};
  return BuildDeviceLinkList(cards_->devices(), runtime_.settings().card_table);
}

void MainWindowLogic::EditIni() { documents_.Open(runtime_.settings_path()); }

// ---- tools ----

void MainWindowLogic::CanBusConfig() {
  if (hooks.canbus_config) hooks.canbus_config();
}

void MainWindowLogic::KovoMonitor() {
  log("Launch KOVO_Monitor");
  launcher_.LaunchAndForget("kovomonitor", {});
}

void MainWindowLogic::KovpConsole() {
  log("Launch KOVPConsole");
  std::vector<std::string> args{"localhost", runtime_.settings().settings.kovp_port};
  const std::string script = runtime_.script_path();
  if (upper_extension(script) == ".VXS") args.push_back(runtime_.empty_script() ? "" : script);
  launcher_.LaunchAndForget("KOVPconsole", args);
}

void MainWindowLogic::Hubdeck() {
  if (hooks.hubdeck) hooks.hubdeck();
  else launcher_.LaunchAndForget("Hubdeck", {});
}

void MainWindowLogic::Wirewatch() {
  if (hooks.wirewatch) hooks.wirewatch();
}

void MainWindowLogic::CardTools() {
  if (hooks.card_tools) hooks.card_tools();
}

void MainWindowLogic::Help() { documents_.OpenHelp("kovo"); }

void MainWindowLogic::Exit() { runtime_.Exit(); }

// ---- tray ----

void MainWindowLogic::set_presence(Presence p) {
  if (presence_ == p) return;
  presence_ = p;
  if (on_presence) on_presence(p);
}

void MainWindowLogic::ToTray() { set_presence(Presence::InTray); }
void MainWindowLogic::FromTray() { set_presence(Presence::Shown); }
void MainWindowLogic::TrayReload() { runtime_.TrayReload(); }

// ---- state ----

bool MainWindowLogic::Refresh() {
  // Only the first start of the process starts hidden: once any reload was asked for,
  // the window stays where the user put it.
  if (!start_hidden_checked_ && runtime_.runtime_running()) {
    start_hidden_checked_ = true;
    if (runtime_.settings().settings.minimized && !runtime_.reload_seen()) ToTray();
  }
  StatusSnapshot now = TakeStatusSnapshot(runtime_, cards_);
  if (now == snapshot_) return false;
  snapshot_ = std::move(now);
  return true;
}

}  // namespace kovo
