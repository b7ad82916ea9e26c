#pragma once
// The text cipher of the enciphered export: a PC1 stream cipher with a 128-bit key on
// 8-bit texts, each enciphered byte written as two letters "a" to "p".
// It hides a script from casual reading; it is not encryption.
#include <string>
#include <string_view>

namespace kovo {

// Key: its first 16 bytes (up to a zero byte), padded with zero bytes.
// The letter text is twice as long as the plain text.
std::string EncryptText(std::string_view key, std::string_view plain);

// Deciphers pairs of letters from the first; a single letter left over is ignored.
// A character outside "a".."p" is not an error: it deciphers to some byte.
std::string DecryptText(std::string_view key, std::string_view letters);

}  // namespace kovo
