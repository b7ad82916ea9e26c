// kovo, the runtime server. With a display it shows its main window; without one, or when
// the display does not answer, the offscreen platform is chosen and it runs headless,
// telling its state in the log.
// Every log line also goes to standard output.
#include <QApplication>
#include <QMetaObject>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio.h"
#include "can_tool_buttons.h"
#include "can_tools.h"
#include "card_runtime.h"
#include "dialog_hooks.h"
#include "main_window.h"
#include "main_window_logic.h"
#include "runtime_log.h"
#include "server_face.h"
#include "server_runtime.h"
#include "signal_bridge.h"
#include "program_marker.h"
#include "theme.h"
#include "user_dialogs.h"
#include "widget_dialogs.h"

KOVO_PROGRAM_MARKER();

int main(int argc, char* argv[]) {
  // The sound libraries' own messages stay off the terminal; the log says what failed.
  // First, while no other thread runs.
  kovo::audio::QuietLibraryMessages();

  // A display that does not answer (a closed session's DISPLAY) must not end the server:
  // the offscreen platform comes last in the list Qt tries.
  const auto is_set = [](const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0';
  };
  if (!is_set("QT_QPA_PLATFORM")) {
    const char* platforms = is_set("WAYLAND_DISPLAY") ? "wayland;xcb;offscreen"
                            : is_set("DISPLAY")       ? "xcb;offscreen"
                                                      : "offscreen";
    setenv("QT_QPA_PLATFORM", platforms, 1);
  }

  // A log reader that goes away (a closed pipe on standard output) must not end the
  // server; the failed write is simply lost.
  std::signal(SIGPIPE, SIG_IGN);

  QApplication app(argc, argv);
  // The window hides into the tray; only Exit, End program or a signal end the server.
  QApplication::setQuitOnLastWindowClosed(false);
  const bool with_window = kovo::HasScreen();
  std::optional<kovo::Theme> theme;
  if (with_window) theme.emplace(app);
  kovo::RuntimeLog log;
  const auto log_line = [&log](const std::string& text) { log.line(text); };
  std::unique_ptr<kovo::UserDialogs> dialogs;
  kovo::WidgetDialogs* widget_dialogs = nullptr;
  if (with_window) {
    auto d = std::make_unique<kovo::WidgetDialogs>(nullptr, log_line);
    widget_dialogs = d.get();
    dialogs = std::move(d);
  } else {
    dialogs = std::make_unique<kovo::HeadlessDialogs>(log_line);
  }

  kovo::ServerRuntime::Options options;
  options.program_folder = QCoreApplication::applicationDirPath().toStdString() + "/";
  auto card_runtime = kovo::MakeSystemCardRuntime(options.program_folder, log_line);
  kovo::CardRuntime* cards = card_runtime.get();
  options.cards = std::move(card_runtime);
  for (int i = 1; i < argc; ++i) options.arguments.emplace_back(argv[i]);
  options.terminate = [] {
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                              Qt::QueuedConnection);
  };
  kovo::ServerRuntime runtime(std::move(options), log, *dialogs);
  // The settings dialogs plug into face.logic()->hooks.
  kovo::ServerFace face(runtime, log, cards, *dialogs, with_window);
  if (widget_dialogs) widget_dialogs->set_parent(face.window());
  if (kovo::MainWindowLogic* logic = face.logic()) {
    const kovo::DialogParent parent = [&face] { return static_cast<QWidget*>(face.window()); };
    logic->hooks.setup = kovo::SetupDialogHook(runtime, *dialogs, parent, &logic->documents());
    logic->hooks.multi_scripts = kovo::MultipleScriptsDialogHook(runtime, *dialogs, parent);
    logic->hooks.config_devices = [show = kovo::ConfigDevicesDialogHook(runtime, *dialogs, parent)](
                                      std::vector<kovo::DeviceLinkEntry>& devices) {
      show(kovo::ConnectedCardsOf(devices));
    };
  }
  // The CAN buttons lend the link to the CAN tools.
  std::optional<kovo::CanTools> can_tools;
  std::optional<kovo::CanToolButtons> can_buttons;
  if (kovo::MainWindowLogic* logic = face.logic(); logic && cards) {
    can_tools.emplace(*cards, logic->launcher(), log_line);
    can_buttons.emplace(*logic, *can_tools, face.window());
  }
  kovo::SignalBridge signal_bridge([&runtime](int sig) { runtime.HandleSignal(sig); });

  runtime.Start();
  return app.exec();
}
