#include "language_setting.h"

#include <filesystem>
#include <string_view>
#include <system_error>

#include "readable_file.h"

namespace kovo {

namespace {
bool file_exists(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::is_regular_file(p, ec);
}
}  // namespace

std::string data_file_path(const std::string& program_folder, const std::string& name) {
  namespace fs = std::filesystem;
  const std::string direct = program_folder + name;
  if (file_exists(direct)) return direct;
  const fs::path up = fs::path(program_folder + "../../Distribucion/" + name);
  if (file_exists(up)) {
    std::error_code ec;
    fs::path absolute = fs::absolute(up, ec);
    if (ec) absolute = up;
    return absolute.lexically_normal().string();
  }
  const std::string down = program_folder + "Distribucion/" + name;
  if (file_exists(down)) return down;
  return direct;
}

int read_language_setting(const std::string& program_folder, std::string* error) {
  const std::string path = data_file_path(program_folder, kSettingsFileName);
  std::string why;
  const std::string text = read_settings_text(path, &why);
  if (error) {
    std::error_code ec;
    // No settings file is the usual first start, not a fault.
    *error = std::filesystem::exists(std::filesystem::symlink_status(path, ec)) ? why : "";
  }
  const std::string_view line = std::string_view(text).substr(0, text.find('\n'));
  const size_t first = line.find_first_not_of(" \t\r");
  const size_t last = line.find_last_not_of(" \t\r");
  if (first == std::string::npos) return kLanguageEnglish;
  return line.substr(first, last - first + 1) == "1" ? kLanguageSpanish : kLanguageEnglish;
}

}  // namespace kovo
