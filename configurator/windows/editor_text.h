#pragma once
// The core keeps 8-bit text; the editors' controls show and take Qt strings.
#include <QString>
#include <string>

#include "win1252.h"

namespace kovo {

inline QString ansi_to_qt(const std::string& s) { return QString::fromStdString(AnsiToUtf8(s)); }
inline std::string qt_to_ansi(const QString& s) { return Utf8ToAnsi(s.toStdString()); }

}  // namespace kovo
