#pragma once
// The link picker: the link codes as a list of items; a click chooses one and closes.
#include <QDialog>

class QListWidget;

namespace kovo {

class LinkPickerWindow : public QDialog {
  Q_OBJECT
 public:
  explicit LinkPickerWindow(int32_t current, QWidget* parent = nullptr);
  int32_t chosen() const { return chosen_; }
  QListWidget* list() const { return list_; }

 private:
  QListWidget* list_;
  int32_t chosen_;
};

// The picker item's text of a link code; two blanks outside 0..23.
QString link_item_text(int32_t link);

}  // namespace kovo
