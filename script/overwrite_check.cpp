#include "overwrite_check.h"

#include <filesystem>
#include <system_error>

namespace kovo {

namespace fs = std::filesystem;

SaveTarget save_target(const std::string& path) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);  // through links, to what is written
  if (status.type() == fs::file_type::not_found) return SaveTarget::New;
  if (ec || status.type() != fs::file_type::regular) return SaveTarget::Kept;
  constexpr fs::perms any_exec = fs::perms::owner_exec | fs::perms::group_exec |
                                 fs::perms::others_exec;
  return (status.permissions() & any_exec) == fs::perms::none ? SaveTarget::Replaceable
                                                              : SaveTarget::Kept;
}

std::string with_extension(std::string path, std::string_view extension) {
  const size_t slash = path.rfind('/');
  const std::string_view name =
      std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
  // No name (a folder) is left as it is.
  if (extension.empty() || name.empty() || name == "." || name == "..") return path;
  // A leading dot marks a hidden name, not an extension; a trailing one ends no extension.
  const size_t dot = name.rfind('.');
  if (dot != std::string_view::npos && dot != 0 && dot + 1 < name.size()) return path;
  if (name.back() == '.' && name.size() > 1) path.pop_back();
  return path + std::string(extension);
}

}  // namespace kovo
