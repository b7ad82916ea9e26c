#pragma once
// Each windowed program's own icon for its title bar and the task bar, drawn here so
// that no picture files ship:
//
//   QApplication::setWindowIcon(kovo::program_icon(kovo::ProgramIcon::Wirewatch));
#include <QIcon>

namespace kovo {

enum class ProgramIcon {
  Configurator,  // config_kovo: a script tree
  Wirewatch,     // a bus signal
  Lumetta,       // a lamp over a dimmer slider
  Monitor,       // a screen with a pulse
};

// The icon at the sizes title bars and task bars ask for.
QIcon program_icon(ProgramIcon which);

}  // namespace kovo
