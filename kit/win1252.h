#pragma once
// The ANSI code page of the system is Windows-1252. The core keeps text as 8-bit
// strings in this code page; these convert it at the edges (files, windows).
#include <string>
#include <string_view>

namespace kovo {

// Every byte becomes its character in UTF-8. The five bytes that the code page leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) become the control characters of the same
// number, so that every 8-bit text survives a round trip.
std::string AnsiToUtf8(std::string_view ansi);

// Characters without a byte in the code page, and bytes that are not valid UTF-8,
// become "?" (one per character, or one per invalid byte).
std::string Utf8ToAnsi(std::string_view utf8);

// Text that joins both encodings (language lines in the code page, UTF-8 paths), as
// UTF-8: each well-formed UTF-8 sequence stays, every other byte is taken as the code
// page's character.
std::string MixedToUtf8(std::string_view text);

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view text);

}  // namespace kovo
