#pragma once
// Catching the real compiler while it writes: a source large enough that its output
// takes a while, and the temporary files that the output's writer keeps beside it.
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

namespace kovo::test {

// A source of `variables` variables with a hundred lines each.
inline void WriteLargeSource(const std::string& path, int variables) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (int v = 1; v <= variables; ++v) {
    out << "Var " << v << ", Value 1\n{\n";
    for (int k = 0; k < 100; ++k) out << "  V" << v << " = V" << v << " + " << k << "\n";
    out << "}\n";
  }
}

// The names of the temporary files of the output named `output_name` in `folder`.
inline std::vector<std::string> OutputTemporaries(const std::filesystem::path& folder,
                                                  const std::string& output_name) {
  std::vector<std::string> found;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec))
    if (e.path().filename().string().rfind(output_name + ".tmp-", 0) == 0)
      found.push_back(e.path().filename().string());
  return found;
}

}  // namespace kovo::test
