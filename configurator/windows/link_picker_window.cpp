#include "link_picker_window.h"

#include <QHeaderView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "captions.h"
#include "editor_text.h"
#include "language.h"
#include "records.h"
#include "script_tree.h"
#include "tree_images.h"

namespace kovo {
namespace {

struct PickerItem {
  int level;
  const char* text;
  int32_t link;  // -1: heading
  int entry;     // language entry of the caption; 0: none
};
// A heading's picture; a link shows the tree's picture of that link, so the two agree.
constexpr int kHeadingPicture = 21;
constexpr PickerItem kItems[kLinkPickerItemCount] = {
    {0, "Ninguno", 0, 120},            {0, "KOVO SUBRUTINE", 11, 121},
    {0, "FSUIPC MODULE", -1, 122},     {1, "Fsuipc_OUT", 1, 123},
    {1, "Fsuipc_IN", 2, 124},           {1, "Fsuipc E/S", 12, 125},
    {0, "KOVP CLIENT MODULE", -1, 126}, {1, "Kovp_E/S", 3, 127},
    {0, "VARDO GANTRY", -1, 128},      {1, "Switches", 4, 129},
    {1, "Output", 5, 130},              {1, "Display", 6, 131},
    {1, "Encoder", 7, 132},             {1, "Ent. Anal\xC3\xB3gica", 8, 133},
    {1, "Servo", 9, 134},               {1, "Motor", 10, 135},
    {1, "Keys", 21, 0},                 {1, "Config", 22, 0},
    {0, "USB MODULE", -1, 136},        {1, "Usb Pushpad", 13, 137},
    {1, "Usb gaugedrive", 14, 138},    {1, "Usb tiltarm", 15, 139},
    {1, "Usb Analogic input", 19, 140}, {1, "Usb clickbox", 16, 141},
    {1, "USB Spinwheel", 20, 147},     {0, "OTHERS MODULES", -1, 142},
    {1, "Sound", 17, 143},             {1, "Keyboard emulator", 18, 144},
    {1, "VJoy", 23, 0},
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
  const bool titled = lang && !(*lang)[msg::kLinksTitle].empty();
  setWindowTitle(titled ? ansi_to_qt((*lang)[msg::kLinksTitle]) : QStringLiteral("Links"));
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
    const int32_t link = kItems[i].link;
    item->setIcon(0, tree_image(link >= 0 ? image_for_link(link) : kHeadingPicture));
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
