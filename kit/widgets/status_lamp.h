#pragma once
// Status lamps: a ThemedPanel showing one of five states with its own face and text, and
// the colour for the label beside it.
#include <QColor>
#include <QString>

namespace kovo {

class ThemedPanel;

// States as the windows pass them: 0 OFF, 1 ON, 2 RUN, 3 WAIT, 4 FAIL.
enum LampState : int { LampOff = 0, LampOn = 1, LampRun = 2, LampWait = 3, LampFail = 4 };

struct LampLook {
  QString text;
  QColor face, text_color;
};

// A state other than 1 to 4 looks OFF.
LampLook lamp_look(int state);
// Colour of the label beside a lamp.
QColor StatusTextColor(int state);
// Shows the state on the panel; each of caption, face and text colour is only touched
// when it differs, so an unchanged lamp does not repaint.
void PaintStatusPanel(ThemedPanel& panel, int state);

// The same functions under the names this header first gave them.
inline QColor status_text_color(int state) { return StatusTextColor(state); }
inline void paint_status_panel(ThemedPanel& panel, int state) { PaintStatusPanel(panel, state); }

}  // namespace kovo
