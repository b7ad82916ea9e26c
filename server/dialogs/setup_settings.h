#pragma once
// The Setup dialog's logic: the 35 settings of kovo.ini as the dialog shows them, and
// the file written back with every line it does not know kept in place.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "replace_file.h"
#include "settings.h"
#include "text_rewrite.h"

namespace kovo {

enum class SetupControl {
  Edit,           // shows the value
  Check,          // checked when the value is YES
  InvertedCheck,  // checked when the value is NO (the key disables what the box enables)
  ScriptFile,     // read-only edit with the file picker
};

struct SetupKey {
  int code;                   // 1..35
  std::string_view key;       // as recognised (normalised)
  std::string_view written;   // as written back
  SetupControl control;
  std::string_view label;
};

constexpr int kSetupKeyCount = 35;
// By code: kSetupKeys[code - 1].
extern const std::array<SetupKey, kSetupKeyCount> kSetupKeys;
// The order in which the keys are written (codes).
extern const std::array<int, kSetupKeyCount> kSetupWriteOrder;

// Key code of a normalised key, 0 when the dialog does not know it.
int SetupKeyCode(std::string_view normalised_key);

// What one control shows.
struct SetupField {
  std::string text;  // edits (UTF-8)
  bool checked = false;
};
using SetupFields = std::array<SetupField, kSetupKeyCount>;  // by code - 1

// The fields for a file that lacks every key: what the server uses when a key is
// missing. `current` is the server's present settings: keys it keeps across reads take
// their present value, the others their reset default.
SetupFields MissingKeyFields(const ServerSettings& current);

class SetupDocument {
 public:
  // LoadSetupLines: nullopt with `error` when the file cannot be read.
  static std::optional<SetupDocument> Load(const std::string& path, std::string* error);

  // FillSetupForm: the fields as the file gives them; keys the file lacks as `missing`.
  SetupFields Fill(const SetupFields& missing) const;
  // SetupFormToLines: every key takes its control's value, in the write order; keys the
  // file lacks are appended at the end.
  void Apply(const SetupFields& fields);
  // The file's lines as SaveSetupLines writes them.
  std::vector<std::string> Lines() const;
  // SaveSetupLines: rewrites the file in the encoding it was read in.
  FileOutcome Save() const;

  const std::string& path() const { return path_; }
  TextEncoding encoding() const { return encoding_; }

 private:
  struct Line {
    std::string text;  // as read
    int code = 0;      // recognised key; 0: kept unchanged
    std::string written;
    std::string value;
  };
  const Line* find_code(int code) const;
  Line* find_written(std::string_view written);

  std::string path_;
  TextEncoding encoding_ = TextEncoding::Ascii;
  std::vector<Line> lines_;
};

// The "Script File:" value for a picked file: the name alone when the file lies in the
// settings file's folder (compared without regard to case), else the full path.
std::string ScriptFileValue(const std::string& picked, const std::string& settings_path);

}  // namespace kovo
