#pragma once
// The monitor's main window: the servers and their cards in a tree, a console, and its
// "Consola ON/OFF" switch. It only shows the MonitorCore and hands it double clicks.
#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTreeWidget>
#include <QWidget>

#include <functional>
#include <map>

#include "monitor_core.h"

namespace kovo::monitor {

class MainWindow : public QWidget {
 public:
  explicit MainWindow(MonitorCore& core);

  // The tree follows the core row by row; a server's node keeps its card nodes.
  void add_server(const okovo& server);
  void remove_server(int server_id);
  void add_card(const okovo& server, size_t index);
  void clear_cards(int server_id);
  void add_console_line(const std::string& text);
  QTreeWidget* tree() const { return tree_; }
  QPlainTextEdit* console() const { return console_; }
  QCheckBox* console_switch() const { return console_switch_; }
  // Runs when the window is closed: the program ends with it.
  std::function<void()> closed;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void double_clicked(QTreeWidgetItem* item);

  MonitorCore& core_;
  QTreeWidget* tree_;
  QPlainTextEdit* console_;
  QCheckBox* console_switch_;
  std::map<int, QTreeWidgetItem*> server_nodes_;  // owned by the tree
  QIcon server_icon_, card_icon_;
};

}  // namespace kovo::monitor
