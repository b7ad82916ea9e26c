#include "captions.h"

#include <array>
#include <string>

namespace kovo {

namespace {

constexpr std::array kCaptions = {
    CaptionItem{"menu.file", 1, false, "&File"},
    CaptionItem{"menu.edit", 2, false, "&Edit"},
    CaptionItem{"menu.view", 3, false, "&View"},
    CaptionItem{"menu.language", 4, false, "&Language"},
    CaptionItem{"menu.compiler", 105, false, "&Compiler"},
    CaptionItem{"menu.batch", 110, false, "&Batch"},
    CaptionItem{"menu.utilities", 111, false, "&Utilities"},
    CaptionItem{"menu.help", 5, false, "&Help"},
    CaptionItem{"file.new", 6, false, "New"},
    CaptionItem{"file.open", 7, false, "Open..."},
    CaptionItem{"file.save", 8, false, "Save"},
    CaptionItem{"file.save_as", 9, false, "Save as..."},
    CaptionItem{"file.export_txt", 58, false, "Export to TXT"},
    CaptionItem{"file.export_ascii", 68, false, "Export to ASCII"},
    CaptionItem{"file.export_encoded", 118, false, "Export ENCODED"},
    CaptionItem{"file.import_txt", 72, false, "Import TXT"},
    CaptionItem{"file.import_ascii", 69, false, "Import from ASCII"},
    CaptionItem{"file.exit", 10, false, "Exit"},
    CaptionItem{"edit.insert_variable", 11, false, "Insert variable"},
    CaptionItem{"edit.new_variable", 12, false, "New variable"},
    CaptionItem{"edit.insert_command", 13, false, "Insert command"},
    CaptionItem{"edit.new_command", 14, false, "New command"},
    CaptionItem{"edit.delete", 15, false, "Delete"},
    CaptionItem{"edit.copy", 66, false, "Copy"},
    CaptionItem{"edit.paste", 67, false, "Paste"},
    CaptionItem{"popup.insert_variable", 11, false, "Insert variable"},
    CaptionItem{"popup.new_variable", 12, false, "New variable"},
    CaptionItem{"popup.insert_command", 13, false, "Insert command"},
    CaptionItem{"popup.new_command", 14, false, "New command"},
    CaptionItem{"popup.delete", 15, false, "Delete"},
    CaptionItem{"popup.copy", 66, false, "Copy"},
    CaptionItem{"popup.paste", 67, false, "Paste"},
    CaptionItem{"view.expand", 16, false, "Expand all"},
    CaptionItem{"view.collapse", 17, false, "Collapse all"},
    CaptionItem{"language.spanish", 18, false, "Spanish"},
    CaptionItem{"language.english", 19, false, "English"},
    CaptionItem{"compiler.files", 106, false, "&Files"},
    CaptionItem{"compiler.run", 107, false, "Compile"},
    CaptionItem{"batch.files", 106, false, "&Files"},
    CaptionItem{"batch.run", 107, false, "Compile"},
    CaptionItem{"utilities.versions", 112, false, "Convert version 3 file"},
    CaptionItem{"help.help", 5, false, "&Help"},
    CaptionItem{"help.script_language", 149, false, "Script language reference"},
    CaptionItem{"help.about", 145, false, "About KOVO"},
    CaptionItem{"header.file_label", 20, false, "File :"},
    CaptionItem{"header.compile_button", 105, true, "&Compiler"},
    CaptionItem{"progress.window", 119, false, "Encoding..."},
};

// Entries 150 (Device) and 154 (Static) are ours: those controls had no entry of their own.
constexpr std::array kVariableEditorCaptions = {
    CaptionItem{"vareditor.window", 21, false, "Parameters"},
    CaptionItem{"vareditor.group_variable", 22, false, " VARIABLE DATA   "},
    CaptionItem{"vareditor.number", 23, false, "Variable #"},
    CaptionItem{"vareditor.link", 24, false, "Link to :"},
    CaptionItem{"vareditor.desc", 25, false, "Description :"},
    CaptionItem{"vareditor.value", 26, false, "Initial value :"},
    CaptionItem{"vareditor.group_linked", 27, false, " LINKED VARIABLE DATA   "},
    CaptionItem{"vareditor.offset", 28, false, "Variable :"},
    CaptionItem{"vareditor.length", 29, false, "Length :"},
    CaptionItem{"vareditor.group_card", 30, false, " CARD DATA   "},
    CaptionItem{"vareditor.inout", 31, false, "In/Output :"},
    CaptionItem{"vareditor.type", 32, false, "Type :"},
    CaptionItem{"vareditor.digit", 33, false, "1st digit :"},
    CaptionItem{"vareditor.numbers", 34, false, "Digits :"},
    CaptionItem{"vareditor.aceleration", 35, false, "Acceleration :"},
    CaptionItem{"vareditor.posl", 60, false, "Pos L :"},
    CaptionItem{"vareditor.posc", 61, false, "Pos C :"},
    CaptionItem{"vareditor.posr", 62, false, "Pos R :"},
    CaptionItem{"vareditor.name", 115, false, "Name :"},
    CaptionItem{"vareditor.device", 150, false, "Device :"},
    CaptionItem{"vareditor.static", 154, false, "Static"},
};

struct MessageItem {
  int entry;
  std::string_view english;
};

constexpr std::array kMessages = {
    MessageItem{msg::kDeleteQuestion, "Delete this node and every line under it?"},
    MessageItem{msg::kBoxCaption, "Config_KOVO"},
    MessageItem{msg::kDeleteIfRefused,
                "This IF line is followed by an ELSE line. Delete the ELSE line first."},
    MessageItem{msg::kReplaceQuestion, "The file already exists. Replace it?"},
    MessageItem{56, "The file is not a compiled script of this version."},
    MessageItem{msg::kSaveQuestion, "The script has changes that are not saved. Save them now?"},
    MessageItem{70, "The file is not a valid field dump."},
    MessageItem{71, "The field dump is of another version."},
    MessageItem{113,
                "The file has been converted. The old file is kept with the extension .bak."},
    MessageItem{114, "The converted file could not be renamed."},
    MessageItem{msg::kPasteNoNumber,
                "Every variable number from 1 to 9999 is in use: the copy was not pasted."},
    MessageItem{msg::kFileNotFound, "The file was not found:"},
    MessageItem{msg::kLinksTitle, "Links"},
};

}  // namespace

std::span<const CaptionItem> caption_table() { return kCaptions; }

std::span<const CaptionItem> variable_editor_captions() { return kVariableEditorCaptions; }

const CaptionItem* find_caption(std::span<const CaptionItem> table, std::string_view control) {
  for (const CaptionItem& c : table)
    if (c.control == control) return &c;
  return nullptr;
}

std::string_view caption_text(const CaptionItem& item, const LanguageStrings& lang) {
  std::string_view text = lang[item.entry];
  if (text.empty()) text = item.english;
  if (item.drop_first && !text.empty()) text.remove_prefix(1);
  return text;
}

void load_builtin_english(LanguageStrings& lang) {
  lang.clear();
  for (const CaptionItem& c : kCaptions) lang.set(c.entry, std::string(c.english));
  for (const CaptionItem& c : kVariableEditorCaptions) lang.set(c.entry, std::string(c.english));
  for (const MessageItem& m : kMessages) lang.set(m.entry, std::string(m.english));
}

}  // namespace kovo
