#include "theme.h"

#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>
#include <QWindow>

#include "kovo_style.h"
#include "theme_colors.h"
#include "window_placement.h"

namespace kovo {
namespace {

constexpr const char* kCaptionMarker = "KovoTituloOscuro";

// One lightened component, truncating as integer division does.
int lighten_component(int c) { return c + (255 - c) * 15 / 100; }

}  // namespace

QPalette dark_palette() {
  QPalette p;
  auto all = [&p](QPalette::ColorRole role, QRgb rgb) {
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
      p.setColor(group, role, QColor::fromRgb(rgb));
  };
  all(QPalette::Window, colors::WindowBackground);
  all(QPalette::WindowText, colors::NormalText);
  all(QPalette::Base, colors::ListBackground);
  all(QPalette::AlternateBase, colors::GroupPanel);
  all(QPalette::Text, colors::NormalText);
  all(QPalette::Button, colors::GroupPanel);
  all(QPalette::ButtonText, colors::SecondaryButtonText);
  all(QPalette::BrightText, colors::SelectedText);
  all(QPalette::Highlight, colors::SelectedItem);
  all(QPalette::HighlightedText, colors::SelectedText);
  all(QPalette::Light, colors::TrackGroove);
  all(QPalette::Midlight, colors::EditBackground);
  all(QPalette::Mid, colors::GroupPanel);
  all(QPalette::Dark, colors::HeaderBar);
  all(QPalette::Shadow, 0xFF05080C);
  all(QPalette::ToolTipBase, colors::GroupPanel);
  all(QPalette::ToolTipText, colors::NormalText);
  all(QPalette::PlaceholderText, colors::SecondaryText);
  all(QPalette::Link, colors::Accent);
  all(QPalette::LinkVisited, colors::Accent);
  for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText,
                    QPalette::HighlightedText})
    p.setColor(QPalette::Disabled, role, QColor::fromRgb(colors::DisabledText));
  p.setColor(QPalette::Disabled, QPalette::Button, QColor::fromRgb(colors::DisabledFace));
  return p;
}

QColor LightenColor(QColor color) {
  const QColor rgb = color.toRgb();
  return QColor(lighten_component(rgb.red()), lighten_component(rgb.green()),
                lighten_component(rgb.blue()));
}

QColor LightenColor(QPalette::ColorRole role, const QPalette& palette) {
  return LightenColor(palette.color(role));
}

bool LoadEmbeddedFont(const QString& resource_name) {
  const QString path = QStringLiteral(":/kovo/fonts/") + resource_name;
  if (!QFile::exists(path)) return false;
  return QFontDatabase::addApplicationFont(path) >= 0;
}

int LoadEmbeddedFonts() {
  int loaded = 0;
  for (const char* name : {"B612_REG", "B612_BOLD", "B612_MONO"})
    if (LoadEmbeddedFont(QString::fromLatin1(name))) ++loaded;
  return loaded;
}

QFont b612_font(int point_size, bool bold) {
  QFont f(QStringLiteral("B612"), point_size, bold ? QFont::Bold : QFont::Normal);
  return f;
}

QFont b612_mono_font(int point_size) {
  QFont f(QStringLiteral("B612 Mono"), point_size);
  f.setStyleHint(QFont::Monospace);
  return f;
}

bool ApplyDarkTitleBar(QWidget* window) {
  if (!window) return false;
  if (window->property(kCaptionMarker).toInt() == 1) return false;
  window->setProperty(kCaptionMarker, 1);
  return true;
}

namespace {

void theme_drop_down(QMenu& menu) {
  menu.setAutoFillBackground(true);
  QPalette p = menu.palette();
  p.setColor(QPalette::Window, QColor::fromRgb(colors::MenuDropDown));
  p.setColor(QPalette::WindowText, QColor::fromRgb(colors::MenuText));
  menu.setPalette(p);
  for (QAction* action : menu.actions())
    if (QMenu* sub = action->menu()) theme_drop_down(*sub);
}

}  // namespace

void ApplyMenuTheme(QMenuBar& bar) {
  bar.setAutoFillBackground(true);
  QPalette p = bar.palette();
  p.setColor(QPalette::Window, QColor::fromRgb(colors::MenuBar));
  p.setColor(QPalette::Button, QColor::fromRgb(colors::MenuBar));
  p.setColor(QPalette::WindowText, QColor::fromRgb(colors::MenuText));
  p.setColor(QPalette::ButtonText, QColor::fromRgb(colors::MenuText));
  bar.setPalette(p);
  for (QAction* action : bar.actions())
    if (QMenu* sub = action->menu()) theme_drop_down(*sub);
  bar.update();
}

void ApplyMenuTheme(QMenu& menu) { theme_drop_down(menu); }

void set_colors(QWidget& widget, QColor background, QColor text) {
  QPalette p = widget.palette();
  for (auto role : {QPalette::Window, QPalette::Base, QPalette::Button})
    p.setColor(role, background);
  for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    p.setColor(role, text);
  widget.setPalette(p);
  widget.setAutoFillBackground(true);
}

Theme::Theme(QApplication& app)
    : previous_style_(QApplication::style()->name()), previous_palette_(QApplication::palette()) {
  fonts_loaded_ = LoadEmbeddedFonts();
  // Windows written for the other platform ask for "Segoe UI"; they get the sans font here.
  QFont::insertSubstitution(QStringLiteral("Segoe UI"),
                            QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
  app.setStyle(new KovoStyle());  // the application owns its style
  app.setPalette(dark_palette());
  hook_ = QObject::connect(&app, &QGuiApplication::focusWindowChanged, &app,
                           [this] { FormularioActivo(); });
  KeepWindowsOnScreen(app);
}

void Theme::FormularioActivo() {
  if (ApplyDarkTitleBar(QApplication::activeWindow())) ++caption_requests_;
}

Theme::~Theme() {
  QObject::disconnect(hook_);
  // A Theme made for a while (a test) leaves no dark look behind it.
  if (!qApp) return;
  QApplication::setStyle(previous_style_);
  QApplication::setPalette(previous_palette_);
}

}  // namespace kovo
