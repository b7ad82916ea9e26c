#pragma once
// The main window over an in-process runtime: settings in a temporary folder that also
// serves as the program folder, a card layer without USB, a KOVP port of its own, and
// the desktop, tray and dialogs recorded.
#include <QApplication>
#include <QCoreApplication>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "card_runtime.h"
#include "file_bytes.h"
#include "kovo_process.h"  // free_port
#include "main_window.h"
#include "main_window_logic.h"
#include "recording_desktop.h"
#include "recording_dialogs.h"
#include "recording_tray.h"
#include "runtime_log.h"
#include "server_runtime.h"
#include "shm_fsuipc_link.h"
#include "temp_folder.h"
#include "theme.h"
#include "themed_panel.h"

namespace kovo::test {

// The theme on the test program's QApplication (made by kit_widgets_test_main).
class ThemeEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    QApplication::setQuitOnLastWindowClosed(false);
    theme_.emplace(*qApp);
  }
  void TearDown() override { theme_.reset(); }

 private:
  std::optional<Theme> theme_;
};

class WindowFixture : public ::testing::Test {
 protected:
  TempFolder dir;
  std::string folder = dir.path().string() + "/";  // the program folder
  std::filesystem::path settings_folder = dir.path();  // where start() writes kovo.ini
  uint16_t port = free_port(true);
  RuntimeLog log{false};
  std::vector<std::string> lines;
  RecordingDialogs<caption_and_text> dialogs;
  RecordingDesktop desktop;
  RecordingTray tray;
  CardRuntime* cards = nullptr;
  std::unique_ptr<ServerRuntime> runtime;
  std::unique_ptr<MainWindowLogic> logic;
  std::unique_ptr<MainWindow> window;

  void SetUp() override {
    log.add_observer([this](const std::string& l) { lines.push_back(l); });
  }
  void TearDown() override {
    window.reset();
    logic.reset();
    runtime.reset();
  }

  // The common settings: KOVP on loopback at the fixture's port, links and CAN off.
  std::string base_ini() const {
    return "LOCAL_IP=NO\nKOVP_IP=127.0.0.1\nKOVP_PORT=" + std::to_string(port) +
           "\nKOVPCLIENT0_DISABLE=YES\nKOVPCLIENT1_DISABLE=YES\nCANBUS_DISABLE=YES\n";
  }

  // Builds runtime, logic and window on `ini` and starts the runtime.
  void start(const std::string& ini, bool show = true) {
    ServerRuntime::Options o;
    o.program_folder = folder;
    const std::filesystem::path settings = settings_folder / "kovo.ini";
    write_bytes(settings, ini);
    o.arguments = {settings.string()};
    auto c = std::make_unique<CardRuntime>(nullptr, [this](const std::string& l) { log.line(l); });
    cards = c.get();
    o.cards = std::move(c);
    o.sim = std::make_unique<ShmFsuipcLink>("/kovo-win-none-" + std::to_string(getpid()));
    runtime = std::make_unique<ServerRuntime>(std::move(o), log, dialogs);
    logic = std::make_unique<MainWindowLogic>(*runtime, log, cards, desktop, dialogs);
    window = std::make_unique<MainWindow>(*logic, log, tray);
    if (show) window->show();
    runtime->Start();
  }

  // Runs the event loop until `done` holds; the limit only ends a test that would hang.
  template <class F>
  bool run_until(F done, int limit_ms = 20000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }
  bool running() {
    return run_until([&] { return runtime->runtime_running(); });
  }

  size_t count(const std::string& line) const {
    return size_t(std::count(lines.begin(), lines.end(), line));
  }
  // The log view's text, line by line.
  std::vector<std::string> view_lines() const {
    window->RefreshNow();
    std::vector<std::string> out;
    for (const QString& l : window->log_view()->toPlainText().split(QLatin1Char('\n')))
      out.push_back(l.toStdString());
    return out;
  }
  void click(const char* caption) {
    ThemedPanel* b = window->button(QString::fromUtf8(caption));
    ASSERT_NE(b, nullptr) << caption;
    QTest::mouseClick(b, Qt::LeftButton);
  }
};

}  // namespace kovo::test
