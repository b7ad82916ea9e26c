#pragma once
// The KOVP line protocol's words and token rules, shared by the server and the client
// links. Text is 8-bit in the system's code page and is passed through unchanged.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kovo::kovp {

inline constexpr std::string_view kVivo = "Qor.Vivo:";
inline constexpr std::string_view kFin = "Qor.Fin:";
inline constexpr std::string_view kInicio = "Qor.Inicio:";
inline constexpr std::string_view kResp = "Qor.Resp:";
inline constexpr std::string_view kReset = "Qor.Reset:";
inline constexpr std::string_view kDown = "Qor.Down:";

// A received line longer than this (line end excluded) closes its connection, so a
// peer cannot make a reader buffer without bound.
inline constexpr size_t kMaxLineLength = 64 * 1024;
// Output waiting for a peer beyond this closes the connection.
inline constexpr size_t kMaxBacklog = 4194304;

// The next token of a payload: the text up to the next ":" (or to the end when the last
// ":" is missing). `pos` moves past the ":". False when the payload is used up.
bool NextToken(std::string_view payload, size_t& pos, std::string_view& token);

// Leading and trailing blanks and control characters removed.
std::string_view Trim(std::string_view text);

// A decimal integer with an optional sign, nothing else; nullopt when it does not read
// or does not fit 32 bits.
std::optional<int32_t> ParseInt32(std::string_view text);

// A variable number token: trimmed, an integer from 0 to 9999.
std::optional<int32_t> ParseVarNumber(std::string_view token);

// The value part of a "number=value" token: trimmed; empty reads as 0.
std::optional<int32_t> ParseValue(std::string_view text);

// "Qor.Resp:<number>=<value>:" without a line end.
std::string ValueLine(int32_t number, int32_t value);

}  // namespace kovo::kovp
