#pragma once
// The compiled script file (.vxs): 400-byte records in tree order, each holding one
// c_var or c_lin with its record index and its node caption; its writer, the
// configurator's reader, and the converter of version-3 files (376-byte records).
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "readable_file.h"
#include "records.h"
#include "replace_file.h"

namespace kovo {

class ScriptTree;
class VarNames;
class LanguageStrings;
class UserDialogs;

constexpr uint8_t kScriptFileVersion = 5;
constexpr uint8_t kOldScriptFileVersion = 3;
constexpr size_t kVxsRecordSize = 400;
constexpr size_t kVxs3RecordSize = 376;
constexpr size_t kCaptionMax = 120;
// Lines nest at most as deep as the compiler lets blocks nest; a reader drops deeper ones
// so that no crafted file can build a tree too deep to walk.
constexpr int kMaxLineDepth = 100;

// The most records a script file can hold, as the compiler makes them: one per variable
// number, and at most one per line of the largest source (kMaxSourceBytes), whose
// shortest line that makes a record, "V1 = 1" with its line end, takes 7 bytes (the
// last line may lack its end). A file of more is no script of this system, and is
// refused before it is read.
constexpr size_t kShortestRecordLine = 7;
constexpr uint64_t kMaxScriptRecords =
    uint64_t(kVariableCount) + (uint64_t(kMaxSourceBytes) + 1) / kShortestRecordLine;
// Why a file of `size` bytes in `record_size`-byte records is refused for its size
// ("Cannot read <path>: ... larger than a script can be ..."); empty when it may be read.
std::string script_file_size_refusal(const std::string& path, uint64_t size, size_t record_size);
// "The file ends inside record N: its length ... is not a whole number of ...-byte records"
// for a file of `size` bytes that is not whole records.
std::string cut_record_error(uint64_t size, size_t record_size);
// Reads a whole script file of `record_size`-byte records: only a regular file, and not
// beyond kMaxScriptRecords records. On failure `error` says why and the result is empty.
std::string read_script_file(const std::string& path, size_t record_size, std::string* error);

// One record of a script file as the readers hand it on.
struct ScriptRecord {
  int32_t index = 0;         // the record index stored in the file
  bool is_variable = true;
  std::string caption;       // empty in the enciphered export
  c_var var;                 // when is_variable
  c_lin lin;                 // otherwise; lin.padre is the parent's record index as stored

  bool operator==(const ScriptRecord&) const = default;
};

// What a reader made of a file. Records keep file order; a command line whose parent
// record is not among the records before it, or that lies deeper than kMaxLineDepth,
// is dropped with a line in `messages`, and so are the lines under it.
struct ScriptFileContents {
  uint8_t version = 0;                // the first byte; 0 for an empty file
  std::vector<ScriptRecord> records;
  std::vector<std::string> messages;  // one line per dropped record
  std::string error;                  // the file is malformed; records before the fault are kept

  bool ok() const { return error.empty(); }
};

// Keeps track of the records a reader has kept, to decide whether the next one is kept:
// a variable always is; a command line when its parent record was kept before it and it
// lies no deeper than kMaxLineDepth. A record index seen twice counts in its latest record.
class LineNesting {
 public:
  // Room for the record indexes 0 to count - 1, the ones a file of count records uses:
  // they are then looked up in a table instead of hashed.
  void reserve(size_t count) { dense_.assign(count, kNotKept); }
  bool keep(const ScriptRecord& r, std::vector<std::string>& messages);

 private:
  static constexpr int kNotKept = -1;
  int depth_of(int32_t index) const;
  void set_depth(int32_t index, int depth);

  // Record index -> depth (0 for a variable): below dense_.size() in dense_, else hashed.
  std::vector<int> dense_;
  std::unordered_map<int32_t, int> depth_;
};

// ---- Records ----
using VxsRecordBytes = std::array<uint8_t, kVxsRecordSize>;
VxsRecordBytes encode_vxs_record(const ScriptRecord& r);  // unspecified bytes are zero
ScriptRecord decode_vxs_record(const uint8_t* in);         // reads kVxsRecordSize bytes

// ---- Reading ----
// Parses a compiled script file of any version byte; callers decide which versions they
// take. A file whose length is no whole number of records is an error.
ScriptFileContents parse_compiled_script(std::span<const uint8_t> bytes);
ScriptFileContents read_compiled_script(const std::string& path);

// Reads a script file of `record_size`-byte records a few hundred at a time, without
// holding it: refused as read_script_file refuses, and, when its length is no whole
// number of records, before any record is handed on. `start` learns the number of
// records first; then `take` gets each record with its position in the file, and stops
// the reading by returning false (with the reason in the contents' error). The result
// holds the version byte, and what `take` put in it.
using RecordTaker =
    std::function<bool(const uint8_t* record, size_t position, ScriptFileContents& contents)>;
ScriptFileContents stream_script_records(const std::string& path, size_t record_size,
                                         const std::function<void(size_t count)>& start,
                                         const RecordTaker& take);

// Reads a compiled script file record by record, without holding the file or a list of
// its records: each record kept by the rules of parse_compiled_script goes to `fn` as
// it is read (captions are left empty; nobody who streams reads them). The result holds
// no records, only the version, the messages and the error. A file whose length is no
// whole number of records is an error before any record is handed on.
ScriptFileContents stream_compiled_script(const std::string& path,
                                          const std::function<void(const ScriptRecord&)>& fn);

// The first byte of a file: 0 when it is empty; nullopt (with `error`) when unreadable.
std::optional<uint8_t> read_version_byte(const std::string& path, std::string* error);

// The configurator's reading of a checked, parsed file into the tree: variable nodes
// take the header text, command nodes the command text with names from the rebuilt
// name table. Each record's padre becomes its own record index.
void build_tree_from_records(const std::vector<ScriptRecord>& records, ScriptTree& tree,
                             VarNames& names);

// open_project from the version check on: a version other than 5 shows the error box
// (entries 56 and 53) and changes nothing; an unreadable or malformed file shows its
// message and changes nothing; otherwise the tree is replaced by the file's contents.
// Dropped records are reported in one information box. True when the tree was replaced.
bool open_project_file(const std::string& path, ScriptTree& tree, VarNames& names,
                       UserDialogs& dialogs, const LanguageStrings& lang);

// ---- Writing (TForm1.graba) ----
// Bytes of the whole tree: one record per confirmed node, with its position in the tree
// as record index. The subtree of a node that was never confirmed is not written, so
// no line ever points at a parent that is not in the file. Like the configurator, it
// stores the padre values it writes into the tree's records.
std::vector<uint8_t> compiled_script_bytes(ScriptTree& tree);
FileOutcome graba(ScriptTree& tree, const std::string& path);
// The records of graba, written to `file` without its commit: for a caller that has
// more to do while the file goes to disk.
void write_compiled_records(ScriptTree& tree, FileReplacer& file);

// ---- Version-3 converter (TForm1.versiones) ----
// Bytes of the version-5 file made from a version-3 file; `error` is set when the input
// is no whole number of 376-byte records (nothing is returned then).
std::vector<uint8_t> convert_version3_bytes(std::span<const uint8_t> old_file, std::string* error);
// Converts the file in place, through the writer: the converted records go to a private
// temporary file beside it, the old file is copied to path + ".bak", and then the
// temporary file is renamed over the old one. What stands at the backup name is judged by
// the writer's rule: a program, folder, device or planted link there refuses the
// conversion (WriteFailed, naming it) before anything changes. On failure `problem` says
// why: a reading error as a message, the writer's refusal in parts as well.
enum class ConvertResult { Converted, WrongVersion, Unreadable, WriteFailed, RenameFailed };
ConvertResult convert_version3_file(const std::string& path, FileOutcome* problem);
// The menu command: open dialog preset to "kovo.vxs", then the boxes of entries 56, 113, 114.
void versiones(UserDialogs& dialogs, const LanguageStrings& lang);

}  // namespace kovo
