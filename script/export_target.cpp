#include "export_target.h"

#include <filesystem>
#include <system_error>

#include "language.h"
#include "user_dialogs.h"

namespace kovo {

std::optional<std::string> choose_export_file(UserDialogs& dialogs, const LanguageStrings& lang,
                                              std::string_view preset) {
  std::optional<std::string> path = dialogs.save_file_name(".txt", preset);
  if (!path || path->empty()) return std::nullopt;
  std::error_code ec;
  if (std::filesystem::exists(*path, ec)) {
    // Without an answer the old file stays.
    if (dialogs.message_box(lang[53], lang[55], BoxIcon::Question, BoxButtons::YesNo,
                            BoxAnswer::No) != BoxAnswer::Yes)
      return std::nullopt;
  }
  return path;
}

void report_write_error(UserDialogs& dialogs, const LanguageStrings& lang, const std::string& path,
                        const std::string& why) {
  dialogs.message_box(lang[53], path + "\r\n" + why, BoxIcon::Error, BoxButtons::Ok, BoxAnswer::Ok);
}

}  // namespace kovo
