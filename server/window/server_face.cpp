#include "server_face.h"

#include <QGuiApplication>
#include <QMetaObject>
#include <QTimer>

#include "desktop.h"
#include "headless_state_log.h"
#include "main_window.h"
#include "main_window_logic.h"
#include "runtime_log.h"
#include "server_runtime.h"
#include "tray.h"

namespace kovo {

bool HasScreen() {
  const QString platform = QGuiApplication::platformName();
  return !platform.isEmpty() && platform != QLatin1String("offscreen") &&
         platform != QLatin1String("minimal");
}

ServerFace::ServerFace(ServerRuntime& runtime, RuntimeLog& log, CardRuntime* cards,
                       UserDialogs& dialogs, bool with_window) {
  if (with_window) {
    desktop_ = std::make_unique<QtDesktop>();
    tray_ = std::make_unique<SystemTrayIcon>();
    logic_ = std::make_unique<MainWindowLogic>(runtime, log, cards, *desktop_, dialogs);
    window_ = std::make_unique<MainWindow>(*logic_, log, *tray_);
    window_->show();
    return;
  }
  // Headless: the state lines follow every change the runtime reports, and a slow
  // look-up catches what changes without a report (cards, the CAN link). A part that
  // changed again within its second is asked for once the second has passed.
  state_log_ = std::make_unique<HeadlessStateLog>();
  state_timer_owner_ = std::make_unique<QObject>();
  QObject* owner = state_timer_owner_.get();
  auto* held = new QTimer(owner);
  held->setSingleShot(true);
  auto tell = [this, &runtime, &log, cards, held] {
    for (const std::string& line : state_log_->Update(TakeStatusSnapshot(runtime, cards)))
      log.line(line);
    const int64_t wait = state_log_->held_for();
    if (wait >= 0 && !held->isActive()) held->start(int(wait) + 1);
  };
  QObject::connect(held, &QTimer::timeout, owner, tell);
  auto posted = std::make_shared<bool>(false);
  runtime.set_change_observer([owner, tell, posted] {
    if (*posted) return;
    *posted = true;
    QMetaObject::invokeMethod(owner, [tell, posted] {
      *posted = false;
      tell();
    }, Qt::QueuedConnection);
  });
  auto* timer = new QTimer(owner);
  QObject::connect(timer, &QTimer::timeout, owner, tell);
  timer->start(1000);
  runtime_ = &runtime;
}

ServerFace::~ServerFace() {
  if (runtime_) runtime_->set_change_observer(nullptr);
}

}  // namespace kovo
