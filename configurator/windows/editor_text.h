#pragma once
// The core keeps 8-bit text; the editors' controls show and take Qt strings.
#include <QString>
#include <string>

#include "language.h"
#include "win1252.h"

namespace kovo {

inline QString ansi_to_qt(const std::string& s) { return QString::fromStdString(AnsiToUtf8(s)); }
inline std::string qt_to_ansi(const QString& s) { return Utf8ToAnsi(s.toStdString()); }

// Entry `n` of the language table, or `fallback` (UTF-8) when the table has none.
inline QString entry_or(const LanguageStrings& lang, int n, const char* fallback) {
  const std::string& s = lang[n];
  return s.empty() ? QString::fromUtf8(fallback) : ansi_to_qt(s);
}

}  // namespace kovo
