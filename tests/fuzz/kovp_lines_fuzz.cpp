// Any bytes as KOVP input, fed to the line reader whole and in pieces whose sizes come
// from the input itself: both ways give the same lines, no line passes the cap or holds
// a line end, and every line goes through the line table and the token rules.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "kovp_protocol.h"

namespace {

using kovo::kovp::LineReader;

struct Result {
  std::vector<std::string> lines;
  bool overlong = false;
};

void Take(LineReader& reader, Result& r) {
  std::string_view line;
  while (reader.Next(line)) {
    if (line.size() > kovo::kovp::kMaxLineLength || line.find('\n') != std::string_view::npos)
      std::abort();
    r.lines.emplace_back(line);
  }
  r.overlong = reader.overlong();
}

void Check(std::string_view line) {
  using kovo::kovp::LineKind;
  const auto c = kovo::kovp::ClassifyLine(line);
  if (c.kind != LineKind::Inicio && c.kind != LineKind::Resp) return;
  size_t pos = 0;
  std::string_view token;
  size_t tokens = 0;
  while (kovo::kovp::NextToken(c.payload, pos, token)) {
    if (++tokens > c.payload.size() + 1) std::abort();  // the tokens must end
    const size_t eq = token.find('=');
    const auto n = kovo::kovp::ParseVarNumber(token.substr(0, eq));
    if (n && (*n < 0 || *n > 9999)) std::abort();
    if (eq != std::string_view::npos) {
      if (const auto v = kovo::kovp::ParseValue(token.substr(eq + 1)))
        if (kovo::kovp::ValueLine(n.value_or(0), *v).find('\n') != std::string::npos) std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // Lines of several times the cap come from repeating the input.
  std::string bytes(input);
  if (size > 0 && data[0] == 'L') {
    while (bytes.size() < 3 * kovo::kovp::kMaxLineLength) bytes += input;
  }

  Result whole, pieces;
  {
    LineReader reader;
    reader.Append(bytes);
    Take(reader, whole);
  }
  {
    LineReader reader;
    size_t pos = 0, i = 0;
    while (pos < bytes.size() && !pieces.overlong) {
      const size_t n = std::min(bytes.size() - pos, size_t(1 + (size ? data[i++ % size] : 0)) * 7);
      char* room = reader.Reserve(n);
      std::copy(bytes.data() + pos, bytes.data() + pos + n, room);
      reader.Commit(n);
      pos += n;
      Take(reader, pieces);
    }
  }
  // A reader that stopped early in pieces saw the same long line as the whole one.
  if (whole.overlong != pieces.overlong) std::abort();
  if (!whole.overlong && whole.lines != pieces.lines) std::abort();
  for (const std::string& line : whole.lines) Check(line);
  return 0;
}
