#pragma once
// The small window with one progress bar that the enciphered export shows while it runs.
#include <QDialog>

#include "enciphered_export.h"

class QProgressBar;

namespace kovo {

class EncodeProgressWindow : public QDialog {
  Q_OBJECT

 public:
  explicit EncodeProgressWindow(QWidget* parent = nullptr);

  // The export's callbacks: show at 100, 100 from the main window's corner, step, hide.
  ExportProgress progress();
  QProgressBar* bar() const { return bar_; }
  int step() const { return step_; }

 private:
  QProgressBar* bar_;
  int step_ = 1;
};

}  // namespace kovo
