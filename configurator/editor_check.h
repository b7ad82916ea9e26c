#pragma once
// The editors' one judge: a record made in an editor is written as script text and
// compiled by the real compiler, so the editors accept exactly what a compile accepts
// and every record they store lists and compiles back to itself.
#include <optional>
#include <string>
#include <string_view>

#include "language.h"
#include "records.h"
#include "script_tree.h"

namespace kovo {

template <typename Record>
struct CompiledRecord {
  std::optional<Record> record;  // set when the compile passed
  std::string message;           // the compiler's message otherwise
};

// Compiles one variable header on its own.
CompiledRecord<c_var> compile_variable_header(std::string_view header, const LanguageStrings& lang);

// Compiles one command line as the last line of `owner`'s block, with every other active
// variable of the tree declared (in tree order, so "&name" finds what a compile of the
// whole tree would find). An ELSE line is compiled after an empty IF block; an IF or ELSE
// line gets an empty block of its own.
CompiledRecord<c_lin> compile_command_line(const ScriptTree& tree, const ScriptNode& owner,
                                           std::string_view line, int32_t kind,
                                           const LanguageStrings& lang);

// A whole number as the editors read it: decimal with an optional sign, or hexadecimal
// after "$". Blanks around it are ignored.
std::optional<int64_t> read_editor_integer(std::string_view text);

}  // namespace kovo
