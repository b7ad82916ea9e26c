#pragma once
// A temporary folder per test, removed at the end, with helpers to write files in it.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "file_bytes.h"

namespace kovo::test {

class TempFolder {
 public:
  // A fresh folder of its own under the system's temporary folder (tests run at once).
  TempFolder() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "kovo-test-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string file(std::string_view name) const { return (path_ / name).string(); }
  // Writes bytes exactly as given, making sub-folders of `name` as needed; returns the path.
  std::string write(std::string_view name, std::string_view bytes) const {
    const auto p = path_ / name;
    write_bytes(p, bytes);
    return p.string();
  }
  std::string write(std::string_view name, const std::vector<uint8_t>& bytes) const {
    const auto p = path_ / name;
    write_bytes(p, bytes);
    return p.string();
  }

 private:
  std::filesystem::path path_;
};

}  // namespace kovo::test
