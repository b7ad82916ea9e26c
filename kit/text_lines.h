#pragma once
// Cuts a text into its lines. Files are read with LF or CR LF line ends; a last line
// without an end still counts, an empty text has no lines.
#include <algorithm>
#include <string_view>
#include <vector>

namespace kovo {

// The list is sized once: a large script has more than a hundred thousand lines, and a
// list that grows would copy itself into fresh memory again and again.
inline std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  lines.reserve(size_t(std::count(text.begin(), text.end(), '\n')) + 1);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

}  // namespace kovo
