#include <gtest/gtest.h>

#include <QApplication>
#include <QFontDatabase>
#include <QTest>
#include <QWidget>

#include "image_checks.h"
#include "kovo_style.h"
#include "program_icons.h"
#include "status_lamp.h"
#include "theme.h"
#include "theme_colors.h"
#include "themed_panel.h"

namespace kovo {
namespace {

using test::hex;

TEST(LightenColor, MovesEachComponentFifteenPercentTowardWhite) {
  const struct {
    QRgb in, out;
  } cases[] = {
      {0xFF000000, 0xFF262626},
      {0xFFF2B705, 0xFFF3C12A},
      {0xFF1C2532, 0xFF3E4550},
      {0xFFFFFFFF, 0xFFFFFFFF},
  };
  for (const auto& c : cases)
    EXPECT_EQ(hex(LightenColor(QColor::fromRgb(c.in)).rgb()), hex(c.out)) << hex(c.in).toStdString();
}

TEST(LightenColor, ResolvesAPaletteRoleFirst) {
  QPalette palette;
  palette.setColor(QPalette::Window, QColor::fromRgb(0xFF1C2532));
  EXPECT_EQ(hex(LightenColor(QPalette::Window, palette).rgb()), "#3E4550");
}

TEST(StatusLamp, EachStateHasItsTextFaceAndColours) {
  const struct {
    int state;
    const char* text;
    QRgb face, fg, label;
  } cases[] = {
      {0, "OFF", 0xFF1A212B, 0xFF7D8898, 0xFF8796AB},
      {1, "ON", 0xFF203220, 0xFF5BE38E, 0xFF5BE38E},
      {2, "RUN", 0xFF203220, 0xFF5BE38E, 0xFF5BE38E},
      {3, "WAIT", 0xFF3A2C08, 0xFFF2B705, 0xFFF2B705},
      {4, "FAIL", 0xFF3A1212, 0xFFFF7A6E, 0xFFFF7A6E},
      {5, "OFF", 0xFF1A212B, 0xFF7D8898, 0xFF8796AB},
      {-1, "OFF", 0xFF1A212B, 0xFF7D8898, 0xFF8796AB},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state);
    const LampLook look = lamp_look(c.state);
    EXPECT_EQ(look.text, QString::fromLatin1(c.text));
    EXPECT_EQ(hex(look.face.rgb()), hex(c.face));
    EXPECT_EQ(hex(look.text_color.rgb()), hex(c.fg));
    EXPECT_EQ(hex(StatusTextColor(c.state).rgb()), hex(c.label));

    ThemedPanel lamp;
    lamp.resize(60, 20);
    PaintStatusPanel(lamp, c.state);
    EXPECT_EQ(lamp.caption(), QString::fromLatin1(c.text));
    const QImage image = lamp.grab().toImage();
    EXPECT_EQ(test::pixel_at(image, 1, 1), hex(c.face));
  }
}

// Counts the paints a widget receives.
class PaintCounter : public QObject {
 public:
  int paints = 0;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++paints;
    return false;
  }
};

TEST(StatusLamp, AnUnchangedStateDoesNotRepaint) {
  ThemedPanel lamp;
  lamp.resize(60, 20);
  lamp.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&lamp));
  PaintStatusPanel(lamp, LampWait);
  QApplication::processEvents();
  PaintCounter counter;
  lamp.installEventFilter(&counter);

  PaintStatusPanel(lamp, LampWait);
  QApplication::processEvents();
  EXPECT_EQ(counter.paints, 0);

  PaintStatusPanel(lamp, LampFail);
  QApplication::processEvents();
  EXPECT_GE(counter.paints, 1);
  EXPECT_EQ(hex(lamp.color().rgb()), "#3A1212");
  // ON and RUN share colours: only the caption changes.
  PaintStatusPanel(lamp, LampOn);
  PaintStatusPanel(lamp, LampRun);
  EXPECT_EQ(lamp.caption(), "RUN");
  EXPECT_EQ(hex(lamp.font_color().rgb()), "#5BE38E");
}

TEST(Theme, LoadsTheFontsAndMapsTheSystemFont) {
  Theme theme(*qApp);
  EXPECT_TRUE(theme.fonts_loaded());
  const QStringList families = QFontDatabase::families();
  EXPECT_TRUE(families.contains("B612"));
  EXPECT_TRUE(families.contains("B612 Mono"));
  EXPECT_FALSE(LoadEmbeddedFont("NO_SUCH_FONT"));
  EXPECT_EQ(QFont::substitute("Segoe UI").toLower(),
            QFontDatabase::systemFont(QFontDatabase::GeneralFont).family().toLower());
  EXPECT_EQ(QFontInfo(b612_mono_font(10)).family(), "B612 Mono");
  EXPECT_EQ(QFontInfo(b612_font(10, true)).family(), "B612");
  // The application is dark from now on.
  EXPECT_EQ(hex(qApp->palette().color(QPalette::Window).rgb()), "#121923");
  EXPECT_EQ(hex(qApp->palette().color(QPalette::Disabled, QPalette::Text).rgb()), "#586270");
}

TEST(Theme, TheLookItFoundComesBackWhenItGoes) {
  const QString style = QApplication::style()->name();
  const QString window = hex(qApp->palette().color(QPalette::Window).rgb());
  ASSERT_NE(window, "#121923");
  {
    const Theme theme(*qApp);
    EXPECT_EQ(hex(qApp->palette().color(QPalette::Window).rgb()), "#121923");
  }
  EXPECT_EQ(QApplication::style()->name(), style);
  EXPECT_EQ(hex(qApp->palette().color(QPalette::Window).rgb()), window);
  EXPECT_EQ(dynamic_cast<KovoStyle*>(QApplication::style()), nullptr);
}

TEST(Theme, EachWindowGetsTheCaptionStepOnce) {
  EXPECT_FALSE(ApplyDarkTitleBar(nullptr));
  Theme theme(*qApp);
  QWidget first, second;
  first.setWindowTitle("first");
  second.setWindowTitle("second");
  for (int round = 0; round < 3; ++round) {
    for (QWidget* w : {&first, &second}) {
      w->show();
      w->activateWindow();
      ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    }
  }
  EXPECT_EQ(theme.caption_requests(), 2);
  EXPECT_EQ(first.property("KovoTituloOscuro").toInt(), 1);
  // A window's own set-up may ask too; it is still once.
  EXPECT_FALSE(ApplyDarkTitleBar(&second));
  QWidget third;
  EXPECT_TRUE(ApplyDarkTitleBar(&third));
  EXPECT_FALSE(ApplyDarkTitleBar(&third));
}

TEST(ProgramIcons, EachProgramHasItsOwnPicture) {
  const ProgramIcon programs[] = {ProgramIcon::Configurator, ProgramIcon::Wirewatch,
                                  ProgramIcon::Lumetta, ProgramIcon::Monitor};
  for (const int size : {16, 32, 48}) {
    SCOPED_TRACE(size);
    std::vector<QImage> pictures;
    for (const ProgramIcon program : programs) {
      const QIcon icon = program_icon(program);
      ASSERT_FALSE(icon.isNull());
      EXPECT_TRUE(icon.availableSizes().contains(QSize(size, size)));
      const QImage image = icon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
      ASSERT_EQ(image.size(), QSize(size, size));
      // A dark tile with something light drawn on it; the rounded corners let the bar show.
      EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
      EXPECT_EQ(qAlpha(image.pixel(size / 2, size / 2)), 255);
      int light = 0;
      for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
          if (test::brightness_gap(image.pixel(x, y), colors::HeaderBar) >= test::kClearGap &&
              qAlpha(image.pixel(x, y)) == 255)
            ++light;
      EXPECT_GT(light, size * size / 10) << int(program);
      for (const QImage& other : pictures) EXPECT_NE(image, other) << int(program);
      pictures.push_back(image);
    }
  }
}

}  // namespace
}  // namespace kovo
