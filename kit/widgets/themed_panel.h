#pragma once
// A panel that shows a caption on a flat face. Connected to a click handler (the
// clicked signal), it acts as a button: a light frame round it so that it reads as one,
// lighter face while the mouse is over it, an accent frame while pressed, a dim face when
// disabled. A button given no colours of its own takes the secondary button's, and it
// keeps its caption's height unless its owner sets another vertical size policy. Lamps are panels too
// (status_lamp.h). A panel may hold child widgets like any QWidget.
#include <QColor>
#include <QString>
#include <QWidget>
#include <optional>

namespace kovo {

class ThemedPanel : public QWidget {
  Q_OBJECT

 public:
  explicit ThemedPanel(QWidget* parent = nullptr);
  ThemedPanel(const QString& caption, QWidget* parent = nullptr);

  QString caption() const { return caption_; }
  void set_caption(const QString& caption);
  // Face colour; unset, the palette's window colour (a button's: the secondary button face).
  QColor color() const;
  void set_color(QColor color);
  // Caption colour; unset, the palette's window-text colour (a button's: secondary button text).
  QColor font_color() const;
  void set_font_color(QColor color);
  // Horizontal placement of the caption (Qt::AlignLeft, AlignRight or AlignHCenter).
  Qt::Alignment alignment() const { return alignment_; }
  void set_alignment(Qt::Alignment alignment);
  bool shows_caption() const { return show_caption_; }
  void set_shows_caption(bool show);

  // A panel acts as a button while something is connected to clicked().
  bool is_button() const;
  bool hovered() const { return hovered_; }
  bool pressed() const { return pressed_; }
  // Face and text as the next paint will draw them.
  QColor face_color() const;
  QColor frame_color() const;  // the one-pixel edge; the face for a plain panel
  QColor text_color() const;

  QSize sizeHint() const override;

 signals:
  void clicked();

 protected:
  void connectNotify(const QMetaMethod& signal) override;
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void changeEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QString caption_;
  std::optional<QColor> color_, font_color_;
  Qt::Alignment alignment_ = Qt::AlignHCenter;
  bool show_caption_ = true;
  bool hovered_ = false;  // the mouse is over the button panel
  bool pressed_ = false;  // the button panel is held down
};

}  // namespace kovo
