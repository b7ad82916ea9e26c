#pragma once
// The text listing: the tree written back as script source, with a comment heading,
// the node texts indented by level and braces around every block, so that it compiles
// again.
#include <string>

#include "export_target.h"
#include "replace_file.h"

namespace kovo {

class ScriptTree;
class UserDialogs;
class LanguageStrings;

struct ListingHeading {
  std::string status_line;  // the main window's status line
  std::string file_name;    // the listing's file name without its folder
  std::string date;         // today, dd/mm/yyyy
};

// The listing text, CR LF line ends. Nodes that were never confirmed, and everything under
// them, are not written.
std::string text_listing(const ScriptTree& tree, const ListingHeading& heading);
// Today's date as dd/mm/yyyy, the one form of date that the programs write.
std::string short_date_today();
// Writes the listing to a file (whole or not at all).
FileOutcome export_text_listing(const ScriptTree& tree, const std::string& path,
                                const std::string& status_line);
// Menu "Exportar a TXT": save dialog preset to "kovo", question before replacing, write,
// open in the editor.
void export_text_listing_command(const ScriptTree& tree, const std::string& status_line,
                                 UserDialogs& dialogs, const LanguageStrings& lang,
                                 const OpenInEditor& open_in_editor);

}  // namespace kovo
