#include "script_device_idx_window.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "dialog_guard.h"
#include "settings.h"

namespace kovo {

ScriptDeviceIdxWindow::ScriptDeviceIdxWindow(int32_t current, UserDialogs& dialogs, QWidget* parent)
    : QDialog(parent), dialogs_(dialogs) {
  setWindowTitle("Script Device IDX");
  setObjectName("script_device_idx");
  edit_ = new QLineEdit(QString::number(current));
  edit_->setMaxLength(3);
  ok_ = new QPushButton("OK");
  ok_->setDefault(true);
  cancel_ = new QPushButton("Cancel");
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ok_);
  buttons->addWidget(cancel_);
  auto* top = new QVBoxLayout(this);
  top->addWidget(new QLabel("New device number (0 to 127):"));
  top->addWidget(edit_);
  top->addLayout(buttons);
  connect(ok_, &QPushButton::clicked, this, [this] { GuardedSlot(dialogs_, [this] { Ok(); }); });
  connect(cancel_, &QPushButton::clicked, this, [this] { reject(); });
}

void ScriptDeviceIdxWindow::Ok() {
  const auto n = ParseSettingInt(edit_->text().trimmed().toStdString());
  if (!n || *n < 0 || *n > 127) {
    ShowError(dialogs_, "The device number must be a whole number from 0 to 127.");
    edit_->selectAll();
    edit_->setFocus();
    return;
  }
  number_ = *n;
  accept();
}

std::optional<int32_t> AskScriptDeviceIdx(QWidget* anchor, int32_t current, UserDialogs& dialogs) {
  ScriptDeviceIdxWindow box(current, dialogs, anchor ? anchor->window() : nullptr);
  if (anchor) box.move(anchor->mapToGlobal(QPoint(290, 20)));
  if (box.exec() != QDialog::Accepted) return std::nullopt;
  return box.number();
}

}  // namespace kovo
