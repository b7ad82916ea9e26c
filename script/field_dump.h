#pragma once
// The field dump: every field of every record of the tree as tagged values
// (three-digit code, the value between double quotes), two lines per node, and its
// import, which rebuilds the tree from the records without the compiler.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "export_target.h"
#include "replace_file.h"

namespace kovo {

class ScriptTree;
class VarNames;
class UserDialogs;
class LanguageStrings;

constexpr int32_t kFieldDumpVersion = 5;

// ---- Writing ----

// The dump text, CR LF line ends. Nodes that were never confirmed, and everything under
// them, are not written. Like the compiled file's writer, it stores each written command
// line's parent position in the tree's record (`padre`).
std::string field_dump_text(ScriptTree& tree);
// Writes the dump to a file (whole or not at all).
FileOutcome export_ascii(ScriptTree& tree, const std::string& path);
// Menu "Exportar a ASCII": save dialog, question before replacing, write, open in the editor.
void export_ascii_command(ScriptTree& tree, UserDialogs& dialogs, const LanguageStrings& lang,
                          const OpenInEditor& open_in_editor);

// ---- Reading ----

// Walks the dump's fields in order and hands each (code, value) to `apply`; an empty
// `apply` only checks. Returns false when the text breaks the field syntax (or `apply`
// returns false), with the reason and the 1-based line in `reason`.
bool read_field_dump(std::string_view text,
                     const std::function<bool(int code, std::string_view value)>& apply,
                     std::string* reason);

struct DumpImportResult {
  enum class Status {
    Built,         // the tree holds the dump's nodes
    Malformed,     // refused before the tree was touched (`detail` says why)
    WrongVersion,  // built, but the dump's version is not 5
  };
  Status status = Status::Malformed;
  std::string detail;
  int32_t version = 0;                // the version field left at the end
  std::vector<std::string> dropped;   // one line per command line whose parent is missing
};

// The import from text held in memory. The dump is checked whole first (syntax, numbers,
// a last node cut short); a dump that fails is refused and nothing changes. Otherwise
// `clear_project` runs (the tree is cleared when it is empty) and the nodes are built;
// node texts are made with the text forms and the name table is rebuilt from the tree.
DumpImportResult import_field_dump_text(std::string_view text, ScriptTree& tree, VarNames& names,
                                        const std::function<void()>& clear_project = {});

// import_ascii of a file: the error boxes of entries 70 (malformed, also unreadable) and 71
// (another version), and a warning listing dropped lines. True when the tree was rebuilt
// (the caller then marks the project modified).
bool import_ascii(const std::string& path, ScriptTree& tree, VarNames& names, UserDialogs& dialogs,
                  const LanguageStrings& lang, const std::function<void()>& clear_project = {});
// Menu "Importar desde ASCII" after the question to save: open dialog (".txt"), then
// import_ascii. False when cancelled or refused.
bool import_ascii_command(ScriptTree& tree, VarNames& names, UserDialogs& dialogs,
                          const LanguageStrings& lang, const std::function<void()>& clear_project = {});

}  // namespace kovo
