#pragma once
// Reads files that come from outside: only a regular file is opened and read, opening
// never waits, and a file larger than its kind may be is refused at once. Every refusal
// names the path.
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace kovo {

// A file opened for reading. The path is looked at first and only a regular file is
// opened: opening runs a device's driver (a serial line raises DTR and resets the card
// on it, a terminal becomes the controlling terminal of a session leader without one),
// and a named pipe would hold its reader until some writer came. The opened descriptor
// is checked again, so that nothing swapped in between is read.
class ReadableFile {
 public:
  // On failure fd() is -1 and `error` says why, naming the path: "Cannot open <path>:
  // ..." or "Cannot read <path>: a named pipe, not a regular file".
  ReadableFile(const std::string& path, std::string* error);
  // Opens `path` only if it is still the regular file `looked_at` describes (a stat of
  // it taken earlier); else "Cannot read <path>: it changed while it was being opened".
  ReadableFile(const std::string& path, const struct stat& looked_at, std::string* error);
  ~ReadableFile();
  ReadableFile(const ReadableFile&) = delete;
  ReadableFile& operator=(const ReadableFile&) = delete;

  int fd() const { return fd_; }
  uint64_t size() const { return size_; }  // when it was opened

 private:
  void open_looked_at(const std::string& path, const struct stat& looked_at, std::string& why);

  int fd_ = -1;
  uint64_t size_ = 0;
};

// Reads a whole regular file. On failure `error` says why and the result is empty.
std::string read_whole_file(const std::string& path, std::string* error);

// The largest script source (or list of sources) that is read: far beyond any cockpit.
inline constexpr size_t kMaxSourceBytes = size_t(64) << 20;
// Why a source is refused for its size, after "<what> <path>: ".
inline constexpr const char* kSourceTooLarge = "larger than 64 MB, the largest script source";

// Reads a whole script source, a regular file of at most kMaxSourceBytes. On failure
// `error` says why ("Cannot read <path>: larger than 64 MB, ..." for a larger one) and
// the result is empty.
std::string read_source_file(const std::string& path, std::string* error);

// The largest settings, language, catalogue or mapping file that is read: a hundred
// times the largest a cockpit writes, and small enough to hold at every reload.
inline constexpr size_t kMaxSettingsBytes = size_t(4) << 20;
inline constexpr const char* kSettingsTooLarge = "larger than 4 MB, too large for a settings file";

// Reads a whole settings file (kovo.ini, Config_kovo.ini, vjoy.ini, a language file, a
// catalogue), a regular file of at most kMaxSettingsBytes, as read_source_file does.
std::string read_settings_text(const std::string& path, std::string* error);

// Reads a whole regular file of at most `limit` bytes; a larger one (or one that grows
// past it while read) is refused as "Cannot read <path>: " + too_large(its size).
std::string read_file_within(const std::string& path, uint64_t limit,
                             const std::function<std::string(uint64_t size)>& too_large,
                             std::string* error);

// What stands at a path instead of a regular file ("a named pipe"), for a refusal.
const char* file_kind(mode_t mode);

}  // namespace kovo
