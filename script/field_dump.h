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

// Why a dump is refused, and on which line (from 1; 0 where no line applies).
struct DumpFault {
  enum class Kind { None, CodeStart, CodeDigits, CodeRange, NoQuote, BadValue, FieldCut, NodeCut };
  Kind kind = Kind::None;
  int line = 0;
};
// "Line 1: a field code must begin with a digit" and the like, from the language table
// when one is given (entries 166 to 172), else in English.
std::string dump_fault_text(const DumpFault& fault, const LanguageStrings* lang = nullptr);

// A command line the import left out: its record index and why (`parent` is its parent
// record's index, or for TooDeep the deepest level a line may have).
struct DroppedLine {
  enum class Why { NoParent, BadParent, TooDeep };
  Why why = Why::NoParent;
  int32_t record = 0;
  int32_t parent = 0;
};
// "Record 4: command line dropped, its parent record 9 is missing" and the like (entries
// 173 to 175), as dump_fault_text.
std::string dropped_line_text(const DroppedLine& line, const LanguageStrings* lang = nullptr);

// Walks the dump's fields in order and hands each (code, value) to `apply`; an empty
// `apply` only checks. Returns false when the text breaks the field syntax (or `apply`
// returns false), with the reason and its line in `fault`. A field cut short by the end
// of the text is dropped and told in `fault` with a true result.
bool read_field_dump(std::string_view text,
                     const std::function<bool(int code, std::string_view value)>& apply,
                     DumpFault* fault);

struct DumpImportResult {
  enum class Status {
    Built,         // the tree holds the dump's nodes
    Malformed,     // refused before the tree was touched (`fault` says why)
    WrongVersion,  // built, but the dump's version is not 5
  };
  Status status = Status::Malformed;
  DumpFault fault;                    // why it is Malformed
  int32_t version = 0;                // the version field left at the end
  std::vector<DroppedLine> dropped;   // one per command line left out
};

// The import from text held in memory. The dump is checked whole first (syntax, numbers,
// a last node cut short); a dump that fails is refused and nothing changes. Otherwise
// `clear_project` runs (the tree is cleared when it is empty) and the nodes are built;
// node texts are made with the text forms and the name table is rebuilt from the tree.
DumpImportResult import_field_dump_text(std::string_view text, ScriptTree& tree, VarNames& names,
                                        const std::function<void()>& clear_project = {});

// import_ascii of a file: the error boxes of entries 70 (malformed, also unreadable, with
// the fault) and 71 (another version), and a warning listing dropped lines, all in the
// language of `lang`. True when the tree was rebuilt
// (the caller then marks the project modified).
bool import_ascii(const std::string& path, ScriptTree& tree, VarNames& names, UserDialogs& dialogs,
                  const LanguageStrings& lang, const std::function<void()>& clear_project = {});
// Menu "Importar desde ASCII" after the question to save: open dialog (".txt"), then
// import_ascii. False when cancelled or refused.
bool import_ascii_command(ScriptTree& tree, VarNames& names, UserDialogs& dialogs,
                          const LanguageStrings& lang, const std::function<void()>& clear_project = {});

}  // namespace kovo
