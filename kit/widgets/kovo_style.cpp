#include "kovo_style.h"

#include <QListView>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTreeView>
#include <algorithm>

#include "theme_colors.h"

namespace kovo {
namespace {

QColor rgb(QRgb value) { return QColor::fromRgb(value); }

// (a + b) / 2 truncated, with b the exclusive end as rectangles were measured there.
int centre(int start, int length) { return (start + start + length) / 2; }

// Caption and shortcut of a menu option ("Open\tCtrl+O").
std::pair<QString, QString> split_menu_text(const QString& text) {
  const qsizetype tab = text.indexOf(u'\t');
  if (tab < 0) return {text, QString()};
  return {text.left(tab), text.mid(tab + 1)};
}

}  // namespace

QString strip_mnemonics(const QString& caption) {
  QString out;
  out.reserve(caption.size());
  for (qsizetype i = 0; i < caption.size(); ++i) {
    if (caption[i] == u'&') {
      if (i + 1 < caption.size() && caption[i + 1] == u'&') out += u'&';
      ++i;
      if (i < caption.size() && caption[i] != u'&') out += caption[i];
      continue;
    }
    out += caption[i];
  }
  return out;
}

QSize menu_item_size(const QFontMetrics& metrics, MenuItemKind kind, const QString& caption,
                     const QString& shortcut) {
  const int text_height = metrics.height();  // the height of "Wg"
  const int caption_width = metrics.horizontalAdvance(strip_mnemonics(caption));
  switch (kind) {
    case MenuItemKind::BarItem: return QSize(caption_width + 14, text_height + 6);
    case MenuItemKind::Separator: return QSize(20, 7);
    case MenuItemKind::DropDown: break;
  }
  int width = caption_width + 40;
  if (!shortcut.isEmpty()) width += metrics.horizontalAdvance(shortcut) + 24;
  return QSize(width, std::max(text_height + 9, 22));
}

void paint_list_item(QPainter& painter, const ListItemPaint& item) {
  painter.save();
  painter.fillRect(item.rect, item.selected ? rgb(colors::SelectedItem) : item.background);
  if (item.selected)
    painter.fillRect(QRect(item.rect.left(), item.rect.top() + 2, 2, item.rect.height() - 4),
                     rgb(colors::Accent));
  if (item.valid) {
    const QColor text = item.selected ? rgb(colors::SelectedText)
                        : !item.enabled ? rgb(colors::DisabledText)
                                        : item.text_color;
    painter.setPen(text);
    painter.setFont(item.font);
    painter.drawText(item.rect.adjusted(4, 0, 0, 0),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextExpandTabs,
                     item.text);
  }
  if (item.focused) {
    QPen pen(rgb(colors::SecondaryText));
    pen.setStyle(Qt::DotLine);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(item.rect.adjusted(0, 0, -1, -1));
  }
  painter.restore();
}

void paint_menu_item(QPainter& painter, const MenuItemPaint& item) {
  painter.save();
  const bool highlighted = item.hot && item.enabled;
  const QRect& r = item.rect;
  painter.fillRect(r, highlighted                          ? rgb(colors::SelectedItem)
                      : item.kind == MenuItemKind::BarItem ? rgb(colors::MenuBar)
                                                           : rgb(colors::MenuDropDown));
  if (item.kind == MenuItemKind::Separator) {
    painter.fillRect(QRect(r.left() + 6, centre(r.top(), r.height()), r.width() - 12, 1),
                     rgb(colors::TrackGroove));
    painter.restore();
    return;
  }
  if (highlighted && item.kind == MenuItemKind::DropDown)
    painter.fillRect(QRect(r.left(), r.top(), 2, r.height()), rgb(colors::Accent));
  const QColor text = highlighted    ? rgb(colors::Accent)
                      : item.enabled ? rgb(colors::MenuText)
                                     : rgb(colors::DisabledText);
  painter.setPen(text);
  painter.setFont(item.font);
  const int flags = Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextExpandTabs |
                    (item.show_mnemonics ? Qt::TextShowMnemonic : Qt::TextHideMnemonic);
  if (item.kind == MenuItemKind::BarItem) {
    painter.drawText(r, flags | Qt::AlignHCenter, item.caption);
    painter.restore();
    return;
  }
  if (item.checked)
    painter.drawText(QRect(r.left() + 6, r.top(), 16, r.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, QString(QChar(0x2713)));
  const QRect area(r.left() + 22, r.top(), std::max(0, r.width() - 32), r.height());
  painter.drawText(area, flags | Qt::AlignLeft, item.caption);
  if (!item.shortcut.isEmpty())
    painter.drawText(area, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, item.shortcut);
  if (item.has_submenu) {
    // Qt draws no arrow for an item it does not paint itself.
    const int x = r.right() - 7, y = centre(r.top(), r.height());
    const QPoint arrow[3] = {QPoint(x, y - 3), QPoint(x + 3, y), QPoint(x, y + 3)};
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(text);
    painter.drawPolygon(arrow, 3);
  }
  painter.restore();
}

void paint_slider(QPainter& painter, const SliderPaint& s) {
  painter.save();
  painter.fillRect(s.area, s.background);
  const QColor fill = s.enabled ? rgb(colors::Accent) : rgb(colors::DisabledText);
  const int thumb_x = centre(s.thumb.left(), s.thumb.width());
  const int thumb_y = centre(s.thumb.top(), s.thumb.height());
  if (s.horizontal) {
    painter.fillRect(QRect(s.channel.left(), thumb_y - 2, s.channel.width(), 4),
                     rgb(colors::TrackGroove));
    painter.fillRect(QRect(s.channel.left(), thumb_y - 2, thumb_x - s.channel.left(), 4), fill);
  } else {
    painter.fillRect(QRect(thumb_x - 2, s.channel.top(), 4, s.channel.height()),
                     rgb(colors::TrackGroove));
    painter.fillRect(QRect(thumb_x - 2, thumb_y, 4, s.channel.top() + s.channel.height() - thumb_y),
                     fill);
  }
  const QColor face = s.thumb_pressed ? rgb(colors::Accent)
                      : s.enabled     ? rgb(colors::TrackThumb)
                                      : rgb(colors::DisabledText);
  const QRectF thumb = QRectF(s.thumb.adjusted(1, 1, -1, -1)).adjusted(0.5, 0.5, -0.5, -0.5);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(rgb(colors::Accent), 1));
  painter.setBrush(face);
  painter.drawRoundedRect(thumb, 2, 2);  // a 4-pixel corner ellipse
  painter.restore();
}

void paint_indicator(QPainter& painter, const IndicatorPaint& in) {
  painter.save();
  const int side = std::min(in.rect.width(), in.rect.height());
  const QRectF box(in.rect.left() + (in.rect.width() - side) / 2,
                   in.rect.top() + (in.rect.height() - side) / 2, side, side);
  const QColor edge = !in.enabled ? rgb(colors::DisabledText)
                      : in.hot    ? rgb(colors::Accent)
                                  : rgb(colors::SecondaryText);
  const QColor field = !in.enabled ? rgb(colors::DisabledFace)
                       : in.sunken ? rgb(colors::SelectedItem)
                                   : rgb(colors::EditBackground);
  const QColor mark = in.enabled ? rgb(colors::Accent) : rgb(colors::DisabledText);
  painter.setRenderHint(QPainter::Antialiasing, in.round);
  painter.setPen(QPen(edge, 1));
  painter.setBrush(field);
  const QRectF outline = box.adjusted(0.5, 0.5, -0.5, -0.5);
  if (in.round)
    painter.drawEllipse(outline);
  else
    painter.drawRect(outline);
  painter.setRenderHint(QPainter::Antialiasing);
  if (in.round && in.state != Qt::Unchecked) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(mark);
    painter.drawEllipse(box.center(), side * 0.25, side * 0.25);
  } else if (in.state == Qt::Checked) {
    painter.setPen(QPen(mark, std::max(1.5, side / 7.0), Qt::SolidLine, Qt::RoundCap,
                        Qt::RoundJoin));
    const QPointF tick[3] = {box.topLeft() + QPointF(side * 0.22, side * 0.52),
                             box.topLeft() + QPointF(side * 0.42, side * 0.72),
                             box.topLeft() + QPointF(side * 0.78, side * 0.28)};
    painter.drawPolyline(tick, 3);
  } else if (in.state == Qt::PartiallyChecked) {
    painter.fillRect(QRectF(box.left() + side * 0.25, box.center().y() - side / 14.0 - 0.5,
                            side * 0.5, std::max(2.0, side / 7.0)),
                     mark);
  }
  painter.restore();
}

KovoStyle::KovoStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

void KovoStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                              QPainter* painter, const QWidget* widget) const {
  switch (element) {
    case PE_PanelMenu:
      painter->fillRect(option->rect, rgb(colors::MenuDropDown));
      return;
    case PE_FrameMenu: {
      painter->save();
      painter->setPen(rgb(colors::TrackGroove));
      painter->setBrush(Qt::NoBrush);
      painter->drawRect(option->rect.adjusted(0, 0, -1, -1));
      painter->restore();
      return;
    }
    case PE_PanelItemViewRow:
      // The selection reaches into a tree's branch area in the same flat colour.
      if ((option->state & State_Selected) && qobject_cast<const QTreeView*>(widget)) {
        painter->fillRect(option->rect, rgb(colors::SelectedItem));
        return;
      }
      QProxyStyle::drawPrimitive(element, option, painter, widget);
      return;
    case PE_PanelMenuBar:
      painter->fillRect(option->rect, rgb(colors::MenuBar));
      return;
    case PE_IndicatorCheckBox:
    case PE_IndicatorItemViewItemCheck:
    case PE_IndicatorRadioButton: {
      IndicatorPaint in;
      in.rect = option->rect;
      in.round = element == PE_IndicatorRadioButton;
      in.enabled = option->state & State_Enabled;
      in.hot = option->state & State_MouseOver;
      in.sunken = option->state & State_Sunken;
      in.state = (option->state & State_On)         ? Qt::Checked
                 : (option->state & State_NoChange) ? Qt::PartiallyChecked
                                                    : Qt::Unchecked;
      paint_indicator(*painter, in);
      return;
    }
    default:
      QProxyStyle::drawPrimitive(element, option, painter, widget);
  }
}

void KovoStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                            const QWidget* widget) const {
  switch (element) {
    case CE_MenuBarEmptyArea:
      painter->fillRect(option->rect, rgb(colors::MenuBar));
      return;
    case CE_MenuEmptyArea:
    case CE_MenuHMargin:
    case CE_MenuVMargin:
      painter->fillRect(option->rect, rgb(colors::MenuDropDown));
      return;
    case CE_MenuBarItem:
    case CE_MenuItem: {
      const auto* mi = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
      if (!mi || mi->menuItemType == QStyleOptionMenuItem::Scroller ||
          mi->menuItemType == QStyleOptionMenuItem::TearOff)
        break;
      if (mi->menuItemType == QStyleOptionMenuItem::EmptyArea ||
          mi->menuItemType == QStyleOptionMenuItem::Margin) {
        painter->fillRect(option->rect, element == CE_MenuBarItem ? rgb(colors::MenuBar)
                                                                  : rgb(colors::MenuDropDown));
        return;
      }
      MenuItemPaint item;
      item.rect = mi->rect;
      item.kind = element == CE_MenuBarItem ? MenuItemKind::BarItem
                  : mi->menuItemType == QStyleOptionMenuItem::Separator ? MenuItemKind::Separator
                                                                        : MenuItemKind::DropDown;
      std::tie(item.caption, item.shortcut) = split_menu_text(mi->text);
      // Menu bars leave the option's font unset; they paint in their own.
      item.font = element == CE_MenuBarItem && widget ? widget->font() : mi->font;
      item.enabled = mi->state & State_Enabled;
      item.hot = mi->state & (State_Selected | State_Sunken);
      item.checked = mi->checkType != QStyleOptionMenuItem::NotCheckable && mi->checked;
      item.has_submenu = mi->menuItemType == QStyleOptionMenuItem::SubMenu;
      item.show_mnemonics = proxy()->styleHint(SH_UnderlineShortcut, option, widget);
      paint_menu_item(*painter, item);
      return;
    }
    case CE_ItemViewItem: {
      const auto* vi = qstyleoption_cast<const QStyleOptionViewItem*>(option);
      if (!vi) break;
      const bool plain_text = !(vi->features & (QStyleOptionViewItem::HasDecoration |
                                                QStyleOptionViewItem::HasCheckIndicator));
      if (qobject_cast<const QTreeView*>(widget) && plain_text) {
        // Trees mark the selected item with the accent text on the selection colour.
        const bool selected = vi->state & State_Selected;
        painter->save();
        if (selected)
          painter->fillRect(vi->rect, rgb(colors::SelectedItem));
        else if (vi->backgroundBrush.style() != Qt::NoBrush)
          painter->fillRect(vi->rect, vi->backgroundBrush);
        const QRect text_rect = proxy()->subElementRect(SE_ItemViewItemText, vi, widget);
        painter->setFont(vi->font);
        painter->setPen(selected                      ? rgb(colors::Accent)
                        : (vi->state & State_Enabled) ? vi->palette.color(QPalette::Active, QPalette::Text)
                                                      : rgb(colors::DisabledText));
        const QString text = QFontMetrics(vi->font).elidedText(vi->text, vi->textElideMode,
                                                               text_rect.width());
        painter->drawText(text_rect, Qt::TextSingleLine | Qt::TextExpandTabs |
                                         (vi->displayAlignment & ~Qt::AlignVertical_Mask) |
                                         Qt::AlignVCenter,
                          text);
        if (vi->state & State_HasFocus) {
          QPen pen(rgb(colors::SecondaryText));
          pen.setStyle(Qt::DotLine);
          painter->setPen(pen);
          painter->setBrush(Qt::NoBrush);
          painter->drawRect(vi->rect.adjusted(0, 0, -1, -1));
        }
        painter->restore();
        return;
      }
      if (qobject_cast<const QTreeView*>(widget)) {
        QStyleOptionViewItem tree_item(*vi);
        tree_item.palette.setColor(QPalette::Highlight, rgb(colors::SelectedItem));
        tree_item.palette.setColor(QPalette::HighlightedText, rgb(colors::Accent));
        QProxyStyle::drawControl(element, &tree_item, painter, widget);
        return;
      }
      const auto* list = qobject_cast<const QListView*>(widget);
      if (list && list->viewMode() == QListView::ListMode && plain_text) {
        ListItemPaint item;
        item.rect = vi->rect;
        item.text = vi->text;
        item.font = vi->font;
        item.background = vi->backgroundBrush.style() != Qt::NoBrush
                              ? vi->backgroundBrush.color()
                              : vi->palette.color(QPalette::Active, QPalette::Base);
        item.text_color = vi->palette.color(QPalette::Active, QPalette::Text);
        item.selected = vi->state & State_Selected;
        item.focused = vi->state & State_HasFocus;
        item.enabled = vi->state & State_Enabled;
        item.valid = vi->index.isValid();
        paint_list_item(*painter, item);
        return;
      }
      break;
    }
    case CE_ProgressBarGroove:
      painter->fillRect(option->rect, rgb(colors::ProgressBackground));
      return;
    case CE_ProgressBarContents: {
      const auto* pb = qstyleoption_cast<const QStyleOptionProgressBar*>(option);
      if (!pb || pb->maximum <= pb->minimum) {
        if (!pb) break;
        // A busy bar keeps the base style's animation, in the accent colour.
        QStyleOptionProgressBar busy(*pb);
        busy.palette.setColor(QPalette::Highlight, rgb(colors::Accent));
        QProxyStyle::drawControl(element, &busy, painter, widget);
        return;
      }
      const QRect& r = pb->rect;
      painter->fillRect(r, rgb(colors::ProgressBackground));
      const double span = double(pb->maximum) - pb->minimum;
      const double part = std::clamp((double(pb->progress) - pb->minimum) / span, 0.0, 1.0);
      const bool horizontal = pb->state & State_Horizontal;
      QRect bar;
      // Bars grow from the reading start, vertical ones from the bottom; inverted flips.
      if (horizontal) {
        const int w = int(r.width() * part);
        const bool from_right = (pb->direction == Qt::RightToLeft) != pb->invertedAppearance;
        bar = from_right ? QRect(r.right() + 1 - w, r.top(), w, r.height())
                         : QRect(r.left(), r.top(), w, r.height());
      } else {
        const int h = int(r.height() * part);
        bar = pb->invertedAppearance ? QRect(r.left(), r.top(), r.width(), h)
                                     : QRect(r.left(), r.bottom() + 1 - h, r.width(), h);
      }
      painter->fillRect(bar, rgb(colors::Accent));
      return;
    }
    default:
      break;
  }
  QProxyStyle::drawControl(element, option, painter, widget);
}

void KovoStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                   QPainter* painter, const QWidget* widget) const {
  const auto* so = qstyleoption_cast<const QStyleOptionSlider*>(option);
  if (control != CC_Slider || !so) {
    QProxyStyle::drawComplexControl(control, option, painter, widget);
    return;
  }
  SliderPaint s;
  s.area = so->rect;
  s.channel = proxy()->subControlRect(CC_Slider, so, SC_SliderGroove, widget);
  s.thumb = proxy()->subControlRect(CC_Slider, so, SC_SliderHandle, widget);
  const QWidget* parent = widget ? widget->parentWidget() : nullptr;
  s.background = parent ? parent->palette().color(parent->backgroundRole())
                        : rgb(colors::TrackNoParent);
  s.horizontal = so->orientation == Qt::Horizontal;
  s.enabled = so->state & State_Enabled;
  s.thumb_pressed = (so->activeSubControls & SC_SliderHandle) && (so->state & State_Sunken);
  paint_slider(*painter, s);
}

QSize KovoStyle::sizeFromContents(ContentsType type, const QStyleOption* option,
                                  const QSize& size, const QWidget* widget) const {
  const auto* mi = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
  if ((type == CT_MenuItem || type == CT_MenuBarItem) && mi &&
      mi->menuItemType != QStyleOptionMenuItem::Scroller &&
      mi->menuItemType != QStyleOptionMenuItem::TearOff) {
    const QFontMetrics metrics =
        type == CT_MenuBarItem && widget ? widget->fontMetrics() : QFontMetrics(mi->font);
    const auto [caption, shortcut] = split_menu_text(mi->text);
    if (type == CT_MenuBarItem) return menu_item_size(metrics, MenuItemKind::BarItem, caption);
    if (mi->menuItemType == QStyleOptionMenuItem::Separator)
      return menu_item_size(metrics, MenuItemKind::Separator, caption);
    QSize s = menu_item_size(metrics, MenuItemKind::DropDown, caption, shortcut);
    // QMenu adds the widest shortcut to every item itself.
    s.setWidth(std::max(1, s.width() - mi->reservedShortcutWidth));
    return s;
  }
  return QProxyStyle::sizeFromContents(type, option, size, widget);
}

int KovoStyle::pixelMetric(PixelMetric metric, const QStyleOption* option,
                           const QWidget* widget) const {
  switch (metric) {
    case PM_MenuBarItemSpacing:
    case PM_MenuBarHMargin:
    case PM_MenuBarVMargin:
    case PM_MenuBarPanelWidth:
    case PM_MenuHMargin:
      return 0;
    case PM_MenuPanelWidth:
      return 1;
    case PM_MenuVMargin:
      return 2;
    default:
      return QProxyStyle::pixelMetric(metric, option, widget);
  }
}

}  // namespace kovo
