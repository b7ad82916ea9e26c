#include "config_settings.h"

#include <fstream>

#include "language.h"

namespace kovo {

ConfigSettings::ConfigSettings(std::string program_folder)
    : program_folder_(std::move(program_folder)), lengua_(kLanguageEnglish) {}

void ConfigSettings::read_settings_file() {
  batch_list_.clear();
  lengua_ = read_language_setting(program_folder_);
  std::ifstream in(data_file_path(program_folder_, kSettingsFileName), std::ios::binary);
  if (!in) return;
  std::string line;
  bool first = true;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (first) {
      first = false;
      continue;
    }
    batch_list_.push_back(line);
  }
}

std::string ConfigSettings::file_text(const std::string& first_line,
                                      const std::vector<std::string>& lines) {
  std::string text = first_line + "\r\n";
  for (const std::string& l : lines) text += l + "\r\n";
  return text;
}

std::string ConfigSettings::path() const { return program_folder_ + kSettingsFileName; }

FileOutcome ConfigSettings::save_language_choice(const std::string& choice) {
  const FileOutcome out = replace_file(path(), file_text(choice, batch_list_));
  if (out.ok) lengua_ = choice == "1" ? kLanguageSpanish : kLanguageEnglish;
  return out;
}

FileOutcome ConfigSettings::save_batch_list() const {
  return replace_file(path(), file_text(lengua_ == kLanguageSpanish ? "1" : "2", batch_list_));
}

}  // namespace kovo
