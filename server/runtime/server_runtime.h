#pragma once
// The server's runtime as a logic object without widgets: start-up, reload and
// shutdown, the settings, the script, the 10 ms tick, the polling timer with the
// simulator exchange and the housekeeping timer. A window observes it through the log
// and the change callback; a headless server drives it from signals.
//
// Everything here runs on the main thread, which must run a Qt event loop. The only
// calls allowed from other threads are RequestReset and RequestShutdown.
//
// The simulator link maps the shared-memory segment named by the environment variable
// KOVO_FSUIPC_SEGMENT ("/name"), or "/kovo_fsuipc" when it is unset.
#include <QObject>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "card_io.h"
#include "compile_launch.h"
#include "device_link.h"
#include "kovp_client_link.h"
#include "kovp_server.h"
#include "local_outputs.h"
#include "runtime_links.h"
#include "runtime_log.h"
#include "script_engine.h"
#include "script_loader.h"
#include "settings.h"
#include "signal_bridge.h"
#include "sim_exchange.h"
#include "threaded_timer.h"
#include "tick_timer.h"

namespace kovo {

class FsuipcLink;
class UserDialogs;

// The segment name that the server's simulator link uses.
std::string SimSegmentName();

class ServerRuntime : public QObject {
 public:
  struct Options {
    std::string program_folder;       // ends with "/"
    std::vector<std::string> arguments;  // command-line parameters, program name excluded
    std::unique_ptr<CardIo> cards;    // null: no cards
    std::unique_ptr<FsuipcLink> sim;  // null: the shared-memory link of SimSegmentName()
    std::function<void()> terminate;  // ends the application after a shutdown
    OutputPlatforms outputs;          // sounds, keys, joystick: the system's by default
  };

  ServerRuntime(Options options, RuntimeLog& log, UserDialogs& dialogs);
  ~ServerRuntime() override;
  ServerRuntime(const ServerRuntime&) = delete;
  ServerRuntime& operator=(const ServerRuntime&) = delete;

  // The start of the server: welcome lines, then StartSequence.
  void Start();

  // Reload and shutdown triggers. Each is safe at any moment on the main thread.
  void ReloadButton();       // ignored while a start is pending; loads the script again
  void TrayReload();         // never held back; keeps an empty script empty (SIGHUP)
  void EmptyScriptButton();  // reloads with no script
  void ScriptReload();       // never held back; loads the script again (after a dialog)
  void Exit();               // shutdown and end (SIGTERM, SIGINT)
  // From any thread (KOVP reset and shutdown lines, monitor commands): the
  // housekeeping timer acts on them within a second of the runtime running.
  void RequestReset() { reset_requested_ = true; }
  void RequestShutdown() { shutdown_requested_ = true; }

  // One report per component until the settings are read again:
  // "*** <component>: ... ***" as the failure's kind says.
  void ReportBindError(const std::string& component, const std::string& protocol,
                       const std::string& address, const BindFailure& failure,
                       const std::string& hint, const std::string& port);

  // A signal that the signal bridge delivered on the main thread.
  void HandleSignal(int signal_number);

  // State for observers and tests.
  bool start_pending() const { return start_pending_; }
  bool runtime_running() const { return runtime_running_; }
  bool cards_running() const { return cards_running_; }
  bool empty_script() const { return empty_script_; }
  bool reload_seen() const { return reload_seen_; }  // some reload was asked for
  bool ended() const { return ended_; }
  const std::string& settings_path() const { return settings_path_; }
  const std::string& program_folder() const { return program_folder_; }
  const std::string& script_path() const { return script_path_; }
  const SettingsReader& settings() const { return settings_; }
  const SimExchange& sim() const { return sim_; }
  SoundOutput& sound() { return sound_; }
  JoystickOutput& joystick() { return joystick_; }
  ScriptEngine& engine() { return engine_; }
  std::string card_status_text() const { return card_status_; }
  // The kind of script file the last load read (the status bar's colour follows it).
  ScriptFileKind script_kind() const { return script_kind_; }
  // The KOVP server and client links, with the labels the main window shows.
  const KovpServer& kovp_server() const { return kovp_server_; }
  KovpClientLinks& kovp_links() { return kovp_links_; }
  const std::string& kovp_host_label() const { return kovp_host_label_; }
  const std::string& kovp_port_label() const { return kovp_port_label_; }
  // The device link on the KOVP port (monitors, masters and slaves).
  const DeviceLink& device_link() const { return device_link_; }
  // Called after every change of state that a window shows.
  void set_change_observer(std::function<void()> fn) { on_change_ = std::move(fn); }

 private:
  void log(const std::string& line) { log_.line(line); }
  void changed() {
    if (on_change_) on_change_();
  }
  void report_error(const std::exception& e) { engine_.ReportScriptError(e); }

  void StartSequence();
  void StartRuntime();
  void ReloadRuntime();
  void ShutdownServer();
  void ResetAndLoadScript();
  void StartCompile();
  void ConfigureKovpLinks();
  void StartKovpServer();
  void CloseKovpLinks();
  void StartMonitorLink();
  std::array<std::string, 12> InfoTexts();

  void StartMmTimer();
  void KillMmTimer();
  void RunTick();

  void ThreadedTimer1Timer();  // polling timer
  void ThreadedTimer2Timer();  // housekeeping
  void ThreadedTimer3Timer();  // one-shot start

  RuntimeLog& log_;
  UserDialogs& dialogs_;
  std::function<void()> terminate_;
  std::function<void()> on_change_;

  std::string program_folder_;
  std::string settings_path_;
  std::string missing_settings_path_;  // named on the command line, not there
  std::string script_path_;

  SettingsReader settings_;
  SoundOutput sound_;
  TSendkeys keys_;
  JoystickOutput joystick_;
  std::unique_ptr<CardIo> cards_;
  RuntimeLinkOutputs link_outputs_;
  ScriptEngine engine_;
  // Kept between loads: it binds the cards that come after the load, its warnings
  // counting on from the load's.
  ScriptLoader loader_;
  SimExchange sim_;
  // After the engine: destroyed before it, so no variable keeps a connection.
  KovpServer kovp_server_;
  KovpClientLinks kovp_links_;
  std::string kovp_host_label_;
  std::string kovp_port_label_;
  // After the cards: destroyed first, while the entries that point at it still exist.
  DeviceLink device_link_;
  std::string reported_bind_errors_;  // "|component|" of each report since the settings read

  bool start_pending_ = false;
  bool runtime_running_ = false;
  bool cards_running_ = false;
  bool empty_script_ = false;
  bool reload_seen_ = false;
  bool compile_failed_ = false;
  bool queue_running_ = false;  // the runtime is up: ticks may run
  bool ended_ = false;
  bool script_bound_ = false;  // the loaded script is the one in force: new cards bind to it
  std::atomic<bool> reset_requested_{false};
  std::atomic<bool> shutdown_requested_{false};
  std::string card_status_;
  ScriptFileKind script_kind_ = ScriptFileKind::None;

  // The compile of a script source before a load, and reloads asked for by SIGHUP while
  // one was pending.
  CompileJob compile_;
  ReloadCoalescer reload_again_;

  std::unique_ptr<TickTimer> mm_timer_;
  // Declared last: destroyed first, so no handler outlives what it uses.
  std::unique_ptr<TThreadedTimer> timer1_;
  std::unique_ptr<TThreadedTimer> timer2_;
  std::unique_ptr<TThreadedTimer> timer3_;
};

}  // namespace kovo
