#include "monitor_app.h"

#include <QApplication>

#include <exception>

#include "help_pages.h"
#include "win1252.h"
#include "window_placement.h"

namespace kovo::monitor {

MonitorApp::MonitorApp(DocumentOpener* documents)
    : documents_(documents),
      core_([this](const Endpoint& to, const std::string& text) {
              if (!socket_.send(to, text))
                console_line("Cannot send \"" + text + "\" to " + to.ip + ":" +
                             std::to_string(to.port));
            },
            this),
      socket_([this](std::string_view text, const Endpoint& from) {
        try {
          core_.receive(text, from, now_ms());
        } catch (const std::exception& e) {
          console_line(std::string("Error: ") + e.what());
        }
      }) {
  clock_.start();
  main_ = std::make_unique<MainWindow>(core_);
  if (documents) {
    // A page that cannot open is said in the console as well as in its box.
    documents->log = [this](const std::string& line) { console_line(line); };
    documents->BindHelpKey(*main_, "kovomonitor");
  }
  info_ = std::make_unique<InfoWindow>(core_);
  auto closed = [this] { core_.close_card_window(); };
  io_map_ = std::make_unique<IoMapWindow>(core_.io_map(), closed);
  special_ = std::make_unique<SpecialPanelWindow>(core_.special_panel(), closed);
  core_.io_map().set_cell_changed([this](bool output, int cell) { io_map_->cell_changed(output, cell); });
  core_.io_map().set_fields_changed([this] { io_map_->refresh_fields(); });
  core_.special_panel().set_changed([this] { special_->refresh(); });
  special_->refresh();
  io_map_->refresh_fields();
  // Closing the main window ends the program, as a card window open then would not.
  main_->closed = [this] {
    core_.close_card_window();
    info_->hide();
    QApplication::quit();
  };

  stale_timer_.setInterval(1000);
  QObject::connect(&stale_timer_, &QTimer::timeout, [this] {
    try {
      core_.drop_stale(now_ms());
    } catch (const std::exception& e) {
      console_line(std::string("Error: ") + e.what());
    }
  });
}

MonitorApp::~MonitorApp() {
  // The opener outlives the monitor: a late report must not reach the console.
  if (documents_) documents_->log = nullptr;
  // The windows go first: their close handlers talk to the core.
  core_.io_map().set_cell_changed(nullptr);
  core_.io_map().set_fields_changed(nullptr);
  core_.special_panel().set_changed(nullptr);
}

bool MonitorApp::start(uint16_t port, std::string* error) {
  if (!socket_.bind(port, error)) return false;
  console_line("Listening on UDP port " + std::to_string(socket_.port()));
  stale_timer_.start();
  return true;
}

void MonitorApp::show() { main_->show(); }

void MonitorApp::bring_to_front() {
  if (main_->isMinimized()) main_->showNormal();
  main_->show();
  main_->raise();
  main_->activateWindow();
}

void MonitorApp::server_added(const okovo& server) { main_->add_server(server); }
void MonitorApp::server_removed(int server_id) { main_->remove_server(server_id); }
void MonitorApp::card_added(const okovo& server, size_t index) { main_->add_card(server, index); }
void MonitorApp::cards_cleared(const okovo& server) { main_->clear_cards(server.id); }

void MonitorApp::console_line(const std::string& text) { main_->add_console_line(text); }

void MonitorApp::info_changed() { info_->refresh(); }

void MonitorApp::show_info_window() {
  const QPoint origin = main_->mapToGlobal(QPoint(0, 0));
  info_->move(origin + QPoint(200, 20));
  KeepOnScreen(*info_);  // beside a main window that may stand at the screen's edge
  info_->show();
  info_->raise();
}

void MonitorApp::close_info_window_if_active() {
  if (info_->isActiveWindow()) info_->hide();
}

void MonitorApp::card_window_changed(CardWindow shown) {
  const QString heading = QString::fromStdString(AnsiToUtf8(core_.card_heading()));
  switch (shown) {
    case CardWindow::IoMap:
      io_map_->set_heading(heading);
      io_map_->refresh_fields();
      io_map_->grid()->update();
      io_map_->show();
      break;
    case CardWindow::SpecialPanel:
      special_->set_heading(heading);
      special_->refresh();
      special_->show();
      break;
    case CardWindow::None:
      io_map_->hide();
      special_->hide();
      break;
  }
  main_->setEnabled(shown == CardWindow::None);
}

}  // namespace kovo::monitor
