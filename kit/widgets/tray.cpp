#include "tray.h"

#include <QWidget>
#include <exception>

namespace kovo {

SystemTrayIcon::SystemTrayIcon() {
  QObject::connect(&icon_, &QSystemTrayIcon::activated, &icon_,
                   [this](QSystemTrayIcon::ActivationReason reason) {
                     if (reason != QSystemTrayIcon::Trigger || !left_click_) return;
                     try {
                       left_click_();
                     } catch (const std::exception& e) {
                       qWarning("tray click failed: %s", e.what());
                     } catch (...) {
                       qWarning("tray click failed");
                     }
                   });
}

bool SystemTrayIcon::available() const { return QSystemTrayIcon::isSystemTrayAvailable(); }

void hide_to_tray(QWidget& window, TrayIcon& tray) {
  if (!tray.available()) {
    window.showMinimized();
    return;
  }
  window.hide();
  tray.show();
}

void restore_from_tray(QWidget& window, TrayIcon& tray) {
  if (window.isMinimized())
    window.showNormal();
  else
    window.show();
  window.raise();
  window.activateWindow();
  tray.hide();
}

}  // namespace kovo
