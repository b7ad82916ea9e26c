#include "themed_panel.h"

#include <QMetaMethod>
#include <QMouseEvent>
#include <QPainter>
#include <exception>

#include "theme.h"
#include "theme_colors.h"

namespace kovo {

ThemedPanel::ThemedPanel(QWidget* parent) : QWidget(parent) {}

ThemedPanel::ThemedPanel(const QString& caption, QWidget* parent)
    : QWidget(parent), caption_(caption) {}

void ThemedPanel::set_caption(const QString& caption) {
  if (caption == caption_) return;
  caption_ = caption;
  updateGeometry();
  update();
}

QColor ThemedPanel::color() const {
  if (color_) return *color_;
  return is_button() ? QColor::fromRgb(colors::EditBackground) : palette().color(QPalette::Window);
}

void ThemedPanel::set_color(QColor color) {
  if (color_ && *color_ == color) return;
  color_ = color;
  update();
}

QColor ThemedPanel::font_color() const {
  if (font_color_) return *font_color_;
  return is_button() ? QColor::fromRgb(colors::SecondaryButtonText)
                     : palette().color(QPalette::Active, QPalette::WindowText);
}

void ThemedPanel::set_font_color(QColor color) {
  if (font_color_ && *font_color_ == color) return;
  font_color_ = color;
  update();
}

void ThemedPanel::set_alignment(Qt::Alignment alignment) {
  alignment_ = alignment & Qt::AlignHorizontal_Mask;
  update();
}

void ThemedPanel::set_shows_caption(bool show) {
  show_caption_ = show;
  update();
}

bool ThemedPanel::is_button() const {
  return isSignalConnected(QMetaMethod::fromSignal(&ThemedPanel::clicked));
}

QColor ThemedPanel::face_color() const {
  const bool button = is_button();
  if (!button || (isEnabled() && !hovered_ && !pressed_)) return color();
  return isEnabled() ? LightenColor(color()) : QColor::fromRgb(colors::DisabledFace);
}

QColor ThemedPanel::frame_color() const {
  if (!is_button()) return face_color();
  if (pressed_ && isEnabled()) return QColor::fromRgb(colors::Accent);
  return LightenColor(LightenColor(face_color()));
}

QColor ThemedPanel::text_color() const {
  if (isEnabled()) return font_color();
  return QColor::fromRgb(colors::DisabledText);
}

QSize ThemedPanel::sizeHint() const {
  const QFontMetrics fm = fontMetrics();
  const QMargins m = contentsMargins();
  return QSize(fm.horizontalAdvance(caption_) + 16 + m.left() + m.right(),
               fm.height() + 10 + m.top() + m.bottom());
}

void ThemedPanel::connectNotify(const QMetaMethod& signal) {
  // A button keeps its caption's height where its row is taller, as push buttons do;
  // a panel that holds others, or whose owner chose otherwise, grows with its place.
  if (signal == QMetaMethod::fromSignal(&ThemedPanel::clicked) &&
      sizePolicy().verticalPolicy() == QSizePolicy::Preferred)
    setSizePolicy(sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
  QWidget::connectNotify(signal);
}

void ThemedPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), face_color());
  if (is_button()) {
    painter.setPen(frame_color());
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
  }
  if (show_caption_ && !caption_.isEmpty()) {
    painter.setPen(text_color());
    painter.setFont(font());
    painter.drawText(contentsRect(),
                     int(alignment_) | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextExpandTabs,
                     caption_);
  }
}

void ThemedPanel::enterEvent(QEnterEvent* event) {
  if (is_button() && isEnabled()) {
    hovered_ = true;
    update();
  }
  QWidget::enterEvent(event);
}

void ThemedPanel::leaveEvent(QEvent* event) {
  if (hovered_ || pressed_) {
    hovered_ = pressed_ = false;
    update();
  }
  QWidget::leaveEvent(event);
}

void ThemedPanel::changeEvent(QEvent* event) {
  if (event->type() == QEvent::EnabledChange) {
    hovered_ = pressed_ = false;
    update();
  }
  QWidget::changeEvent(event);
}

void ThemedPanel::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && isEnabled() && is_button()) {
    pressed_ = true;
    update();
  }
  // A button panel keeps its press; the window behind it does not see one.
  if (is_button())
    event->accept();
  else
    QWidget::mousePressEvent(event);
}

void ThemedPanel::mouseReleaseEvent(QMouseEvent* event) {
  const bool was_pressed = pressed_;
  if (pressed_) {
    pressed_ = false;
    update();
  }
  // A click is a release over the panel after a press on it; the look is plain again
  // before the handler runs, since the handler may open a modal window.
  if (was_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
    repaint();
    try {
      emit clicked();
    } catch (const std::exception& e) {
      qWarning("panel click failed: %s", e.what());
    } catch (...) {
      qWarning("panel click failed");
    }
  }
  QWidget::mouseReleaseEvent(event);
}

}  // namespace kovo
