#include "text_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "replace_file.h"
#include "win1252.h"

namespace kovo {

bool IsValidUtf8Text(std::string_view bytes) {
  bool non_ascii = false;
  const size_t n = bytes.size();
  for (size_t i = 0; i < n;) {
    const uint8_t b = uint8_t(bytes[i]);
    if (b < 0x80) {
      ++i;
      continue;
    }
    non_ascii = true;
    size_t follow;
    if ((b & 0xE0) == 0xC0) follow = 1;
    else if ((b & 0xF0) == 0xE0) follow = 2;
    else if ((b & 0xF8) == 0xF0) follow = 3;
    else return false;
    if (follow > n - i - 1) return false;
    for (size_t k = 1; k <= follow; ++k)
      if ((uint8_t(bytes[i + k]) & 0xC0) != 0x80) return false;
    i += follow + 1;
  }
  return non_ascii;
}

namespace {

// A file that starts with the byte-order mark but is not well-formed after it: each
// stray byte becomes U+FFFD, so that no invalid UTF-8 travels further.
std::string sanitize_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  const size_t n = bytes.size();
  for (size_t i = 0; i < n;) {
    const uint8_t b = uint8_t(bytes[i]);
    size_t follow = 0;
    bool ok = true;
    if (b < 0x80) follow = 0;
    else if ((b & 0xE0) == 0xC0) follow = 1;
    else if ((b & 0xF0) == 0xE0) follow = 2;
    else if ((b & 0xF8) == 0xF0) follow = 3;
    else ok = false;
    if (ok && follow > n - i - 1) ok = false;
    for (size_t k = 1; ok && k <= follow; ++k)
      if ((uint8_t(bytes[i + k]) & 0xC0) != 0x80) ok = false;
    if (!ok) {
      out += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    out.append(bytes.substr(i, follow + 1));
    i += follow + 1;
  }
  return out;
}

std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  const size_t n = text.size();
  for (size_t i = 0; i < n; ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.emplace_back(text.substr(start, i - start));
    if (text[i] == '\r' && i + 1 < n && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < n) lines.emplace_back(text.substr(start));
  return lines;
}

}  // namespace

std::vector<std::string> DecodeTextAuto(std::string_view bytes) {
  if (bytes.size() >= 3 && uint8_t(bytes[0]) == 0xEF && uint8_t(bytes[1]) == 0xBB &&
      uint8_t(bytes[2]) == 0xBF)
    return split_lines(sanitize_utf8(bytes.substr(3)));
  if (IsValidUtf8Text(bytes)) return split_lines(bytes);
  return split_lines(AnsiToUtf8(bytes));
}

std::vector<std::string> ReadTextFileAuto(const std::string& path) {
  // Never waits and never grows without end: a named pipe, a device or a huge file in
  // the place of a settings file is refused at once, naming the path.
  std::string why;
  const std::string bytes = read_settings_text(path, &why);
  if (!why.empty()) throw TextFileError(why);
  return DecodeTextAuto(bytes);
}

std::string MissingLinkTarget(const std::string& path) {
  namespace fs = std::filesystem;
  fs::path way;
  for (const fs::path& part : fs::path(path)) {
    way /= part;
    struct stat st {};
    // Something plainly missing on the way is no link: nothing was meant there.
    if (::lstat(way.c_str(), &st) != 0) return {};
    if (!S_ISLNK(st.st_mode)) continue;
    if (::stat(way.c_str(), &st) == 0 || errno != ENOENT) continue;
    std::error_code ec;
    const std::string target = fs::read_symlink(way, ec).string();
    const std::string link = way.string() == path ? "a link" : way.string() + " is a link";
    return "Cannot read " + path + ": " + link + " to " + target + ", which does not exist";
  }
  return {};
}

bool PlainlyMissing(const std::string& path) {
  std::error_code ec;
  return !std::filesystem::exists(path, ec) && !ec && MissingLinkTarget(path).empty();
}

}  // namespace kovo
