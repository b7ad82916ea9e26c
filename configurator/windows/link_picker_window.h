#pragma once
// The link picker: the link kinds as a tree grouped by module. A double click on a kind
// chooses it and closes the window; a double click on a module heading does nothing.
#include <QDialog>

class QTreeWidget;
class QTreeWidgetItem;

namespace kovo {

class LanguageStrings;

class LinkPickerWindow : public QDialog {
  Q_OBJECT
 public:
  // `lang` may replace the items' captions; null keeps the built-in ones.
  explicit LinkPickerWindow(int32_t current, const LanguageStrings* lang = nullptr,
                            QWidget* parent = nullptr);
  int32_t chosen() const { return chosen_; }
  QTreeWidget* tree() const { return tree_; }
  // The item at a position of the expanded tree (0..28).
  QTreeWidgetItem* item(int position) const;
  // A double click on an item: true when it chose a link.
  bool choose(int position);

 private:
  QTreeWidget* tree_;
  int32_t chosen_;
};

constexpr int kLinkPickerItemCount = 29;
// The link code of a picker item; -1 for a heading.
int32_t link_of_item(int position);
// The picker item of a link code; 0 outside 0..23.
int item_of_link(int32_t link);
// The item's caption, from the language table when it gives one.
QString link_item_text(int32_t link, const LanguageStrings* lang = nullptr);

}  // namespace kovo
