#pragma once
// The foot both editors end with: the compiler's message in red, then the default OK button.
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kovo {

struct EditorFooter {
  QLabel* error;
  QPushButton* ok;
};

inline EditorFooter AddEditorFooter(QWidget* owner, QVBoxLayout* layout) {
  auto* error = new QLabel(owner);
  error->setStyleSheet(QStringLiteral("color: #ff6060"));
  error->setWordWrap(true);
  layout->addWidget(error);
  auto* ok = new QPushButton(QStringLiteral("OK"), owner);
  ok->setDefault(true);
  layout->addWidget(ok, 0, Qt::AlignRight);
  return {error, ok};
}

}  // namespace kovo
