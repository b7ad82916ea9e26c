#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QTest>

#include "image_checks.h"
#include "theme_colors.h"
#include "themed_panel.h"

namespace kovo {
namespace {

using test::hex;
using test::pixel_at;

// Plays a mouse script on a panel: E enter, L leave, P press inside, R release inside,
// O release outside.
void play(ThemedPanel& panel, const std::string& script) {
  const QPoint in(10, 10), out(-20, -20);
  for (char step : script) {
    switch (step) {
      case 'E': {
        QEnterEvent enter{QPointF(in), QPointF(in), QPointF(panel.mapToGlobal(in))};
        QApplication::sendEvent(&panel, &enter);
        break;
      }
      case 'L': {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&panel, &leave);
        break;
      }
      case 'P': QTest::mousePress(&panel, Qt::LeftButton, {}, in); break;
      case 'R': QTest::mouseRelease(&panel, Qt::LeftButton, {}, in); break;
      case 'O': QTest::mouseRelease(&panel, Qt::LeftButton, {}, out); break;
    }
  }
}

TEST(ThemedPanel, LookFollowsTheMouseOnlyForButtons) {
  const QRgb own = 0xFF1C2532, lit = 0xFF3E4550, text = 0xFFDCE4EE;
  // A button's edge is its face lightened twice, so that it reads as a button.
  const QRgb edge = 0xFF5A606A, lit_edge = 0xFF727780, dim_edge = 0xFF5A6065;
  const struct {
    const char* name;
    bool button, enabled;
    std::string script;
    QRgb face, corner, text;
    int clicks;
  } cases[] = {
      {"plain panel ignores the mouse", false, true, "EP", own, own, text, 0},
      {"plain panel release makes no click", false, true, "EPR", own, own, text, 0},
      {"idle button", true, true, "", own, edge, text, 0},
      {"hovered button is lighter", true, true, "E", lit, lit_edge, text, 0},
      {"pressed button has the accent frame", true, true, "EP", lit, colors::Accent, text, 0},
      {"release inside clicks and stays hovered", true, true, "EPR", lit, lit_edge, text, 1},
      {"release outside clears the press without a click", true, true, "EPO", lit, lit_edge, text, 0},
      {"leaving clears hover and press", true, true, "EPL", own, edge, text, 0},
      {"disabled button is dim and ignores hover", true, false, "EP", colors::DisabledFace,
       dim_edge, colors::DisabledText, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QWidget host;
    ThemedPanel panel("IIII", &host);
    panel.setFont(QFont("DejaVu Sans", 14, QFont::Bold));
    panel.resize(120, 40);
    panel.set_color(QColor::fromRgb(own));
    panel.set_font_color(QColor::fromRgb(text));
    int clicks = 0;
    if (c.button) QObject::connect(&panel, &ThemedPanel::clicked, [&clicks] { ++clicks; });
    panel.setEnabled(c.enabled);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    play(panel, "L" + c.script);  // showing may have put the mouse over it

    EXPECT_EQ(panel.is_button(), c.button);
    EXPECT_EQ(clicks, c.clicks);
    const QImage image = panel.grab().toImage();
    EXPECT_EQ(pixel_at(image, 3, 3), hex(c.face));
    EXPECT_EQ(pixel_at(image, 0, 0), hex(c.corner));
    EXPECT_EQ(pixel_at(image, 119, 39), hex(c.corner));
    EXPECT_TRUE(test::has_colour(image, c.text)) << "caption in " << hex(c.text).toStdString();
  }
}

TEST(ThemedPanel, AButtonWithoutColoursOfItsOwnStandsOutOfTheGround) {
  const QRgb ground = colors::WindowBackground;
  QWidget host;
  QPalette p = host.palette();
  p.setColor(QPalette::Window, QColor::fromRgb(ground));
  p.setColor(QPalette::WindowText, QColor::fromRgb(colors::NormalText));
  host.setPalette(p);
  host.setAutoFillBackground(true);
  host.resize(200, 60);
  ThemedPanel lamp("OFF", &host);  // not a button: the ground shows through
  lamp.setGeometry(10, 10, 60, 24);
  ThemedPanel button("ON", &host);
  button.setGeometry(100, 10, 60, 24);
  QObject::connect(&button, &ThemedPanel::clicked, [] {});
  const QImage image = host.grab().toImage();
  EXPECT_EQ(pixel_at(image, 10, 10), hex(ground));
  EXPECT_EQ(pixel_at(image, 105, 20), hex(colors::EditBackground));
  EXPECT_TRUE(test::has_colour(image, colors::SecondaryButtonText, button.geometry()));
  for (const QPoint edge : {QPoint(100, 10), QPoint(159, 20), QPoint(130, 33)})
    EXPECT_GE(test::brightness_gap(image.pixel(edge), ground), test::kClearGap)
        << pixel_at(image, edge.x(), edge.y()).toStdString();
}

TEST(ThemedPanel, AButtonKeepsItsCaptionsHeightInATallRow) {
  QWidget host;
  auto* row = new QHBoxLayout(&host);
  auto* group = new ThemedPanel(&host);  // a panel that holds others grows
  auto* button = new ThemedPanel("=", &host);
  auto* tall = new ThemedPanel("Tall", &host);  // its owner chose to let it grow
  tall->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
  for (ThemedPanel* b : {button, tall}) QObject::connect(b, &ThemedPanel::clicked, [] {});
  for (QWidget* w : {static_cast<QWidget*>(group), static_cast<QWidget*>(button),
                     static_cast<QWidget*>(tall)})
    row->addWidget(w);
  host.resize(300, 120);
  host.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
  EXPECT_EQ(button->height(), button->sizeHint().height());
  EXPECT_GT(group->height(), 2 * button->height());
  EXPECT_EQ(tall->height(), group->height());
}

TEST(ThemedPanel, AClickThroughTheWindowReachesANestedButton) {
  // The press and release travel from the window to the panel the way a user's do.
  QWidget host;
  host.resize(200, 100);
  ThemedPanel group(&host);  // a plain panel holding the button
  group.setGeometry(0, 0, 200, 100);
  ThemedPanel button("Setup", &group);
  button.setGeometry(50, 30, 80, 24);
  int clicks = 0;
  QObject::connect(&button, &ThemedPanel::clicked, [&clicks] { ++clicks; });
  host.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
  QTest::mouseClick(host.windowHandle(), Qt::LeftButton, {}, QPoint(60, 40));
  EXPECT_EQ(clicks, 1);
  QTest::mouseClick(host.windowHandle(), Qt::LeftButton, {}, QPoint(20, 10));
  EXPECT_EQ(clicks, 1);
}

TEST(ThemedPanel, EnabledChangeClearsHoverAndPress) {
  ThemedPanel panel("Reload");
  QObject::connect(&panel, &ThemedPanel::clicked, [] {});
  panel.resize(80, 24);
  play(panel, "EP");
  ASSERT_TRUE(panel.pressed());
  panel.setEnabled(false);
  panel.setEnabled(true);
  EXPECT_FALSE(panel.pressed());
  EXPECT_FALSE(panel.hovered());
}

TEST(ThemedPanel, CaptionFollowsTheAlignment) {
  const struct {
    Qt::Alignment alignment;
    QRect holds_text, empty;
  } cases[] = {
      {Qt::AlignLeft, QRect(0, 0, 60, 40), QRect(140, 0, 60, 40)},
      {Qt::AlignRight, QRect(140, 0, 60, 40), QRect(0, 0, 60, 40)},
      {Qt::AlignHCenter, QRect(70, 0, 60, 40), QRect(0, 0, 40, 40)},
  };
  for (const auto& c : cases) {
    ThemedPanel panel("II");
    panel.setFont(QFont("DejaVu Sans", 14, QFont::Bold));
    panel.resize(200, 40);
    panel.set_color(QColor::fromRgb(0xFF000000));
    panel.set_font_color(QColor::fromRgb(0xFFFFFFFF));
    panel.set_alignment(c.alignment);
    const QImage image = panel.grab().toImage();
    EXPECT_TRUE(test::has_colour(image, 0xFFFFFFFF, c.holds_text)) << int(c.alignment);
    EXPECT_FALSE(test::has_colour(image, 0xFFFFFFFF, c.empty)) << int(c.alignment);
  }
}

TEST(ThemedPanel, AThrowingClickHandlerDoesNotEscape) {
  ThemedPanel panel("Exit");
  panel.resize(80, 24);
  QObject::connect(&panel, &ThemedPanel::clicked, [] { throw std::runtime_error("boom"); });
  play(panel, "EPR");
  EXPECT_FALSE(panel.pressed());
}

}  // namespace
}  // namespace kovo
