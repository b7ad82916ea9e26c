#pragma once
// The «<n>,<v>;» pairs of a notice's body as a peer reads them, in order, up to the first
// that does not read.
#include <charconv>
#include <string_view>
#include <utility>
#include <vector>

namespace kovo::test {

inline std::vector<std::pair<int, int>> NoticePairs(std::string_view body) {
  std::vector<std::pair<int, int>> out;
  const char* p = body.data();
  const char* end = p + body.size();
  while (p < end) {
    int n = 0, v = 0;
    auto r = std::from_chars(p, end, n);
    if (r.ec != std::errc() || r.ptr == end || *r.ptr != ',') break;
    r = std::from_chars(r.ptr + 1, end, v);
    if (r.ec != std::errc() || r.ptr == end || *r.ptr != ';') break;
    p = r.ptr + 1;
    out.emplace_back(n, v);
  }
  return out;
}

}  // namespace kovo::test
