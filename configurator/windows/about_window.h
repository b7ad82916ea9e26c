#pragma once
// The About window: a picture and the version label "Ver 5.4 B1".
#include <QDialog>

class QLabel;

namespace kovo {

class AboutWindow : public QDialog {
  Q_OBJECT

 public:
  explicit AboutWindow(QWidget* parent = nullptr);
  QLabel* version_label() const { return version_; }

 private:
  QLabel* version_;
};

}  // namespace kovo
