#pragma once
// Rewrites a file whole or not at all: the bytes go to a temporary file in the same
// folder, which is flushed to disk and then renamed over the old file. A failure leaves
// the old file as it was and removes the temporary one.
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "readable_file.h"  // the readers, for the callers of this header

namespace kovo {

// Why the writer refused or failed a write, in parts, so that a window can say it in the
// user's language; the outcome's message says the same in English.
struct WriteFault {
  enum Kind {
    None,            // no fault, or one that the writer did not find (the message says it)
    Program,         // "Cannot replace <path>: a program, which a save never replaces"
    NotAFile,        // "Cannot replace <path>: a folder, not a regular file" (or a device,
                     // a named pipe, a socket)
    UnfollowedLink,  // "Cannot replace <path>: a link that another user made in a shared
                     // folder, not followed"
    LinkCameIn,      // "Cannot replace <path>: a link came in its place while it was written"
    CannotReplace,   // "Cannot replace <path>: <system error>"
    CannotCreate,    // "Cannot create a file beside <path>: <system error>"
    CannotWrite,     // "Cannot write <path>: <system error>"
  };
  Kind kind = None;
  std::string path;          // the path concerned (a link on the way: that link)
  std::string system_error;  // the system's own words, for the last three kinds
};

struct FileOutcome {
  bool ok = true;
  std::string message;  // why it failed, in English; empty on success
  WriteFault fault;     // the same in parts, when the writer found it

  static FileOutcome failure(std::string why) { return {false, std::move(why), {}}; }
  static FileOutcome failure(std::string why, WriteFault fault) {
    return {false, std::move(why), std::move(fault)};
  }
};

// Writes a file piece by piece, as its bytes are made, with the same whole-or-nothing
// rule: the pieces go to a temporary file beside it, which commit() flushes to disk and
// renames over the old file. Without a commit (or after a failure) the temporary file
// is removed and the old file stays as it was.
// What is replaced is judged when the writer starts, on what stands there then (see
// check_replace_target), and again just before the rename: only nothing or a regular
// file that is not a program. Every link on the way, a folder's as well as the file's
// own, is followed only as the kernel's protected_symlinks follows one (the writer walks
// the folders itself, whatever that setting is), and a linked file is replaced where it
// lives, so the link stays a link. Anything else fails the write before a byte is written.
class FileReplacer {
 public:
  // The file keeps the mode of the one it replaces, or a new one gets the mode the
  // user's files get; `mode`, when given, is its mode instead (a copy keeps its original's).
  explicit FileReplacer(std::string path, std::optional<mode_t> mode = std::nullopt);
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
  // Ends the write: the temporary file goes, and the outcome says "<verb> <path>: <why>".
  FileOutcome fail(WriteFault::Kind kind, const std::string& path, const std::string& why);
  FileOutcome fail(WriteFault::Kind kind, int err);  // the system's error, on the file replaced

  std::string path_;      // as named
  std::string shown_;     // the file really replaced, for messages
  int folder_fd_ = -1;    // the folder that holds it
  std::string name_;      // its name there
  std::string tmp_;       // the temporary file's name in that folder; empty when none
  int fd_ = -1;
  int signal_slot_ = -1;  // where a signal handler finds tmp_ (RemoveTemporaryFilesOnSignals)
  FileOutcome outcome_;
  std::vector<uint8_t> buffer_;
};

// What a write to `path` would replace, judged as FileReplacer judges it.
struct ReplaceCheck {
  enum Kind {
    Nothing,  // no file there (through a followed link: none where it points)
    File,     // a regular file that is not a program
    Refused,  // a program (an execute bit and content that starts "\x7fELF" or "#!"),
              // a folder, a device, a pipe, a link not followed, or what cannot be seen
    NoFolder,  // its folder cannot be opened: nothing there to keep, nothing to write
  };
  Kind kind = Nothing;
  std::string why;   // for Refused and NoFolder: "Cannot replace <path>: <reason>"
  WriteFault fault;  // the same in parts
};
ReplaceCheck check_replace_target(const std::string& path);

// Whether a link is followed, as the kernel's protected_symlinks decides: always by its
// owner, and by others unless it lies in a sticky folder that everyone may write to and
// that its owner does not own (there, anyone could have planted it).
bool MayFollowLink(uid_t link_owner, uid_t folder_owner, mode_t folder_mode, uid_t follower);

// Whether `name`, a file name without its folder, is one of the temporary files that a
// FileReplacer makes for the file named `final_name` (one a killed writer left behind).
bool IsTemporaryFileOf(std::string_view name, std::string_view final_name);

FileOutcome replace_file(const std::string& path, std::span<const uint8_t> bytes);
FileOutcome replace_file(const std::string& path, std::string_view text);

// Temporary files of FileReplacer are removed when a signal ends the program: after
// this, SIGTERM, SIGINT and SIGHUP remove every temporary file still being written (and
// the paths of every RemovedOnSignal) and then end the program as the signal would have.
// A signal ignored when this is called (nohup, a background job) stays ignored. For
// programs that do not handle these signals themselves (kovo_compiler, config_kovo); the
// server handles them and does not call it.
void RemoveTemporaryFilesOnSignals();

// While it lives, a signal that RemoveTemporaryFilesOnSignals handles also removes
// `path`: a file is removed, a folder is removed once empty (after the files of every
// RemovedOnSignal, inner ones first; nothing else in it is touched). A path longer than
// the handler's table holds, or more guards at once than it holds, is not removed.
class RemovedOnSignal {
 public:
  explicit RemovedOnSignal(std::string path);
  ~RemovedOnSignal();
  RemovedOnSignal(const RemovedOnSignal&) = delete;
  RemovedOnSignal& operator=(const RemovedOnSignal&) = delete;

 private:
  int slot_ = -1;
};

}  // namespace kovo
