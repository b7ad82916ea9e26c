#include "main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QStyle>
#include <QVBoxLayout>

#include <exception>

#include "win1252.h"

namespace kovo::monitor {

namespace {

constexpr int kServerRole = Qt::UserRole;      // the server's id
constexpr int kCardRole = Qt::UserRole + 1;    // the card's index, -1 on a server node

QString Text(const std::string& ansi) { return QString::fromStdString(AnsiToUtf8(ansi)); }

}  // namespace

MainWindow::MainWindow(MonitorCore& core) : core_(core) {
  setWindowTitle("KOVO Monitor ver 2.33");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel("(Double click for connect)", this));
  tree_ = new QTreeWidget(this);
  tree_->setHeaderHidden(true);
  tree_->setColumnCount(1);
  tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tree_->setExpandsOnDoubleClick(false);
  tree_->setSortingEnabled(true);
  tree_->sortByColumn(0, Qt::AscendingOrder);
  layout->addWidget(tree_, 3);
  console_ = new QPlainTextEdit(this);
  console_->setReadOnly(true);
  console_->setMaximumBlockCount(2000);
  layout->addWidget(console_, 1);
  console_switch_ = new QCheckBox("Consola ON/OFF", this);
  layout->addWidget(console_switch_);
  resize(640, 480);
  server_icon_ = style()->standardIcon(QStyle::SP_ComputerIcon);
  card_icon_ = style()->standardIcon(QStyle::SP_DriveHDIcon);

  QObject::connect(tree_, &QTreeWidget::itemDoubleClicked,
                   [this](QTreeWidgetItem* item, int) { double_clicked(item); });
  QObject::connect(console_switch_, &QCheckBox::toggled,
                   [this](bool on) { core_.console_on = on; });
}

void MainWindow::add_server(const okovo& s) {
  auto* node = new QTreeWidgetItem(tree_, QStringList(Text(s.text)));
  node->setIcon(0, server_icon_);
  node->setData(0, kServerRole, s.id);
  node->setData(0, kCardRole, -1);
  server_nodes_[s.id] = node;
}

void MainWindow::remove_server(int server_id) {
  const auto it = server_nodes_.find(server_id);
  if (it == server_nodes_.end()) return;
  delete it->second;  // leaves the tree with its card nodes
  server_nodes_.erase(it);
}

void MainWindow::add_card(const okovo& s, size_t index) {
  const auto it = server_nodes_.find(s.id);
  if (it == server_nodes_.end() || index >= s.cards.size()) return;
  auto* card = new QTreeWidgetItem(it->second, QStringList(Text(s.cards[index])));
  card->setIcon(0, card_icon_);
  card->setData(0, kServerRole, s.id);
  card->setData(0, kCardRole, int(index));
  it->second->setExpanded(true);
}

void MainWindow::clear_cards(int server_id) {
  const auto it = server_nodes_.find(server_id);
  if (it == server_nodes_.end()) return;
  qDeleteAll(it->second->takeChildren());
}

void MainWindow::add_console_line(const std::string& text) {
  console_->appendPlainText(Text(text));
}

void MainWindow::double_clicked(QTreeWidgetItem* item) {
  if (!item) return;
  try {
    const int server = item->data(0, kServerRole).toInt();
    const int card = item->data(0, kCardRole).toInt();
    if (card < 0) {
      core_.open_server(server);
      tree_->expandAll();
    } else {
      core_.open_card(server, size_t(card));
    }
  } catch (const std::exception& e) {
    add_console_line(std::string("Error: ") + e.what());
  }
}

}  // namespace kovo::monitor

namespace kovo::monitor {

void MainWindow::closeEvent(QCloseEvent* event) {
  event->accept();
  try {
    if (closed) closed();
  } catch (const std::exception&) {
  }
}

}  // namespace kovo::monitor
