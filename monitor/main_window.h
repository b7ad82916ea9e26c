#pragma once
// The monitor's main window: the servers and their cards in a tree, a console, and its
// "Consola ON/OFF" switch. It only shows the MonitorCore and hands it double clicks.
#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTreeWidget>
#include <QWidget>

#include <functional>

#include "monitor_core.h"

namespace kovo::monitor {

class MainWindow : public QWidget {
 public:
  explicit MainWindow(MonitorCore& core);

  void rebuild_tree();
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
};

}  // namespace kovo::monitor
