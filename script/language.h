#pragma once
// The configurator's 200 numbered texts: entry i is line i of a language file; plus the
// language files of each language (the setting itself: language_setting.h).
#include <array>
#include <initializer_list>
#include <string>
#include <string_view>

#include "language_setting.h"

namespace kovo {

class LanguageStrings {
 public:
  static constexpr int kEntries = 200;

  // Entry 1..200; an empty text outside that range or when not loaded.
  const std::string& operator[](int entry) const;
  void set(int entry, std::string text);
  void clear();
  // Reads lines 1..200 of a language file (LF or CR LF); later lines are ignored.
  // False when it cannot be opened (or is not a regular file of at most 4 MB), with
  // every entry left empty and `error`, when given, saying why and naming the path.
  bool load_file(const std::string& path, std::string* error = nullptr);
  // Every empty entry takes the shipped English text: without its language file, or
  // with a short one, a program still says what it means.
  void fill_missing_from_english();

 private:
  std::array<std::string, kEntries + 1> entries_{};
};

// Entry `entry` of `lang`, or the shipped English line when `lang` is null or its entry
// is empty (a language file older than the entry); each "%1", "%2"... in it is replaced
// by the argument of that number.
std::string entry_text(const LanguageStrings* lang, int entry,
                       std::initializer_list<std::string_view> args = {});

// Entries of the messages added after the first tables (lines 166 and up of the files).
namespace entry {
// The field dump's import: why a dump is refused, and the command lines it dropped.
inline constexpr int kDumpCodeStart = 166;   // "Line %1: a field code must begin with a digit"
inline constexpr int kDumpCodeDigits = 167;  // "Line %1: a field code must have three digits"
inline constexpr int kDumpCodeRange = 168;   // "Line %1: field code out of range"
inline constexpr int kDumpNoQuote = 169;     // "Line %1: a double quote must follow the ..."
inline constexpr int kDumpBadValue = 170;    // "Line %1: value not valid for its field"
inline constexpr int kDumpFieldCut = 171;    // "Line %1: the last field is cut short"
inline constexpr int kDumpNodeCut = 172;     // "the last node is cut short"
inline constexpr int kDumpNoParent = 173;    // "Record %1: command line dropped, its parent ..."
inline constexpr int kDumpBadParent = 174;   // "... its parent record %2 is no variable, IF ..."
inline constexpr int kDumpTooDeep = 175;     // "... it is nested deeper than %2 levels"
inline constexpr int kDumpMoreDropped = 176; // "(%1 more)"
// File types of the open and save dialogs.
inline constexpr int kScriptSourceType = 177;    // "Script source"
inline constexpr int kCompiledScriptType = 178;  // "Compiled script"
inline constexpr int kTextFileType = 181;        // "Text file"
// Where a line of a grouped list came from: "From %1, line %2".
inline constexpr int kFromSourceLine = 179;
// "No application could be found to open the help page:"
inline constexpr int kHelpNotOpened = 180;
}  // namespace entry

struct LanguageFiles {
  std::string language;   // Config_kovo_spa.lng or Config_kovo_eng.lng
  std::string catalogue;  // Config_kovo_spa.cat or Config_kovo_eng.cat
};
LanguageFiles select_language_files(int lengua);

}  // namespace kovo
