#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QProgressBar>
#include <QRadioButton>
#include <QStyleOption>
#include <QSlider>
#include <QTest>
#include <QTreeWidget>

#include "image_checks.h"
#include "kovo_style.h"
#include "theme.h"
#include "theme_colors.h"

namespace kovo {
namespace {

using test::has_colour;
using test::hex;
using test::pixel_at;

// Each test runs with the theme installed.
class Themed : public ::testing::Test {
 protected:
  Theme theme_{*qApp};
  QFont font_{"DejaVu Sans", 14, QFont::Bold};
};

QImage blank(int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(Qt::magenta);
  return image;
}

TEST(StripMnemonics, RemovesMarkersAndKeepsDoubledAmpersands) {
  const struct {
    const char *in, *out;
  } cases[] = {{"&File", "File"}, {"Save &As", "Save As"}, {"R&&D", "R&D"}, {"End&", "End"}, {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(strip_mnemonics(c.in), QString(c.out)) << c.in;
}

TEST(MenuItemSize, MeasuresEachKindOfItem) {
  const QFont font("DejaVu Sans", 10);
  const QFontMetrics fm(font);
  const int h = fm.height();
  const int file = fm.horizontalAdvance("File");
  const int ctrl = fm.horizontalAdvance("Ctrl+O");
  const struct {
    const char* name;
    MenuItemKind kind;
    const char *caption, *shortcut;
    QSize size;
  } cases[] = {
      {"bar item", MenuItemKind::BarItem, "&File", "", QSize(file + 14, h + 6)},
      {"separator", MenuItemKind::Separator, "", "", QSize(20, 7)},
      {"item", MenuItemKind::DropDown, "&File", "", QSize(file + 40, std::max(h + 9, 22))},
      {"item with shortcut", MenuItemKind::DropDown, "File", "Ctrl+O",
       QSize(file + 40 + ctrl + 24, std::max(h + 9, 22))},
  };
  for (const auto& c : cases)
    EXPECT_EQ(menu_item_size(fm, c.kind, c.caption, c.shortcut), c.size) << c.name;
  // Small fonts still give items 22 pixels high.
  QFont tiny("DejaVu Sans");
  tiny.setPixelSize(6);
  EXPECT_EQ(menu_item_size(QFontMetrics(tiny), MenuItemKind::DropDown, "x").height(), 22);
}

TEST_F(Themed, RealMenusTakeTheMeasuredSizes) {
  QMenuBar bar;
  bar.setFont(font_);
  QMenu* menu = bar.addMenu("&File");
  menu->setFont(font_);
  QAction* open = menu->addAction("&Open");
  open->setShortcut(QKeySequence("Ctrl+O"));
  QAction* sep = menu->addSeparator();
  QAction* longer = menu->addAction("A much longer caption");
  ApplyMenuTheme(bar);
  bar.resize(400, bar.sizeHint().height());
  bar.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
  menu->ensurePolished();
  (void)menu->sizeHint();  // lays the items out

  const QFontMetrics fm(font_);
  const QSize open_size = menu_item_size(fm, MenuItemKind::DropDown, "&Open",
                                         open->shortcut().toString(QKeySequence::NativeText));
  const QSize long_size = menu_item_size(fm, MenuItemKind::DropDown, "A much longer caption");
  // Every drop-down item is as wide as the widest measure, shortcut included.
  const int widest = std::max(open_size.width(), long_size.width());
  EXPECT_EQ(menu->actionGeometry(open).width(), widest);
  EXPECT_EQ(menu->actionGeometry(longer).width(), widest);
  EXPECT_EQ(menu->actionGeometry(open).height(), open_size.height());
  EXPECT_EQ(menu->actionGeometry(sep).height(), 7);
  EXPECT_EQ(bar.actionGeometry(menu->menuAction()).width(), fm.horizontalAdvance("File") + 14);
}

TEST_F(Themed, MenuThemeAppliedTwiceDrawsTheSame) {
  QMenuBar bar;
  QMenu* menu = bar.addMenu("&Tools");
  menu->addAction("Card Tools");
  menu->addMenu("More")->addAction("Deeper");
  bar.resize(200, 30);
  ApplyMenuTheme(bar);
  const QImage once = bar.grab().toImage();
  const QImage menu_once = menu->grab().toImage();
  ApplyMenuTheme(bar);
  EXPECT_EQ(bar.grab().toImage(), once);
  EXPECT_EQ(menu->grab().toImage(), menu_once);
  EXPECT_EQ(pixel_at(once, once.width() - 2, once.height() / 2), hex(colors::MenuBar));
  EXPECT_TRUE(has_colour(menu_once, colors::MenuDropDown));
}

TEST(PaintMenuItem, ColoursFollowTheState) {
  const QFont font("DejaVu Sans", 14, QFont::Bold);
  const struct {
    const char* name;
    MenuItemKind kind;
    bool enabled, hot, checked;
    QRgb background, bar, text;
  } cases[] = {
      {"drop-down", MenuItemKind::DropDown, true, false, false, colors::MenuDropDown,
       colors::MenuDropDown, colors::MenuText},
      {"hot drop-down", MenuItemKind::DropDown, true, true, false, colors::SelectedItem,
       colors::Accent, colors::Accent},
      {"disabled hot drop-down is not highlighted", MenuItemKind::DropDown, false, true, false,
       colors::MenuDropDown, colors::MenuDropDown, colors::DisabledText},
      {"bar item", MenuItemKind::BarItem, true, false, false, colors::MenuBar, colors::MenuBar,
       colors::MenuText},
      {"hot bar item has no bar", MenuItemKind::BarItem, true, true, false, colors::SelectedItem,
       colors::SelectedItem, colors::Accent},
      {"checked item", MenuItemKind::DropDown, true, false, true, colors::MenuDropDown,
       colors::MenuDropDown, colors::MenuText},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QImage image = blank(200, 30);
    {
      QPainter p(&image);
      MenuItemPaint item;
      item.rect = QRect(0, 0, 200, 30);
      item.kind = c.kind;
      item.caption = "II";
      item.font = font;
      item.enabled = c.enabled;
      item.hot = c.hot;
      item.checked = c.checked;
      paint_menu_item(p, item);
    }
    EXPECT_EQ(pixel_at(image, 5, 1), hex(c.background));
    EXPECT_EQ(pixel_at(image, 0, 15), hex(c.bar));
    EXPECT_EQ(pixel_at(image, 1, 15), hex(c.bar));
    EXPECT_TRUE(has_colour(image, c.text));
    if (c.kind == MenuItemKind::DropDown) {
      // The caption starts 22 pixels in; only a check mark may come before it.
      EXPECT_EQ(has_colour(image, c.text, QRect(2, 0, 19, 30)), c.checked);
    }
  }
}

TEST(PaintMenuItem, SeparatorIsOneShortenedLineAtTheMiddle) {
  QImage image = blank(100, 7);
  {
    QPainter p(&image);
    MenuItemPaint item;
    item.rect = QRect(0, 0, 100, 7);
    item.kind = MenuItemKind::Separator;
    paint_menu_item(p, item);
  }
  EXPECT_EQ(pixel_at(image, 6, 3), hex(colors::TrackGroove));
  EXPECT_EQ(pixel_at(image, 93, 3), hex(colors::TrackGroove));
  EXPECT_EQ(pixel_at(image, 5, 3), hex(colors::MenuDropDown));
  EXPECT_EQ(pixel_at(image, 94, 3), hex(colors::MenuDropDown));
  EXPECT_EQ(pixel_at(image, 50, 2), hex(colors::MenuDropDown));
  EXPECT_EQ(pixel_at(image, 50, 4), hex(colors::MenuDropDown));
}

TEST_F(Themed, CheckBoxesAndRadioButtonsShowOnTheDarkGround) {
  const struct {
    const char* name;
    bool radio;
    Qt::CheckState state;
    bool enabled;
    QRgb ground;
  } cases[] = {
      {"unchecked box on a group panel", false, Qt::Unchecked, true, colors::GroupPanel},
      {"unchecked box on the window", false, Qt::Unchecked, true, colors::WindowBackground},
      {"checked box", false, Qt::Checked, true, colors::GroupPanel},
      {"partly checked box", false, Qt::PartiallyChecked, true, colors::GroupPanel},
      {"disabled unchecked box", false, Qt::Unchecked, false, colors::GroupPanel},
      {"unchecked radio", true, Qt::Unchecked, true, colors::GroupPanel},
      {"checked radio", true, Qt::Checked, true, colors::WindowBackground},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QWidget host;
    set_colors(host, QColor::fromRgb(c.ground), QColor::fromRgb(colors::NormalText));
    host.resize(160, 40);
    std::unique_ptr<QAbstractButton> button;
    if (c.radio) {
      button = std::make_unique<QRadioButton>("Radio", &host);
      button->setChecked(c.state == Qt::Checked);
    } else {
      auto box = std::make_unique<QCheckBox>("Enabled", &host);
      box->setTristate(c.state == Qt::PartiallyChecked);
      box->setCheckState(c.state);
      button = std::move(box);
    }
    button->setGeometry(8, 8, 140, 24);
    button->setEnabled(c.enabled);
    QStyleOptionButton option;
    option.initFrom(button.get());
    const QRect indicator =
        button->style()
            ->subElementRect(c.radio ? QStyle::SE_RadioButtonIndicator : QStyle::SE_CheckBoxIndicator,
                             &option, button.get())
            .translated(button->pos());
    ASSERT_GE(indicator.width(), 10);
    const QImage image = host.grab().toImage();

    // The edge across the middle row stands out of the ground at a glance.
    int widest_gap = 0;
    for (int x = indicator.left(); x <= indicator.left() + 2; ++x)
      widest_gap = std::max(widest_gap,
                            test::brightness_gap(image.pixel(x, indicator.center().y()), c.ground));
    EXPECT_GE(widest_gap, test::kClearGap);
    // Only a checked indicator carries the accent mark.
    const bool marked = has_colour(image, colors::Accent, indicator);
    EXPECT_EQ(marked, c.enabled && c.state != Qt::Unchecked);
    if (c.state == Qt::Unchecked)
      EXPECT_EQ(pixel_at(image, indicator.center().x(), indicator.center().y()),
                hex(c.enabled ? colors::EditBackground : colors::DisabledFace));
  }
}

TEST_F(Themed, ListItemsShowTheSelectionBar) {
  QListWidget list;
  list.setFont(font_);
  list.addItems({"IIII", "IIII", "IIII"});
  list.resize(200, 150);
  list.setCurrentRow(1);
  list.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
  const QRect selected = list.visualItemRect(list.item(1));
  const QRect plain = list.visualItemRect(list.item(0));
  const QPoint origin = list.viewport()->mapTo(&list, QPoint(0, 0));
  const QImage image = list.grab().toImage();
  const int y = origin.y() + selected.center().y();
  const int x = origin.x() + selected.left();
  // Column x carries the focus rectangle's dots.
  EXPECT_EQ(pixel_at(image, x + 1, y), hex(colors::Accent));
  EXPECT_EQ(pixel_at(image, x + 2, y), hex(colors::SelectedItem));
  EXPECT_TRUE(has_colour(image, colors::SelectedText, selected.translated(origin)));
  EXPECT_EQ(pixel_at(image, x + 2, origin.y() + plain.center().y()), hex(colors::ListBackground));
  EXPECT_TRUE(has_colour(image, colors::NormalText, plain.translated(origin)));
}

TEST(PaintListItem, ItemStatesAndAnIndexPastTheItems) {
  const QFont font("DejaVu Sans", 14, QFont::Bold);
  const QRgb base = colors::ListBackground, fg = colors::NormalText;
  const struct {
    const char* name;
    bool selected, enabled, valid;
    QRgb background, bar, text;  // text 0: no text at all
  } cases[] = {
      {"plain", false, true, true, base, base, fg},
      {"selected", true, true, true, colors::SelectedItem, colors::Accent, colors::SelectedText},
      {"disabled list", false, false, true, base, base, colors::DisabledText},
      {"past the items", false, true, false, base, base, 0},
      {"past the items, selected", true, true, false, colors::SelectedItem, colors::Accent, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QImage image = blank(120, 24);
    {
      QPainter p(&image);
      ListItemPaint item;
      item.rect = QRect(0, 0, 120, 24);
      item.text = "IIII";
      item.font = font;
      item.background = QColor::fromRgb(base);
      item.text_color = QColor::fromRgb(fg);
      item.selected = c.selected;
      item.enabled = c.enabled;
      item.valid = c.valid;
      paint_list_item(p, item);
    }
    EXPECT_EQ(pixel_at(image, 0, 12), hex(c.bar));
    EXPECT_EQ(pixel_at(image, 0, 1), hex(c.background));  // the bar starts 2 below the top
    EXPECT_EQ(pixel_at(image, 0, 22), hex(c.background));
    EXPECT_EQ(pixel_at(image, 2, 12), hex(c.background));
    if (c.text) EXPECT_TRUE(has_colour(image, c.text, QRect(4, 0, 116, 24)));
    for (QRgb other : {fg, colors::SelectedText, colors::DisabledText})
      if (other != c.text) EXPECT_FALSE(has_colour(image, other)) << hex(other).toStdString();
  }
}

TEST_F(Themed, SelectedTreeItemHasAccentText) {
  QTreeWidget tree;
  tree.setFont(font_);
  tree.setHeaderHidden(true);
  auto* top = new QTreeWidgetItem(&tree, QStringList{"IIII"});
  auto* child = new QTreeWidgetItem(top, QStringList{"IIII"});
  tree.expandAll();
  tree.resize(200, 120);
  tree.setCurrentItem(child);
  tree.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&tree));
  const QPoint origin = tree.viewport()->mapTo(&tree, QPoint(0, 0));
  const QImage image = tree.grab().toImage();
  const QRect selected = tree.visualItemRect(child).translated(origin);
  const QRect plain = tree.visualItemRect(top).translated(origin);
  EXPECT_TRUE(has_colour(image, colors::Accent, selected));
  EXPECT_TRUE(has_colour(image, colors::SelectedItem, selected));
  EXPECT_TRUE(has_colour(image, colors::NormalText, plain));
  EXPECT_FALSE(has_colour(image, colors::Accent, plain));
}

TEST_F(Themed, SliderPaintsGrooveFillAndThumb) {
  const struct {
    const char* name;
    Qt::Orientation orientation;
    bool enabled;
    QRgb fill, thumb;
  } cases[] = {
      {"horizontal", Qt::Horizontal, true, colors::Accent, colors::TrackThumb},
      {"vertical", Qt::Vertical, true, colors::Accent, colors::TrackThumb},
      {"disabled", Qt::Horizontal, false, colors::DisabledText, colors::DisabledText},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QWidget parent;
    set_colors(parent, QColor::fromRgb(colors::GroupPanel), QColor::fromRgb(colors::NormalText));
    QSlider slider(c.orientation, &parent);
    slider.setRange(0, 100);
    slider.setValue(50);
    slider.setEnabled(c.enabled);
    slider.setTickPosition(QSlider::TicksBothSides);  // ticks are never drawn
    slider.resize(c.orientation == Qt::Horizontal ? QSize(200, 30) : QSize(30, 200));
    const QImage image = slider.grab().toImage();
    QStyleOptionSlider opt;
    opt.initFrom(&slider);
    opt.orientation = c.orientation;
    opt.minimum = 0;
    opt.maximum = 100;
    opt.sliderPosition = opt.sliderValue = 50;
    opt.rect = slider.rect();
    const QRect thumb = slider.style()->subControlRect(QStyle::CC_Slider, &opt,
                                                       QStyle::SC_SliderHandle, &slider);
    const QRect channel = slider.style()->subControlRect(QStyle::CC_Slider, &opt,
                                                         QStyle::SC_SliderGroove, &slider);
    const QPoint mid((thumb.left() + thumb.left() + thumb.width()) / 2,
                     (thumb.top() + thumb.top() + thumb.height()) / 2);
    EXPECT_EQ(pixel_at(image, 0, 0), hex(colors::GroupPanel));
    EXPECT_EQ(pixel_at(image, mid.x(), mid.y()), hex(c.thumb));
    if (c.orientation == Qt::Horizontal) {
      EXPECT_EQ(pixel_at(image, channel.left() + 1, mid.y()), hex(c.fill));
      EXPECT_EQ(pixel_at(image, channel.right() - 1, mid.y()), hex(colors::TrackGroove));
      EXPECT_EQ(pixel_at(image, channel.left() + 1, mid.y() - 3), hex(colors::GroupPanel));
    } else {
      EXPECT_EQ(pixel_at(image, mid.x(), channel.bottom() - 1), hex(c.fill));
      EXPECT_EQ(pixel_at(image, mid.x(), channel.top() + 1), hex(colors::TrackGroove));
    }
  }
}

TEST_F(Themed, SliderWithoutParentUsesThePanelColour) {
  QSlider slider(Qt::Horizontal);
  slider.resize(200, 30);
  EXPECT_EQ(pixel_at(slider.grab().toImage(), 0, 0), hex(colors::TrackNoParent));
}

TEST(PaintSlider, PressedThumbTurnsAccent) {
  QImage image = blank(100, 30);
  {
    QPainter p(&image);
    SliderPaint s;
    s.area = QRect(0, 0, 100, 30);
    s.channel = QRect(5, 13, 90, 4);
    s.thumb = QRect(40, 5, 12, 20);
    s.background = QColor::fromRgb(colors::GroupPanel);
    s.thumb_pressed = true;
    paint_slider(p, s);
  }
  EXPECT_EQ(pixel_at(image, 46, 15), hex(colors::Accent));
  EXPECT_EQ(pixel_at(image, 46, 5), hex(colors::GroupPanel));  // shrunk by one pixel
  EXPECT_EQ(pixel_at(image, 20, 14), hex(colors::Accent));       // fill up to the centre
  EXPECT_EQ(pixel_at(image, 20, 12), hex(colors::GroupPanel));   // groove is 4 high
  EXPECT_EQ(pixel_at(image, 70, 13), hex(colors::TrackGroove));
  EXPECT_EQ(pixel_at(image, 70, 16), hex(colors::TrackGroove));
  EXPECT_EQ(pixel_at(image, 70, 17), hex(colors::GroupPanel));
}

TEST_F(Themed, ProgressBarIsAccentOnDarkFromItsStart) {
  const struct {
    const char* name;
    Qt::Orientation orientation;
    bool inverted;
    QPoint filled, empty;
  } cases[] = {
      {"horizontal", Qt::Horizontal, false, QPoint(40, 10), QPoint(160, 10)},
      {"horizontal inverted", Qt::Horizontal, true, QPoint(160, 10), QPoint(40, 10)},
      {"vertical grows upward", Qt::Vertical, false, QPoint(10, 160), QPoint(10, 40)},
      {"vertical inverted", Qt::Vertical, true, QPoint(10, 40), QPoint(10, 160)},
  };
  for (const auto& c : cases) {
    QProgressBar bar;
    bar.setOrientation(c.orientation);
    bar.setInvertedAppearance(c.inverted);
    bar.setRange(0, 100);
    bar.setValue(50);
    bar.setTextVisible(false);
    bar.resize(c.orientation == Qt::Horizontal ? QSize(200, 20) : QSize(20, 200));
    const QImage image = bar.grab().toImage();
    EXPECT_EQ(pixel_at(image, c.filled.x(), c.filled.y()), hex(colors::Accent)) << c.name;
    EXPECT_EQ(pixel_at(image, c.empty.x(), c.empty.y()), hex(colors::ProgressBackground)) << c.name;
  }
}

}  // namespace
}  // namespace kovo
