#pragma once
// Text files that the dialogs rewrite: read with the shared text-file reader, written
// back in the encoding they were read in, CR LF after every line, through a temporary
// file renamed over the old one; a ".bak" copy first where one is kept.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "replace_file.h"

namespace kovo {

// How a file was read. Ascii: only bytes below 128, so nothing tells the two
// encodings apart; it stays ASCII, and becomes UTF-8 (the file system's encoding) once
// it holds anything else. No byte of the old file changes its meaning either way.
enum class TextEncoding { Ascii, Ansi, Utf8, Utf8Bom };

struct TextDocument {
  TextEncoding encoding = TextEncoding::Ascii;
  std::vector<std::string> lines;  // UTF-8
};

// The encoding that the reader chooses for these bytes.
TextEncoding DetectEncoding(std::string_view bytes);

// Reads a text file (a regular file of at most the largest script source) as the server
// reads it; nullopt with `error` when it cannot be read.
std::optional<TextDocument> ReadTextDocument(const std::string& path, std::string* error);

// The bytes of the lines in the encoding, CR LF after each; nullopt with `error` when a
// Windows-1252 file would have to take a character it has no byte for.
std::optional<std::string> EncodeTextDocument(const TextDocument& doc, std::string* error);

// Writes the document over `path` whole or not at all. With `backup`, the file's
// present bytes are first copied to path + ".bak"; a failed copy writes nothing.
FileOutcome RewriteTextDocument(const std::string& path, const TextDocument& doc, bool backup);

// Copies a file's bytes (a regular file of at most the largest script source) to another
// through a temporary file (the copy is whole or absent).
FileOutcome CopyFileWhole(const std::string& from, const std::string& to);

// UTF-8 aware cuts and paddings of list texts: counted in characters, not bytes.
size_t CharCount(std::string_view utf8);
std::string CutChars(std::string_view utf8, size_t count);
std::string PadChars(std::string_view utf8, size_t width);        // blanks on the right
std::string FitChars(std::string_view utf8, size_t width);        // cut, then pad
std::string PadLeftChars(std::string_view utf8, size_t width);    // blanks on the left

}  // namespace kovo
