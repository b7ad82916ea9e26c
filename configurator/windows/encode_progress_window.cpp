#include "encode_progress_window.h"

#include <QCoreApplication>
#include <QProgressBar>
#include <QVBoxLayout>

namespace kovo {

EncodeProgressWindow::EncodeProgressWindow(QWidget* parent)
    : QDialog(parent), bar_(new QProgressBar(this)) {
  setWindowTitle(QStringLiteral("Encoding..."));
  setModal(false);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(bar_);
  bar_->setTextVisible(false);
  resize(300, 60);
}

ExportProgress EncodeProgressWindow::progress() {
  ExportProgress p;
  p.start = [this](int maximum, int step) {
    step_ = step;
    bar_->setRange(0, maximum);
    bar_->setValue(0);
    if (parentWidget()) move(parentWidget()->frameGeometry().topLeft() + QPoint(100, 100));
    show();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  };
  p.step_it = [this] {
    bar_->setValue(std::min(bar_->maximum(), bar_->value() + step_));
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  };
  p.finish = [this] { hide(); };
  return p;
}

}  // namespace kovo
