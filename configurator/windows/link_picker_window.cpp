#include "link_picker_window.h"

#include <QListWidget>
#include <QVBoxLayout>

#include "win1252.h"
#include "records.h"

namespace kovo {

QString link_item_text(int32_t link) {
  if (link < 0 || link >= kLinkCodeCount) return QStringLiteral("  ");
  return QString::fromStdString(AnsiToUtf8(kLinkPickerItems[size_t(link)]));
}

LinkPickerWindow::LinkPickerWindow(int32_t current, QWidget* parent)
    : QDialog(parent, Qt::Tool), chosen_(current) {
  setWindowTitle(tr("Link"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  list_ = new QListWidget(this);
  for (int32_t i = 0; i < kLinkCodeCount; ++i) list_->addItem(link_item_text(i));
  if (current >= 0 && current < kLinkCodeCount) list_->setCurrentRow(current);
  list_->setMinimumHeight(list_->sizeHintForRow(0) * kLinkCodeCount + 6);
  layout->addWidget(list_);
  connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
    chosen_ = list_->row(item);
    accept();
  });
  resize(220, sizeHint().height());
}

}  // namespace kovo
