#include "status_lamp.h"

#include "theme_colors.h"
#include "themed_panel.h"

namespace kovo {

LampLook lamp_look(int state) {
  auto look = [](const char* text, QRgb face, QRgb fg) {
    return LampLook{QString::fromLatin1(text), QColor::fromRgb(face), QColor::fromRgb(fg)};
  };
  switch (state) {
    case LampOn: return look("ON", colors::LampOnFace, colors::LampOnText);
    case LampRun: return look("RUN", colors::LampOnFace, colors::LampOnText);
    case LampWait: return look("WAIT", colors::LampWaitFace, colors::LampWaitText);
    case LampFail: return look("FAIL", colors::LampFailFace, colors::LampFailText);
    default: return look("OFF", colors::LampOffFace, colors::LampOffText);
  }
}

QColor StatusTextColor(int state) {
  switch (state) {
    case LampOn:
    case LampRun: return QColor::fromRgb(colors::LampOnText);
    case LampWait: return QColor::fromRgb(colors::LampWaitText);
    case LampFail: return QColor::fromRgb(colors::LampFailText);
    default: return QColor::fromRgb(colors::LampLabelOff);
  }
}

void PaintStatusPanel(ThemedPanel& panel, int state) {
  const LampLook look = lamp_look(state);
  if (panel.caption() != look.text) panel.set_caption(look.text);
  if (panel.color() != look.face) panel.set_color(look.face);
  if (panel.font_color() != look.text_color) panel.set_font_color(look.text_color);
}

}  // namespace kovo
