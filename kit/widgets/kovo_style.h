#pragma once
// The theme's style: Fusion with the dark palette, plus its own painting of list items,
// tree items, sliders, progress bars and menus. Theme installs it on the application;
// the painting helpers below are what it draws with, usable on any painter.
#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QProxyStyle>
#include <QRect>
#include <QString>

class QPainter;

namespace kovo {

class KovoStyle : public QProxyStyle {
 public:
  KovoStyle();

  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget = nullptr) const override;
  void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                          QPainter* painter, const QWidget* widget = nullptr) const override;
  QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                         const QWidget* widget) const override;
  int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                  const QWidget* widget = nullptr) const override;
};

// One item of a list view. `valid` false (an index past the items) paints only the
// background and, when selected, the bar.
struct ListItemPaint {
  QRect rect;
  QString text;
  QFont font;
  QColor background, text_color;  // the list's own colours
  bool selected = false, focused = false, enabled = true, valid = true;
};
void paint_list_item(QPainter& painter, const ListItemPaint& item);

// Menu items: the bar's top-level items, separators and drop-down items.
enum class MenuItemKind { BarItem, Separator, DropDown };

// "&File" -> "File", "&&" -> "&".
QString strip_mnemonics(const QString& caption);
// Size of an item as it is measured: captions without their "&" markers; bar items
// caption + 14 by "Wg" + 6; separators 20 by 7; drop-down items caption + 40 (plus
// shortcut + 24 when there is one) by "Wg" + 9, at least 22.
QSize menu_item_size(const QFontMetrics& metrics, MenuItemKind kind, const QString& caption,
                     const QString& shortcut = QString());

struct MenuItemPaint {
  QRect rect;
  MenuItemKind kind = MenuItemKind::DropDown;
  QString caption, shortcut;
  QFont font;
  bool enabled = true, hot = false, checked = false, has_submenu = false;
  bool show_mnemonics = true;
};
void paint_menu_item(QPainter& painter, const MenuItemPaint& item);

// A slider: the whole area, its channel and its thumb, as the style lays them out.
struct SliderPaint {
  QRect area, channel, thumb;
  QColor background;  // the parent's colour
  bool horizontal = true, enabled = true, thumb_pressed = false;
};
void paint_slider(QPainter& painter, const SliderPaint& slider);

// The indicator of a check box (square) or radio button (round): a light edge on the
// edit field colour, so an unchecked one shows on the dark ground; the mark in the accent.
struct IndicatorPaint {
  QRect rect;
  bool round = false, enabled = true, hot = false, sunken = false;
  Qt::CheckState state = Qt::Unchecked;
};
void paint_indicator(QPainter& painter, const IndicatorPaint& indicator);

}  // namespace kovo
