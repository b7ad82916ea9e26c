#pragma once
// Rewrites a file whole or not at all: the bytes go to a temporary file in the same
// folder, which is flushed to disk and then renamed over the old file. A failure leaves
// the old file as it was and removes the temporary one.
#include <cstdint>
#include <span>
#include <string>

namespace kovo {

struct FileOutcome {
  bool ok = true;
  std::string message;  // why it failed; empty on success

  static FileOutcome failure(std::string why) { return {false, std::move(why)}; }
};

FileOutcome replace_file(const std::string& path, std::span<const uint8_t> bytes);
FileOutcome replace_file(const std::string& path, std::string_view text);

// Reads a whole file. On failure `error` says why and the result is empty.
std::string read_whole_file(const std::string& path, std::string* error);

// The largest script source (or list of sources) that is read: far beyond any cockpit,
// and a bound for a path that names a huge or endless file (/dev/zero).
inline constexpr size_t kMaxSourceBytes = size_t(64) << 20;
// Why a source is refused for its size, after "<what> <path>: ".
inline constexpr const char* kSourceTooLarge = "larger than 64 MB, the largest script source";

// Reads a whole script source of at most kMaxSourceBytes. On failure `error` says why
// ("Cannot read <path>: larger than 64 MB, ..." for a larger one) and the result is empty.
std::string read_source_file(const std::string& path, std::string* error);

}  // namespace kovo
