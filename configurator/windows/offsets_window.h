#pragma once
// The offsets window ("FSUIPC offsets"): one page of the offsets catalogue in a grid over
// a tab strip; a double click on a row chooses its offset and closes the window.
#include <QDialog>
#include <optional>

#include "offsets_catalogue.h"

class QTabBar;
class QTableWidget;

namespace kovo {

class LanguageStrings;

class OffsetsWindow : public QDialog {
  Q_OBJECT
 public:
  OffsetsWindow(const OffsetsCatalogue& catalogue, const LanguageStrings& lang,
                QWidget* parent = nullptr);
  QTableWidget* grid() const { return grid_; }
  QTabBar* tabs() const { return tabs_; }
  // Shows page p (1..page_count).
  void show_page(int p);
  // A double click on a row.
  void choose_row(int row);
  // The row chosen before the window closed, if any.
  const std::optional<OffsetChoice>& choice() const { return choice_; }

 private:
  const OffsetsCatalogue& catalogue_;
  QTableWidget* grid_;
  QTabBar* tabs_;
  int page_ = 0;
  std::optional<OffsetChoice> choice_;
};

}  // namespace kovo
