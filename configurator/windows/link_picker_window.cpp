#include "link_picker_window.h"

#include <QHeaderView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "editor_text.h"
#include "language.h"
#include "records.h"
#include "tree_images.h"

namespace kovo {
namespace {

struct PickerItem {
  int level;
  const char* text;
  int picture;
  int32_t link;  // -1: heading
  int entry;     // language entry of the caption; 0: none
};
constexpr PickerItem kItems[kLinkPickerItemCount] = {
    {0, "Ninguno", 0, 0, 120},            {0, "KOVO SUBRUTINE", 11, 11, 121},
    {0, "FSUIPC MODULE", 21, -1, 122},     {1, "Fsuipc_OUT", 7, 1, 123},
    {1, "Fsuipc_IN", 8, 2, 124},           {1, "Fsuipc E/S", 13, 12, 125},
    {0, "KOVP CLIENT MODULE", 21, -1, 126}, {1, "Kovp_E/S", 10, 3, 127},
    {0, "VARDO GANTRY", 21, -1, 128},      {1, "Switches", 2, 4, 129},
    {1, "Output", 2, 5, 130},              {1, "Display", 2, 6, 131},
    {1, "Encoder", 2, 7, 132},             {1, "Ent. Anal\xC3\xB3gica", 2, 8, 133},
    {1, "Servo", 2, 9, 134},               {1, "Motor", 2, 10, 135},
    {1, "Keys", 2, 21, 0},                 {1, "Config", 2, 22, 0},
    {0, "USB MODULE", 21, -1, 136},        {1, "Usb Pushpad", 14, 13, 137},
    {1, "Usb gaugedrive", 15, 14, 138},    {1, "Usb tiltarm", 16, 15, 139},
    {1, "Usb Analogic input", 20, 19, 140}, {1, "Usb clickbox", 17, 16, 141},
    {1, "USB Spinwheel", 23, 20, 147},     {0, "OTHERS MODULES", 21, -1, 142},
    {1, "Sound", 19, 17, 143},             {1, "Keyboard emulator", 18, 18, 144},
    {1, "VJoy", 24, 23, 0},
};

QString item_text(int position, const LanguageStrings* lang) {
  const PickerItem& it = kItems[position];
  if (lang && it.entry && !(*lang)[it.entry].empty()) return ansi_to_qt((*lang)[it.entry]);
  return QString::fromUtf8(it.text);
}

}  // namespace

int32_t link_of_item(int position) {
  return position >= 0 && position < kLinkPickerItemCount ? kItems[position].link : -1;
}

int item_of_link(int32_t link) {
  for (int i = 0; i < kLinkPickerItemCount; ++i)
    if (kItems[i].link == link) return i;
  return 0;
}

QString link_item_text(int32_t link, const LanguageStrings* lang) {
  if (link < 0 || link >= kLinkCodeCount) return QStringLiteral("  ");
  return item_text(item_of_link(link), lang);
}

LinkPickerWindow::LinkPickerWindow(int32_t current, const LanguageStrings* lang, QWidget* parent)
    : QDialog(parent, Qt::Tool), chosen_(current) {
  setWindowTitle(QStringLiteral("Links"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  tree_ = new QTreeWidget(this);
  tree_->setHeaderHidden(true);
  tree_->setIndentation(25);
  tree_->setRootIsDecorated(false);
  tree_->setItemsExpandable(false);
  tree_->setExpandsOnDoubleClick(false);
  QTreeWidgetItem* heading = nullptr;
  for (int i = 0; i < kLinkPickerItemCount; ++i) {
    auto* item = kItems[i].level == 0 || !heading ? new QTreeWidgetItem(tree_)
                                                  : new QTreeWidgetItem(heading);
    item->setText(0, item_text(i, lang));
    item->setIcon(0, tree_image(kItems[i].picture));
    item->setData(0, Qt::UserRole, i);
    if (kItems[i].level == 0) heading = kItems[i].link < 0 ? item : nullptr;
  }
  tree_->expandAll();
  tree_->setCurrentItem(item(0));
  layout->addWidget(tree_);
  connect(tree_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* it, int) {
    choose(it->data(0, Qt::UserRole).toInt());
  });
  resize(240, 560);
}

QTreeWidgetItem* LinkPickerWindow::item(int position) const {
  QTreeWidgetItemIterator it(tree_);
  for (int i = 0; *it; ++it, ++i)
    if (i == position) return *it;
  return nullptr;
}

bool LinkPickerWindow::choose(int position) {
  const int32_t link = link_of_item(position);
  if (link < 0) return false;
  chosen_ = link;
  accept();
  return true;
}

}  // namespace kovo
