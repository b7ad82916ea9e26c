#include "card_window_parts.h"

#include <QCloseEvent>
#include <QLabel>
#include <QVBoxLayout>

#include <exception>

namespace kovo::monitor {

QLabel* AddCardHeading(QWidget& window, QVBoxLayout& layout) {
  auto* heading = new QLabel(&window);
  heading->setAlignment(Qt::AlignCenter);
  heading->setFrameShape(QFrame::Panel);
  heading->setFrameShadow(QFrame::Raised);
  QFont hf = heading->font();
  hf.setBold(true);
  hf.setPointSize(hf.pointSize() + 2);
  heading->setFont(hf);
  layout.addWidget(heading);
  return heading;
}

void SetTextColour(QWidget* w, const QColor& c) {
  QPalette p = w->palette();
  p.setColor(QPalette::WindowText, c);
  p.setColor(QPalette::Text, c);
  w->setPalette(p);
}

void AcceptCardClose(QCloseEvent* event, const std::function<void()>& closed) {
  event->accept();
  try {
    if (closed) closed();
  } catch (const std::exception&) {
  }
}

}  // namespace kovo::monitor
