#pragma once
// Rewrites a file whole or not at all: the bytes go to a temporary file in the same
// folder, which is flushed to disk and then renamed over the old file. A failure leaves
// the old file as it was and removes the temporary one.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "readable_file.h"  // the readers, for the callers of this header

namespace kovo {

struct FileOutcome {
  bool ok = true;
  std::string message;  // why it failed; empty on success

  static FileOutcome failure(std::string why) { return {false, std::move(why)}; }
};

// Writes a file piece by piece, as its bytes are made, with the same whole-or-nothing
// rule: the pieces go to a temporary file beside it, which commit() flushes to disk and
// renames over the old file. Without a commit (or after a failure) the temporary file
// is removed and the old file stays as it was. A named pipe or a device in the file's
// place (or behind its link) is never replaced: the write fails at once.
class FileReplacer {
 public:
  explicit FileReplacer(std::string path);
  ~FileReplacer();
  FileReplacer(const FileReplacer&) = delete;
  FileReplacer& operator=(const FileReplacer&) = delete;

  // Appends bytes (buffered); false once anything failed.
  bool write(std::span<const uint8_t> bytes);
  // Appends `size` zero bytes (at most 256 KiB) and returns them, to be filled in place;
  // nullptr once anything failed.
  uint8_t* append_zeros(size_t size);
  FileOutcome commit();

 private:
  bool write_all(const uint8_t* data, size_t size);
  bool flush();
  FileOutcome fail(const std::string& what, int err);

  std::string path_;
  std::string tmp_;
  int fd_ = -1;
  int signal_slot_ = -1;  // where a signal handler finds tmp_ (RemoveTemporaryFilesOnSignals)
  FileOutcome outcome_;
  std::vector<uint8_t> buffer_;
};

// Whether `name`, a file name without its folder, is one of the temporary files that a
// FileReplacer makes for the file named `final_name` (one a killed writer left behind).
bool IsTemporaryFileOf(std::string_view name, std::string_view final_name);

FileOutcome replace_file(const std::string& path, std::span<const uint8_t> bytes);
FileOutcome replace_file(const std::string& path, std::string_view text);

// Temporary files of FileReplacer are removed when a signal ends the program: after
// this, SIGTERM, SIGINT and SIGHUP remove every temporary file still being written and
// then end the program as the signal would have. For programs that do not handle these
// signals themselves (kovo_compiler, config_kovo); the server handles them and does not
// call it.
void RemoveTemporaryFilesOnSignals();

}  // namespace kovo
