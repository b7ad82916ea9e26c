#pragma once
// The notification-area icon. Windows take a TrayIcon&; tests pass the recording fake
// in testing/recording_tray.h. Where the desktop has no tray, hiding into the tray
// minimises the window instead, so it can always be brought back.
#include <QIcon>
#include <QString>
#include <QSystemTrayIcon>
#include <functional>

class QMenu;
class QWidget;

namespace kovo {

class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
  virtual bool available() const = 0;  // the desktop shows tray icons
  virtual void show() = 0;
  virtual void hide() = 0;
  virtual bool shown() const = 0;
  virtual void set_icon(const QIcon& icon) = 0;
  virtual void set_tool_tip(const QString& tip) = 0;
  // The menu of a right click (not owned; it must outlive the icon's use of it).
  virtual void set_menu(QMenu* menu) = 0;
  // What a left click does.
  virtual void set_left_click(std::function<void()> handler) = 0;
};

// The real icon, through QSystemTrayIcon.
class SystemTrayIcon : public TrayIcon {
 public:
  SystemTrayIcon();
  bool available() const override;
  void show() override { icon_.show(); }
  void hide() override { icon_.hide(); }
  bool shown() const override { return icon_.isVisible(); }
  void set_icon(const QIcon& icon) override { icon_.setIcon(icon); }
  void set_tool_tip(const QString& tip) override { icon_.setToolTip(tip); }
  void set_menu(QMenu* menu) override { icon_.setContextMenu(menu); }
  void set_left_click(std::function<void()> handler) override { left_click_ = std::move(handler); }

 private:
  QSystemTrayIcon icon_;
  std::function<void()> left_click_;
};

// Hides the window and shows the icon; without a tray, minimises the window.
void hide_to_tray(QWidget& window, TrayIcon& tray);
// Shows the window again, brings it to the front and removes the icon.
void restore_from_tray(QWidget& window, TrayIcon& tray);

}  // namespace kovo
