#include "text_rewrite.h"

#include <cstdint>

#include "text_file.h"
#include "win1252.h"

namespace kovo {

TextEncoding DetectEncoding(std::string_view bytes) {
  if (bytes.size() >= 3 && uint8_t(bytes[0]) == 0xEF && uint8_t(bytes[1]) == 0xBB &&
      uint8_t(bytes[2]) == 0xBF)
    return TextEncoding::Utf8Bom;
  if (IsValidUtf8Text(bytes)) return TextEncoding::Utf8;
  for (char c : bytes)
    if (uint8_t(c) >= 0x80) return TextEncoding::Ansi;
  return TextEncoding::Ascii;
}

std::optional<TextDocument> ReadTextDocument(const std::string& path, std::string* error) {
  std::string why;
  const std::string bytes = read_source_file(path, &why);
  if (!why.empty()) {
    if (error) *error = why;
    return std::nullopt;
  }
  TextDocument doc;
  doc.encoding = DetectEncoding(bytes);
  doc.lines = DecodeTextAuto(bytes);
  return doc;
}

namespace {

bool all_ascii(const std::vector<std::string>& lines) {
  for (const auto& l : lines)
    for (char c : l)
      if (uint8_t(c) >= 0x80) return false;
  return true;
}

// The line in Windows-1252, or nullopt when a character has no byte there.
std::optional<std::string> to_ansi(const std::string& utf8) {
  std::string ansi = Utf8ToAnsi(utf8);
  if (AnsiToUtf8(ansi) != utf8) return std::nullopt;
  return ansi;
}

}  // namespace

std::optional<std::string> EncodeTextDocument(const TextDocument& doc, std::string* error) {
  std::string out;
  TextEncoding enc = doc.encoding;
  if (enc == TextEncoding::Ascii && !all_ascii(doc.lines)) enc = TextEncoding::Utf8;
  if (enc == TextEncoding::Utf8Bom) out = "\xEF\xBB\xBF";
  for (const auto& l : doc.lines) {
    if (enc == TextEncoding::Ansi) {
      const auto a = to_ansi(l);
      if (!a) {
        if (error)
          *error = "The line \"" + l +
                   "\" holds a character that the file's encoding (Windows-1252) cannot hold";
        return std::nullopt;
      }
      out += *a;
    } else {
      out += l;
    }
    out += "\r\n";
  }
  return out;
}

FileOutcome CopyFileWhole(const std::string& from, const std::string& to) {
  std::string why;
  const std::string bytes = read_source_file(from, &why);
  if (!why.empty()) return FileOutcome::failure(why);
  return replace_file(to, std::string_view(bytes));
}

FileOutcome RewriteTextDocument(const std::string& path, const TextDocument& doc, bool backup) {
  std::string why;
  const auto bytes = EncodeTextDocument(doc, &why);
  if (!bytes) return FileOutcome::failure(why);
  if (backup) {
    const FileOutcome copied = CopyFileWhole(path, path + ".bak");
    if (!copied.ok) return copied;
  }
  return replace_file(path, std::string_view(*bytes));
}

// ---- character counts ----

namespace {
size_t char_end(std::string_view s, size_t i) {
  const uint8_t b = uint8_t(s[i]);
  size_t len = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 1;
  return std::min(s.size(), i + len);
}
}  // namespace

size_t CharCount(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); i = char_end(s, i)) ++n;
  return n;
}

std::string CutChars(std::string_view s, size_t count) {
  size_t i = 0;
  for (size_t n = 0; i < s.size() && n < count; ++n) i = char_end(s, i);
  return std::string(s.substr(0, i));
}

std::string PadChars(std::string_view s, size_t width) {
  std::string out(s);
  for (size_t n = CharCount(s); n < width; ++n) out += ' ';
  return out;
}

std::string FitChars(std::string_view s, size_t width) { return PadChars(CutChars(s, width), width); }

std::string PadLeftChars(std::string_view s, size_t width) {
  const size_t n = CharCount(s);
  return (n < width ? std::string(width - n, ' ') : std::string()) + std::string(s);
}

}  // namespace kovo
