#pragma once
// The enciphered export (.vxc): 304-byte records in the order and with the record
// indexes of the compiled script file, whose variable numbers, names, offset texts and
// first two operand values are enciphered per record with the text cipher. It hides a
// script from casual reading; it is not encryption.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "compiled_file.h"
#include "replace_file.h"

namespace kovo {

class ScriptTree;

constexpr size_t kVxcRecordSize = 304;

// The base number of the key texts, shared by the writer and the server's reader.
// KOVO_EXPORT_KEY (a whole number from 1 to 2147483647) replaces the built-in default.
constexpr uint32_t kDefaultExportKeyBase = 580317;
constexpr const char* kExportKeyVariable = "KOVO_EXPORT_KEY";
std::optional<uint32_t> parse_export_key(std::string_view text);
uint32_t export_key_base();  // the variable when it is set and valid, else the default

// The key text of a variable record: the decimal digits of base + record index.
std::string export_key_text(uint32_t base, int32_t record_index);

// Decimal text of an operand value: the general format with up to 15 significant digits
// and "." as separator, with fewer digits when needed so that it fits the 20 characters
// that the record keeps (a cut text would read back as another number).
std::string export_value_text(double value);
// Reads such a text; "," is taken as the separator as well.
std::optional<double> parse_export_value(std::string_view text);

// The progress window of the export: its bar runs from 0 to `maximum` in steps of `step`.
struct ExportProgress {
  std::function<void(int maximum, int step)> start;
  std::function<void()> step_it;
  std::function<void()> finish;
};

// export_encoded: one record per confirmed node (the subtree of a node that was never
// confirmed is skipped), each variable keyed by its own record index. Like the
// configurator, it stores the padre values it writes into the tree's records.
std::vector<uint8_t> encoded_export_bytes(ScriptTree& tree, uint32_t key_base,
                                          const ExportProgress* progress = nullptr);
FileOutcome export_encoded(ScriptTree& tree, const std::string& path, uint32_t key_base,
                           const ExportProgress* progress = nullptr);

// The reader: deciphers each variable record under the key of the record index stored
// in it, and the command lines after it under the same key. Descriptions, comments and
// captions come back empty. A line that comes before any variable record, or whose
// parent record is missing, is dropped with a message; a record whose fields do not
// convert stops the reading there with `error` (records before it are kept).
ScriptFileContents parse_encoded_export(std::span<const uint8_t> bytes, uint32_t key_base);
// The same from a file, read a few hundred records at a time as a compiled script file
// is streamed (see stream_script_records): each kept record goes to `fn` as it is read,
// and the reading stops at the first record that does not convert, so a large file that
// is no export is refused after its first records. The result holds no records.
ScriptFileContents stream_encoded_export(const std::string& path, uint32_t key_base,
                                         const std::function<void(ScriptRecord&&)>& fn);
// The same, with the records kept in the result.
ScriptFileContents read_encoded_export(const std::string& path, uint32_t key_base);

}  // namespace kovo
