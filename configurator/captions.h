#pragma once
// Which language entry labels which control of the configurator's windows (carga_lang),
// as data, with each control's own English caption for when no language file is there.
#include <span>
#include <string_view>

#include "language.h"

namespace kovo {

struct CaptionItem {
  std::string_view control;  // the window's name for the control, e.g. "file.open"
  int entry;                 // the language entry
  bool drop_first;           // the entry without its first character
  std::string_view english;  // the window's own caption
};

// Every captioned control of the main window, its pop-up menu and the progress window.
// The pop-up's items take the same entries as the edit menu's ("popup.*" controls).
std::span<const CaptionItem> caption_table();

// The variable editor's window, groups and labels ("vareditor.*").
std::span<const CaptionItem> variable_editor_captions();

// The item of `control` in `table`; null when the table has none.
const CaptionItem* find_caption(std::span<const CaptionItem> table, std::string_view control);

// The caption a control gets from the entries (its own English caption when the entry is
// empty, so a short file leaves the rest in English).
std::string_view caption_text(const CaptionItem& item, const LanguageStrings& lang);

// Message entries the main window shows.
namespace msg {
inline constexpr int kDeleteQuestion = 52;
inline constexpr int kBoxCaption = 53;
inline constexpr int kDeleteIfRefused = 54;
inline constexpr int kReplaceQuestion = 55;
inline constexpr int kSaveQuestion = 57;
inline constexpr int kPasteNoNumber = 148;
inline constexpr int kFileNotFound = 151;
inline constexpr int kLinksTitle = 155;  // the link picker's title
// File types of the open and save dialogs, beside the compile dialogs' two.
inline constexpr int kEncodedScriptType = 182;  // "Encoded script"
}  // namespace msg

// The entries that the configurator uses when no language file can be read: its own
// English captions and messages.
void load_builtin_english(LanguageStrings& lang);

}  // namespace kovo
