#pragma once
// kovo's main window: header, five module panels with lamps, the card list, the log,
// the script line and the button groups; the tray icon and its menu. It shows what
// MainWindowLogic holds and forwards every click to it; log lines arrive through a
// LogFeed on the window's thread.
#include <QPointer>
#include <QWidget>

#include <map>
#include <memory>
#include <string>

#include "main_window_logic.h"

class QLabel;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QTimer;

namespace kovo {

class LogFeed;
class RuntimeLog;
class ThemedPanel;
class TrayIcon;

class MainWindow : public QWidget {
 public:
  // Observes `log` and the logic's runtime from now on; all must outlive the window.
  MainWindow(MainWindowLogic& logic, RuntimeLog& log, TrayIcon& tray, QWidget* parent = nullptr);
  ~MainWindow() override;

  // Takes the waiting log lines and a new snapshot now (tests, screenshots).
  void RefreshNow();

  // Controls by name, for tests: a button or lamp by its caption or name, a value label.
  ThemedPanel* button(const QString& caption) const;
  ThemedPanel* lamp(const std::string& name) const;   // "cards", "sim", "kovp", "clients", "can"
  QLabel* value(const std::string& name) const;
  QPlainTextEdit* log_view() const { return log_view_; }
  QListWidget* device_list() const { return devices_; }
  QMenu* tray_menu() const { return tray_menu_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* BuildHeader();
  QWidget* BuildModules();
  QWidget* BuildButtons();
  QWidget* ModulePanel(const QString& title, const std::string& lamp_name, QWidget* body);
  QLabel* AddValue(const std::string& name);
  ThemedPanel* AddButton(const QString& caption, void (MainWindowLogic::*action)(),
                         bool primary = false);
  void ScheduleRefresh();
  void Refresh();
  void Show(const StatusSnapshot& s);
  void TakeLogLines();
  void ApplyPresence(MainWindowLogic::Presence p);
  // Runs a button's or menu item's action; nothing it raises leaves the slot.
  void Run(void (MainWindowLogic::*action)());

  MainWindowLogic& logic_;
  RuntimeLog& log_;
  TrayIcon& tray_;
  std::shared_ptr<LogFeed> feed_;
  std::map<QString, ThemedPanel*> buttons_;
  std::map<std::string, ThemedPanel*> lamps_;
  std::map<std::string, QLabel*> values_;
  QPlainTextEdit* log_view_ = nullptr;
  QListWidget* devices_ = nullptr;
  QLabel* script_line_ = nullptr;
  QMenu* tray_menu_ = nullptr;
  QTimer* ui_timer_ = nullptr;
  bool refresh_posted_ = false;
  bool first_show_ = true;
};

}  // namespace kovo
