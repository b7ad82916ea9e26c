#include "usb_picker_window.h"

#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <exception>

#include "editor_text.h"
#include "tree_images.h"

namespace kovo {

class UsbPickerWindow::Listener : public hid::Events {
 public:
  void devices_changed() override { changed = true; }
  void device_removed(const std::string&) override { changed = true; }
  void input_report(hid::Device&, std::span<const uint8_t>) override {}
  bool changed = false;
};

UsbPickerWindow::UsbPickerWindow(hid::Controller& controller, UserDialogs& dialogs, int filtro,
                                 QWidget* parent)
    : QDialog(parent),
      controller_(controller),
      dialogs_(dialogs),
      picker_(filtro),
      listener_(std::make_unique<Listener>()) {
  setWindowTitle(QStringLiteral("USB Devices"));
  resize(420, 220);
  auto* layout = new QVBoxLayout(this);
  tree_ = new QTreeWidget(this);
  tree_->setHeaderHidden(true);
  tree_->setRootIsDecorated(false);
  layout->addWidget(tree_);
  connect(tree_, &QTreeWidget::itemDoubleClicked, this,
          [this](QTreeWidgetItem* item, int) { choose(tree_->indexOfTopLevelItem(item)); });
  // Plug and unplug events are picked up while the window is open.
  timer_ = new QTimer(this);
  timer_->setInterval(250);
  connect(timer_, &QTimer::timeout, this, [this] { poll(); });
  timer_->start();
  refresh();
}

UsbPickerWindow::~UsbPickerWindow() = default;

void UsbPickerWindow::refresh() {
  picker_.list(controller_.devices());
  tree_->clear();
  for (const auto& item : picker_.items()) {
    auto* row = new QTreeWidgetItem(tree_);
    row->setText(0, ansi_to_qt(item.text));
    row->setIcon(0, tree_image(item.wanted ? 21 : 22));
    row->setData(0, Qt::UserRole, item.wanted);
    if (!item.wanted) row->setForeground(0, palette().brush(QPalette::Disabled, QPalette::Text));
  }
}

void UsbPickerWindow::choose(int row) {
  try {
    if (row < 0) return;
    if (const auto number = picker_.choose(size_t(row), dialogs_)) {
      respuesta_ = *number;
      accept();
    }
  } catch (const std::exception&) {
  }
}

void UsbPickerWindow::poll() {
  listener_->changed = false;
  controller_.poll(*listener_);
  if (listener_->changed) refresh();
}

}  // namespace kovo
