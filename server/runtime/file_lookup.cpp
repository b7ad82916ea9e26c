#include "file_lookup.h"

#include <filesystem>

namespace kovo {

namespace fs = std::filesystem;

namespace {

bool same_ignoring_case(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

std::string ResolveFileNoCase(const std::string& path) {
  std::error_code ec;
  if (path.empty() || fs::exists(path, ec)) return path;
  const fs::path p(path);
  fs::path built = p.root_path();
  for (const fs::path& part : p.relative_path()) {
    const fs::path exact = built / part;
    if (part == "." || part == ".." || fs::exists(exact, ec)) {
      built = exact;
      continue;
    }
    const fs::path folder = built.empty() ? fs::path(".") : built;
    bool found = false;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (same_ignoring_case(name, part.string())) {
        built /= name;
        found = true;
        break;
      }
    }
    if (!found) return path;
  }
  return built.string();
}

fs::path absolute_path(const fs::path& path) {
  std::error_code ec;
  fs::path p = fs::absolute(path, ec);
  return ec ? path : p;
}

}  // namespace kovo
