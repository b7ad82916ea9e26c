#pragma once
// The dark theme that kovo, config_kovo, CANLumetta and Wirewatch share.
//
//   QApplication app(argc, argv);
//   kovo::Theme theme(app);                     // palette, style, B612 fonts, caption hook
//   kovo::ApplyMenuTheme(*window.menuBar());  // after a menu is built or renamed
//
// From then on lists, trees, sliders, progress bars, check boxes and menus are themed.
// The rest: theme_colors.h (the colour of each role, for the windows' own controls),
// themed_panel.h (flat panels, panels that act as buttons), status_lamp.h (lamps),
// kovo_style.h (what the style paints), widget_dialogs.h (UserDialogs for windows),
// program_icons.h (each program's window icon), window_placement.h (windows kept on
// screen), desktop.h and tray.h (seams; recording fakes in testing/), and the object
// library kit_widgets_test_main (a test main() that makes the QApplication).
// kovomonitor keeps the plain look: it makes no Theme.
#include <QColor>
#include <QFont>
#include <QMetaObject>
#include <QPalette>
#include <QString>

class QApplication;
class QMenu;
class QMenuBar;
class QWidget;

namespace kovo {

class KovoStyle;

// Installs the theme on the application for as long as it lives: loads the fonts, sets
// the Fusion-based style and the palette, maps "Segoe UI" to the platform's sans font,
// gives each window the caption step once, the first time it becomes active, and keeps
// dialogs on screen (window_placement.h; that stays when the Theme goes). When it goes,
// the style and palette it found come back.
class Theme {
 public:
  explicit Theme(QApplication& app);
  ~Theme();
  Theme(const Theme&) = delete;
  Theme& operator=(const Theme&) = delete;

  // The hook: another window became active; it gets the caption step if it is new.
  void FormularioActivo();
  // How many windows have had the caption step (once each).
  int caption_requests() const { return caption_requests_; }
  // All three embedded fonts loaded (a missing one falls back to the platform's font).
  bool fonts_loaded() const { return fonts_loaded_ == 3; }

 private:
  QMetaObject::Connection hook_;
  QString previous_style_;
  QPalette previous_palette_;
  int caption_requests_ = 0;
  int fonts_loaded_ = 0;
};

// The palette the Theme installs.
QPalette dark_palette();

// 15 % of the way toward white, each component c -> c + (255 - c) * 15 / 100 truncated.
QColor LightenColor(QColor color);
// A palette role resolved to its current colour first.
QColor LightenColor(QPalette::ColorRole role, const QPalette& palette);

// Embedded fonts: "B612_REG", "B612_BOLD", "B612_MONO". Returns false when the resource
// is missing or the font database refuses it; LoadEmbeddedFonts skips those and
// returns how many loaded.
bool LoadEmbeddedFont(const QString& resource_name);
int LoadEmbeddedFonts();
// Fonts for titles and lamps (B612) and for fixed-width lists (B612 Mono); ordinary
// text uses the application font.
QFont b612_font(int point_size, bool bold = false);
QFont b612_mono_font(int point_size);

// The once-per-window caption step. Captions belong to the window manager here, so the
// step only marks the window (property "KovoTituloOscuro" = 1). Returns true the first
// time for a window, false for none or a window already marked.
bool ApplyDarkTitleBar(QWidget* window);

// Themes a menu bar or pop-up menu and every sub-menu below it; call again after items
// are added. Applying it twice changes nothing.
void ApplyMenuTheme(QMenuBar& bar);
void ApplyMenuTheme(QMenu& menu);

// Background and text colour of one control (and what it holds), as the windows set them.
void set_colors(QWidget& widget, QColor background, QColor text);

// The same functions under the names this header first gave them.
inline QColor lighten_color(QColor color) { return LightenColor(color); }
inline bool load_embedded_font(const QString& name) { return LoadEmbeddedFont(name); }
inline int load_embedded_fonts() { return LoadEmbeddedFonts(); }
inline bool apply_dark_title_bar(QWidget* window) { return ApplyDarkTitleBar(window); }
inline void apply_menu_theme(QMenuBar& bar) { ApplyMenuTheme(bar); }
inline void apply_menu_theme(QMenu& menu) { ApplyMenuTheme(menu); }

}  // namespace kovo
