#pragma once
// The real kovo_compiler in a program folder of a test's own.
#include <filesystem>
#include <string>
#include <system_error>

#include "temp_folder.h"

namespace kovo::test {

// `dir`/bin/kovo_compiler, the compiler as built: a hard link, as the compiler finds its
// folder (and the settings beside it) through its own path. Nothing else is put there.
inline std::string own_compiler(const TempFolder& dir) {
  namespace fs = std::filesystem;
  const std::string built = std::string(KOVO_BIN_DIR) + "/kovo_compiler";
  fs::create_directories(dir.file("bin"));
  const std::string exe = dir.file("bin/kovo_compiler");
  std::error_code ec;
  fs::create_hard_link(built, exe, ec);
  if (ec) fs::copy_file(built, exe);
  return exe;
}

}  // namespace kovo::test
