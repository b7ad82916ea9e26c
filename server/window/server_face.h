#pragma once
// What kovo shows of its runtime: with a screen, the main window with its tray icon;
// without one, the headless state log, which writes to the log what the lamps and
// labels would show whenever it changes.
#include <QObject>

#include <memory>

namespace kovo {

class CardRuntime;
class Desktop;
class HeadlessStateLog;
class MainWindow;
class MainWindowLogic;
class RuntimeLog;
class ServerRuntime;
class TrayIcon;
class UserDialogs;

// True when the application's platform draws on a screen (not offscreen or minimal).
bool HasScreen();

class ServerFace {
 public:
  // `cards` may be null. Everything passed must outlive the face. Build it before the
  // runtime starts, so that the window's log holds the start.
  ServerFace(ServerRuntime& runtime, RuntimeLog& log, CardRuntime* cards, UserDialogs& dialogs,
             bool with_window);
  ~ServerFace();
  ServerFace(const ServerFace&) = delete;
  ServerFace& operator=(const ServerFace&) = delete;

  // Null without a window. The settings dialogs plug into logic()->hooks.
  MainWindowLogic* logic() { return logic_.get(); }
  MainWindow* window() { return window_.get(); }

 private:
  std::unique_ptr<Desktop> desktop_;
  std::unique_ptr<TrayIcon> tray_;
  std::unique_ptr<MainWindowLogic> logic_;
  std::unique_ptr<MainWindow> window_;
  std::unique_ptr<HeadlessStateLog> state_log_;
  std::unique_ptr<QObject> state_timer_owner_;
  ServerRuntime* runtime_ = nullptr;  // observed by the headless state log
};

}  // namespace kovo
