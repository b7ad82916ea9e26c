#include "server_runtime.h"

#include <QHostAddress>
#include <QMetaObject>
#include <QNetworkInterface>
#include <csignal>
#include <cstdlib>
#include <filesystem>

#include "compile_launch.h"
#include "script_error.h"
#include "script_loader.h"
#include "shm_fsuipc_link.h"
#include "shm_segment.h"
#include "text_file.h"
#include "user_dialogs.h"

namespace kovo {

namespace fs = std::filesystem;

namespace {

constexpr int32_t kMaxTicksPerWake = 100;
constexpr uint32_t kStartDelayMs = 100;
constexpr uint32_t kHousekeepingMs = 1000;

// A port text that the settings reader checked (1..65535).
uint16_t port_number(const std::string& text, uint16_t fallback) {
  const auto v = ParseSettingInt(text);
  return v && *v >= 1 && *v <= 65535 ? uint16_t(*v) : fallback;
}

std::string first_ipv4_address() {
  for (const QHostAddress& a : QNetworkInterface::allAddresses())
    if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback())
      return a.toString().toStdString();
  return "127.0.0.1";
}

std::string join_arguments(const std::vector<std::string>& args) {
  std::string s;
  for (size_t i = 0; i < args.size(); ++i) {
    if (i) s += ' ';
    s += args[i];
  }
  return s;
}

}  // namespace

std::string SimSegmentName() {
  const char* env = std::getenv("KOVO_FSUIPC_SEGMENT");
  if (env && IsValidSegmentName(env)) return env;
  return std::string(kDefaultFsuipcSegment);
}

ServerRuntime::ServerRuntime(Options options, RuntimeLog& log, UserDialogs& dialogs)
    : log_(log),
      dialogs_(dialogs),
      terminate_(std::move(options.terminate)),
      program_folder_(std::move(options.program_folder)),
      settings_([this](const std::string& line) { log_.line(line); }),
      sound_(std::move(options.outputs.open_audio),
             [this](const std::string& line) { log_.line(line); }),
      keys_(std::move(options.outputs.open_keyboard),
            [this](const std::string& line) { log_.line(line); },
            [this](const std::string& m) { engine_.ReportScriptError(ScriptError("EKeySend", m)); }),
      joystick_(options.outputs.joystick ? options.outputs.joystick() : nullptr,
                [this](const std::string& line) { log_.line(line); }, dialogs),
      cards_(options.cards ? std::move(options.cards) : std::make_unique<NoCards>()),
      link_outputs_(*cards_),
      engine_(&link_outputs_),
      loader_(engine_, dialogs, cards_->registry()),
      sim_(options.sim ? std::move(options.sim)
                       : std::make_unique<ShmFsuipcLink>(SimSegmentName())),
      kovp_server_(engine_,
                   KovpServer::Hooks{
                       [this](const std::string& line) { log_.line(line); },
                       [this] { RequestReset(); },
                       [this] { RequestShutdown(); },
                       [this](int32_t) { changed(); },
                   }),
      kovp_links_(engine_, KovpClientLink::Hooks{
                               [this](const std::string& line) { log_.line(line); },
                               [this] { changed(); },
                               nullptr,
                           }),
      device_link_(DeviceLink::Hooks{
          [this](const std::string& line) { log_.line(line); },
          [this] { RequestReset(); },
          [this] {
            empty_script_ = true;
            RequestReset();
          },
          [this] { RequestShutdown(); },
          [this] { return InfoTexts(); },
      }) {
  link_outputs_.set_kovp_links(&kovp_links_);
  link_outputs_.set_local_outputs({&sound_, &keys_, &settings_.key_texts, &joystick_});
  cards_->attach(engine_);
  cards_->follow_settings(settings_);
  device_link_.set_registry(cards_->device_registry());
  if (CardRegistry* registry = cards_->registry())
    registry->set_arrival_binder([this](int32_t idx, const std::vector<CardLink*>& links) {
      if (script_bound_) loader_.BindArrivedCard(idx, links);
    });
  if (!program_folder_.empty() && program_folder_.back() != '/') program_folder_ += '/';
  if (const char* env = std::getenv("KOVO_FSUIPC_SEGMENT"); env && !IsValidSegmentName(env))
    log_.line(std::string("KOVO_FSUIPC_SEGMENT=") + env + " is not a valid segment name, using " +
              std::string(kDefaultFsuipcSegment));
  engine_.set_log([this](const std::string& line) { log_.line(line); });

  // The settings file named by the parameters, joined by single blanks; when it does not
  // exist, kovo.ini in the program folder. A link to nothing, or a path that cannot be
  // looked at, names a file that was meant: the reader refuses it, and no other is taken.
  if (!options.arguments.empty()) {
    settings_path_ = join_arguments(options.arguments);
    if (!settings_path_.empty() && PlainlyMissing(settings_path_)) {
      missing_settings_path_ = settings_path_;
      settings_path_.clear();
    }
  }

  timer1_ = std::make_unique<TThreadedTimer>();
  timer1_->SetOnTimer([this](TThreadedTimer&) { ThreadedTimer1Timer(); });
  timer2_ = std::make_unique<TThreadedTimer>();
  timer2_->SetOnTimer([this](TThreadedTimer&) { ThreadedTimer2Timer(); });
  timer3_ = std::make_unique<TThreadedTimer>();
  timer3_->SetThreadPriority(ThreadPriority::Higher);
  timer3_->SetOnTimer([this](TThreadedTimer&) { ThreadedTimer3Timer(); });
}

ServerRuntime::~ServerRuntime() {
  if (CardRegistry* registry = cards_->registry()) registry->set_arrival_binder(nullptr);
  link_outputs_.set_kovp_links(nullptr);
  link_outputs_.set_local_outputs({});
  timer1_.reset();
  timer2_.reset();
  timer3_.reset();
  KillMmTimer();
}

void ServerRuntime::Start() {
  log("Welcome to KOVO");
  log("Starting KOVO");
  // Logged here rather than at construction, so that the main window shows it too.
  if (!missing_settings_path_.empty())
    log("Settings file " + missing_settings_path_ + " not found: using " + program_folder_ +
        "kovo.ini");
  StartSequence();
}

// ---- start, reload, shutdown ----

void ServerRuntime::StartSequence() {
  compile_failed_ = false;
  kovp_server_.ResetClientCount();
  device_link_.ResetPresenceCounter();
  sim_.set_disconnected();
  sim_.set_reconnect_wanted(true);

  reported_bind_errors_.clear();
  settings_.load(settings_path_, program_folder_);
  if (settings_path_.empty()) settings_path_ = settings_.settings_path_used;
  const ServerSettings& s = settings_.settings;
  script_path_ = settings_.script_path;
  engine_.set_toggle_delay(s.toggle_delay);

  if (s.vdevices_slave) {
    empty_script_ = true;
    settings_.settings.fsuipc_disable = true;
  }
  ConfigureKovpLinks();
  if (settings_.settings.fsuipc_disable) {
    sim_.status_text = "Disabled";
    sim_.set_reconnect_wanted(false);
  } else {
    sim_.status_text = "Active - Not connected";
  }

  if (!s.sound_disable) sound_.Start(settings_.sounds, s.volume);
  if (!joystick_.Start(s.vjoy_enable, program_folder_)) settings_.settings.vjoy_enable = false;

  if (!s.vardo_disable) {
    log("Initializing Vardo Module");
    cards_->start(settings_);
  }
  StartMonitorLink();

  timer3_->SetInterval(s.vdevices_enable ? uint32_t(s.vdevices_wait) : kStartDelayMs);
  timer3_->SetEnabled(true);
  start_pending_ = true;
  changed();
}

void ServerRuntime::ThreadedTimer3Timer() {
  timer3_->SetEnabled(false);
  StartRuntime();
}

void ServerRuntime::StartRuntime() {
  // A script source compiles first, in the background: the server keeps answering, and
  // the start goes on here once the compiler has ended.
  if (!empty_script_ && IsScriptSource(script_path_) && !compile_.has_result()) {
    StartCompile();
    return;
  }
  ResetAndLoadScript();
  script_bound_ = true;
  // The loader built new client lists.
  kovp_links_.link(0).ForgetIndex();
  kovp_links_.link(1).ForgetIndex();

  const ServerSettings& s = settings_.settings;
  if (s.vardo_disable) {
    card_status_ = "Disabled";
  } else if (cards_->running()) {
    card_status_ = "Running";
    cards_running_ = true;
  } else {
    card_status_ = "Stopped";
  }

  if (!s.fsuipc_disable) sim_.Connect();
  StartKovpServer();

  timer1_->SetInterval(uint32_t(s.fsuipc_refresh));
  timer1_->SetEnabled(true);
  runtime_running_ = true;
  timer2_->SetInterval(kHousekeepingMs);
  timer2_->SetEnabled(true);
  StartMmTimer();

  start_pending_ = false;
  queue_running_ = true;
  kovp_server_.StartQueue();
  changed();
  if (reload_again_.take_pending())
    QMetaObject::invokeMethod(this, [this] { TrayReload(); }, Qt::QueuedConnection);
}

void ServerRuntime::StartCompile() {
  compile_.Start(script_path_, program_folder_, [this](const std::string& l) { log(l); },
                 dialogs_, [this] { StartRuntime(); });
}

void ServerRuntime::ConfigureKovpLinks() {
  const ServerSettings& s = settings_.settings;
  // Slave mode disables both links whatever the settings say.
  kovp_links_.link(0).Configure({settings_.client0_disabled() || s.vdevices_slave,
                                 s.kovpclient0_host, port_number(s.kovpclient0_port, 8096)});
  kovp_links_.link(1).Configure({settings_.client1_disabled() || s.vdevices_slave,
                                 s.kovpclient1_host, port_number(s.kovpclient1_port, 8097)});
  kovp_links_.set_renotify_delay(s.kovpini_delay);
  kovp_server_.set_timeout(s.kovp_timeout);
}

void ServerRuntime::StartKovpServer() {
  const ServerSettings& s = settings_.settings;
  kovp_host_label_ = s.local_ip ? "Localhost (" + first_ipv4_address() + ")" : s.kovp_ip;
  kovp_port_label_ = s.kovp_port;
  KovpServerConfig config;
  config.local_ip = s.local_ip;
  config.kovp_ip = s.kovp_ip;
  config.port = port_number(s.kovp_port, 8092);
  config.timeout_ms = s.kovp_timeout;
  if (const auto failure = kovp_server_.Open(config)) {
    ReportBindError("KOVP SERVER", "TCP", s.kovp_ip, *failure,
                    "KOVP programs cannot connect. Close the program that uses it (another "
                    "KOVO?) or change \"Server port\" in Setup, then press Reload.",
                    s.kovp_port);
  }
  StartMonitorLink();
  changed();
}

void ServerRuntime::StartMonitorLink() {
  const ServerSettings& s = settings_.settings;
  if (const auto failure = device_link_.Start(DeviceLinkConfig::FromSettings(s)))
    ReportBindError("KOVO MONITOR", "UDP", s.kovp_ip, *failure,
                    "KOVO Monitor and virtual devices will not work. Is another KOVO open?",
                    s.kovp_port);
}

std::array<std::string, 12> ServerRuntime::InfoTexts() {
  const ServerSettings& s = settings_.settings;
  const KovpClientLink& l0 = kovp_links_.link(0);
  const KovpClientLink& l1 = kovp_links_.link(1);
  return {std::string(kKovoVersionLabel), card_status_, sim_.status_text,
          sim_.version_text, sim_.simulator_text, std::to_string(kovp_server_.client_count()),
          s.kovpclient0_host, s.kovpclient0_port, l0.status_text(),
          s.kovpclient1_host, s.kovpclient1_port, l1.status_text()};
}

void ServerRuntime::CloseKovpLinks() {
  kovp_links_.link(0).CloseWithFin();
  kovp_links_.link(1).CloseWithFin();
}

void ServerRuntime::ReportBindError(const std::string& component, const std::string& protocol,
                                    const std::string& address, const BindFailure& failure,
                                    const std::string& hint, const std::string& port) {
  const std::string key = "|" + component + "|";
  if (reported_bind_errors_.find(key) != std::string::npos) return;
  reported_bind_errors_ += key;
  switch (failure.kind) {
    case BindErrorKind::InUse:
      log("*** " + component + ": " + protocol + " PORT " + port + " IS ALREADY IN USE ***");
      log("    " + hint);
      break;
    case BindErrorKind::NotThisMachine:
      log("*** " + component + ": IP " + address +
          " DOES NOT BELONG TO THIS PC (check \"Server IP\" in Setup) ***");
      break;
    case BindErrorKind::Other:
      log("*** " + component + ": cannot open " + protocol + " port " + port + " (" +
          failure.message + ") ***");
      break;
  }
}

void ServerRuntime::ResetAndLoadScript() {
  LoadRequest request;
  request.script_path = script_path_;
  request.empty_script = empty_script_;
  request.vardo_disable = settings_.settings.vardo_disable;
  // The compile ran before the load (StartCompile); its result is taken here.
  request.compile_source = [this](const std::string&) -> std::optional<std::string> {
    std::optional<std::string> path = compile_.TakeResult();
    compile_failed_ = !path;
    return path;
  };
  const LoadResult result = loader_.ResetAndLoadScript(request);
  if (!result.path.empty()) script_path_ = result.path;
  script_kind_ = result.kind;
}

void ServerRuntime::ReloadRuntime() {
  log("*RELOADING KOVO*");
  // The script goes: a card that comes from now on waits for the next load.
  script_bound_ = false;
  compile_.Cancel();
  // Nothing a KOVP client queued before now is applied after the reload.
  kovp_server_.StopQueue();
  queue_running_ = false;
  KillMmTimer();
  timer1_->SetEnabled(false);
  timer2_->SetEnabled(false);
  timer3_->SetEnabled(false);
  kovp_links_.StopRenotify();
  runtime_running_ = false;
  cards_running_ = false;
  CloseKovpLinks();
  // Connections go before the variables; each forgets its subscriptions as it goes.
  kovp_server_.DisconnectAll();
  sim_.Close();
  if (!settings_.settings.vardo_disable) cards_->shutdown();
  device_link_.Close();
  // The script, the timed work and the variables go; the next load builds them anew.
  engine_.reset();
  sound_.Free();
  joystick_.FreeLists();
  StartSequence();
}

void ServerRuntime::ShutdownServer() {
  script_bound_ = false;
  compile_.Cancel();
  kovp_server_.StopQueue();
  queue_running_ = false;
  timer1_->SetEnabled(false);
  timer2_->SetEnabled(false);
  timer3_->SetEnabled(false);
  cards_running_ = false;
  runtime_running_ = false;
  CloseKovpLinks();
  kovp_server_.Close();
  device_link_.Close();
  KillMmTimer();
  sim_.Close();
  sound_.Close();
  joystick_.Close();
  start_pending_ = false;
  ended_ = true;
  changed();
}

// ---- triggers ----

void ServerRuntime::ReloadButton() {
  if (ended_ || start_pending_) return;
  reload_seen_ = true;
  empty_script_ = false;
  ReloadRuntime();
}

void ServerRuntime::TrayReload() {
  if (ended_) return;
  reload_seen_ = true;
  ReloadRuntime();
}

void ServerRuntime::ScriptReload() {
  if (ended_) return;
  reload_seen_ = true;
  empty_script_ = false;
  ReloadRuntime();
}

void ServerRuntime::EmptyScriptButton() {
  if (ended_) return;
  reload_seen_ = true;
  empty_script_ = true;
  ReloadRuntime();
}

void ServerRuntime::Exit() {
  if (ended_) return;
  ShutdownServer();
  if (terminate_) terminate_();
}

void ServerRuntime::HandleSignal(int signal_number) {
  // Many SIGHUPs while a reload is pending make one more reload at most.
  if (signal_number == SIGHUP) {
    if (reload_again_.request(start_pending_)) TrayReload();
  } else if (signal_number == SIGTERM || signal_number == SIGINT) {
    Exit();
  }
}

// ---- 10 ms tick ----

void ServerRuntime::StartMmTimer() {
  KillMmTimer();
  mm_timer_ = std::make_unique<TickTimer>([this] {
    // Timing thread: only a post to the main thread. The call is dropped if this object
    // is gone by then.
    QMetaObject::invokeMethod(this, [this] { RunTick(); }, Qt::QueuedConnection);
  });
  mm_timer_->start();
}

void ServerRuntime::KillMmTimer() {
  if (mm_timer_) {
    mm_timer_->stop();
    mm_timer_.reset();
  }
}

void ServerRuntime::RunTick() {
  if (!mm_timer_) return;
  int32_t n = mm_timer_->take_pending();
  if (n < 1 || !queue_running_) return;
  if (n > kMaxTicksPerWake) n = kMaxTicksPerWake;
  const auto report = [this](const std::exception& e) { report_error(e); };
  if (runtime_running_) {
    for (int32_t i = 0; i < n; ++i) {
      try {
        engine_.RunTimedAssignments();
      } catch (const std::exception& e) {
        report(e);
      }
      if (!queue_running_) return;
    }
  }
  if (!settings_.settings.vardo_disable) {
    try {
      cards_->write_outputs();
    } catch (const std::exception& e) {
      report(e);
    }
  }
  if (cards_running_) {
    try {
      cards_->poll_inputs(engine_, report);
    } catch (const std::exception& e) {
      report(e);
    }
  }
}

// ---- threaded timers ----

void ServerRuntime::ThreadedTimer1Timer() {
  const auto report = [this](const std::exception& e) { report_error(e); };
  const ServerSettings& s = settings_.settings;
  if (!s.vardo_disable) {
    try {
      cards_->poll_slow(engine_, report);
    } catch (const std::exception& e) {
      report(e);
    }
  }
  if (!s.fsuipc_disable) {
    const bool was = sim_.connected();
    sim_.Exchange(engine_.lists().fsuipc_write, engine_.lists().fsuipc_read, report);
    if (was != sim_.connected()) changed();
  }
}

void ServerRuntime::ThreadedTimer2Timer() {
  if (reset_requested_.exchange(false)) {
    reload_seen_ = true;
    ReloadRuntime();
  }
  if (shutdown_requested_.load()) {
    Exit();
    return;
  }
  // After a reload the runtime is starting again: a link opened now would register the
  // empty lists of the script not yet loaded. The start connects the simulator, and the
  // housekeeping that it enables reconnects the links.
  if (start_pending_) return;
  if (sim_.reconnect_wanted() && !settings_.settings.fsuipc_disable) {
    sim_.Connect();
    changed();
  }
  for (int i = 0; i < 2; ++i)
    if (kovp_links_.link(i).reconnect_wanted()) kovp_links_.link(i).ReconnectStep();
  if (!settings_.settings.monitor_disable && device_link_.active())
    device_link_.BroadcastPresence();
}

}  // namespace kovo
