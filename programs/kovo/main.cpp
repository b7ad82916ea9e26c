// kovo, the runtime server. Runs without a display: the offscreen platform is chosen
// when none is set, and every log line also goes to standard output.
#include <QCoreApplication>
#include <QMetaObject>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "card_runtime.h"
#include "runtime_log.h"
#include "server_runtime.h"
#include "signal_bridge.h"
#include "program_marker.h"
#include "user_dialogs.h"

KOVO_PROGRAM_MARKER();

int main(int argc, char* argv[]) {
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") &&
      !std::getenv("QT_QPA_PLATFORM"))
    setenv("QT_QPA_PLATFORM", "offscreen", 1);

  // A log reader that goes away (a closed pipe on standard output) must not end the
  // server; the failed write is simply lost.
  std::signal(SIGPIPE, SIG_IGN);

  QCoreApplication app(argc, argv);
  kovo::RuntimeLog log;
  kovo::HeadlessDialogs dialogs([&log](const std::string& text) { log.line(text); });

  kovo::ServerRuntime::Options options;
  options.program_folder = QCoreApplication::applicationDirPath().toStdString() + "/";
  options.cards = kovo::MakeSystemCardRuntime(
      options.program_folder, [&log](const std::string& line) { log.line(line); });
  for (int i = 1; i < argc; ++i) options.arguments.emplace_back(argv[i]);
  options.terminate = [] {
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                              Qt::QueuedConnection);
  };
  kovo::ServerRuntime runtime(std::move(options), log, dialogs);
  kovo::SignalBridge signal_bridge([&runtime](int sig) { runtime.HandleSignal(sig); });

  runtime.Start();
  return app.exec();
}
