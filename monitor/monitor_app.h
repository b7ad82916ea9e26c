#pragma once
// The whole monitor: its logic, its UDP socket, its timer and its four windows. The
// program's main and the tests build it the same way.
#include <QElapsedTimer>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <string>

#include "info_window.h"
#include "io_map_window.h"
#include "main_window.h"
#include "monitor_core.h"
#include "monitor_socket.h"
#include "special_panel_window.h"

namespace kovo {
class DocumentOpener;
}

namespace kovo::monitor {

class MonitorApp : public MonitorView {
 public:
  // With `documents`, F1 in the main window opens the monitor's help page through it, and
  // a document that cannot open is written to the console; it must outlive the monitor.
  explicit MonitorApp(DocumentOpener* documents = nullptr);
  ~MonitorApp() override;

  // Binds the UDP port and starts the stale-server timer; false with the reason when the
  // port cannot be bound.
  bool start(uint16_t port, std::string* error);
  uint16_t port() const { return socket_.port(); }
  void show();
  // Another copy asked for this one: restore it when minimised, else bring it forward.
  void bring_to_front();

  MonitorCore& core() { return core_; }
  MainWindow& main_window() { return *main_; }
  InfoWindow& info_window() { return *info_; }
  IoMapWindow& io_map_window() { return *io_map_; }
  SpecialPanelWindow& special_panel_window() { return *special_; }

  // MonitorView
  void server_added(const okovo& server) override;
  void server_removed(int server_id) override;
  void card_added(const okovo& server, size_t index) override;
  void cards_cleared(const okovo& server) override;
  void console_line(const std::string& text) override;
  void info_changed() override;
  void show_info_window() override;
  void close_info_window_if_active() override;
  void card_window_changed(CardWindow shown) override;

 private:
  int64_t now_ms() const { return clock_.elapsed(); }

  DocumentOpener* documents_ = nullptr;
  QElapsedTimer clock_;
  MonitorCore core_;
  MonitorSocket socket_;
  QTimer stale_timer_;
  std::unique_ptr<MainWindow> main_;
  std::unique_ptr<InfoWindow> info_;
  std::unique_ptr<IoMapWindow> io_map_;
  std::unique_ptr<SpecialPanelWindow> special_;
};

}  // namespace kovo::monitor
