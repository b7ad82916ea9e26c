#include "offsets_window.h"

#include <QHeaderView>
#include <QTabBar>
#include <QTableWidget>
#include <QVBoxLayout>

#include "editor_text.h"
#include "language.h"
#include "theme.h"

namespace kovo {

OffsetsWindow::OffsetsWindow(const OffsetsCatalogue& catalogue, const LanguageStrings& lang,
                             QWidget* parent)
    : QDialog(parent), catalogue_(catalogue) {
  setWindowTitle(QStringLiteral("FSUIPC offsets"));
  resize(640, 440);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  grid_ = new QTableWidget(0, 3, this);
  auto header = [&](int n, const char* fallback) {
    return lang[n].empty() ? QString::fromLatin1(fallback) : ansi_to_qt(lang[n]);
  };
  grid_->setHorizontalHeaderLabels({header(63, "Offset"), header(64, "Explanation"), header(65, "Size")});
  grid_->verticalHeader()->hide();
  grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid_->setSelectionMode(QAbstractItemView::SingleSelection);
  grid_->setColumnWidth(0, 60);
  grid_->setColumnWidth(1, 500);
  grid_->setColumnWidth(2, 40);
  // The size column takes the room left, so its heading is not cut short.
  grid_->horizontalHeader()->setStretchLastSection(true);
  grid_->setFont(b612_mono_font(9));
  layout->addWidget(grid_);
  tabs_ = new QTabBar(this);
  tabs_->setShape(QTabBar::RoundedSouth);
  for (int p = 1; p <= catalogue_.page_count(); ++p)
    tabs_->addTab(ansi_to_qt(catalogue_.page(p).nombre));
  layout->addWidget(tabs_);
  connect(tabs_, &QTabBar::currentChanged, this, [this](int index) { show_page(index + 1); });
  connect(grid_, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { choose_row(row); });
  show_page(1);
}

void OffsetsWindow::show_page(int p) {
  grid_->setRowCount(0);
  if (p < 1 || p > catalogue_.page_count()) return;
  page_ = p;
  const auto& entries = catalogue_.page(p).entries;
  grid_->setRowCount(int(entries.size()));
  for (int i = 0; i < int(entries.size()); ++i) {
    const CatalogueEntry& e = entries[size_t(i)];
    grid_->setItem(i, 0, new QTableWidgetItem(ansi_to_qt(e.direccion)));
    grid_->setItem(i, 1, new QTableWidgetItem(ansi_to_qt(e.explicacion)));
    grid_->setItem(i, 2, new QTableWidgetItem(ansi_to_qt(e.datos[0])));
  }
}

void OffsetsWindow::choose_row(int row) {
  if (page_ < 1) return;
  const auto& entries = catalogue_.page(page_).entries;
  if (row < 0 || row >= int(entries.size())) return;
  choice_ = offset_choice(entries[size_t(row)]);
  accept();
}

}  // namespace kovo
