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

}  // namespace kovo
