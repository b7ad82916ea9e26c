#pragma once
// The text-file reader used by the server and its dialogs for every text file they read:
// UTF-8 when the file says or shows so, else the system's 8-bit code page (Windows-1252).
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kovo {

// Raised when a file cannot be opened or read; what() is the reason.
class TextFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// True when the bytes are well-formed UTF-8 (overlong forms and surrogates accepted)
// and hold at least one byte of 128 or more.
// (The kit's IsValidUtf8 is the strict check and is true for plain ASCII.)
bool IsValidUtf8Text(std::string_view bytes);

// The whole file as lines of UTF-8 text, split at CR LF, LF or CR.
// Raises TextFileError when the file cannot be opened or read, or is not a regular file
// of at most kMaxSettingsBytes; what() names the path and the reason.
std::vector<std::string> ReadTextFileAuto(const std::string& path);

// The decoding step alone, for bytes already read.
std::vector<std::string> DecodeTextAuto(std::string_view bytes);

// Why `path` names a file that was meant but cannot be reached: a link on its way (the
// path itself included) whose target does not exist, as a stick or a share not mounted
// yet leaves it. "Cannot read <path>: a link to <target>, which does not exist" (or
// "<link> is a link to ..." for a folder on the way); empty when there is no such link.
std::string MissingLinkTarget(const std::string& path);
// True when nothing is at `path` and nothing was meant there: no file, no link to
// nothing on the way, and no error in looking.
bool PlainlyMissing(const std::string& path);

}  // namespace kovo
