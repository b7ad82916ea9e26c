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

// What a received line asks for, by the server's table: the tests run in this order,
// a "begins with" keyword takes the rest of the line as its payload.
enum class LineKind { Vivo, Fin, Inicio, Resp, Reset, Down, Empty, Unknown };
struct ClassifiedLine {
  LineKind kind = LineKind::Unknown;
  std::string_view payload;  // the text after the keyword (Inicio, Resp, Reset, Down)
};
ClassifiedLine ClassifyLine(std::string_view line);

// Splits received bytes into lines ended by LF; a CR before the LF is dropped. A line
// longer than kMaxLineLength, or unfinished text already longer than that, stops the
// reader for good (the connection is to be closed).
class LineReader {
 public:
  // Room for `n` more bytes at the end; Commit says how many were filled.
  char* Reserve(size_t n);
  void Commit(size_t n);
  void Append(std::string_view bytes);
  // The next complete line, valid until the next call of any member; false when no
  // complete line is buffered or the reader stopped.
  bool Next(std::string_view& line);
  bool overlong() const { return overlong_; }
  // Drops everything, the buffer's memory included.
  void Clear();

 private:
  std::string buf_;
  size_t used_ = 0;   // bytes of buf_ that hold data
  size_t pos_ = 0;    // start of the first unread line
  size_t scan_ = 0;   // no LF between pos_ and here
  bool overlong_ = false;
};

}  // namespace kovo::kovp
