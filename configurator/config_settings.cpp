#include "config_settings.h"

#include "language.h"
#include "replace_file.h"
#include "text_lines.h"
#include "win1252.h"

namespace kovo {

ConfigSettings::ConfigSettings(std::string program_folder)
    : program_folder_(std::move(program_folder)), lengua_(kLanguageEnglish) {}

void ConfigSettings::read_settings_file() {
  batch_list_.clear();
  ansi_ = false;
  lengua_ = read_language_setting(program_folder_);
  // A named pipe, a device or a huge file in its place reads as no file: nothing waits.
  std::string why;
  const std::string text =
      read_settings_text(data_file_path(program_folder_, kSettingsFileName), &why);
  bool first = true;
  for (std::string_view line : SplitLines(text)) {
    if (!IsValidUtf8(line)) ansi_ = true;
    if (first) {
      first = false;
      continue;
    }
    batch_list_.emplace_back(line);
  }
}

std::vector<std::string> ConfigSettings::shown_batch_list() const {
  std::vector<std::string> shown;
  shown.reserve(batch_list_.size());
  for (const std::string& l : batch_list_) shown.push_back(IsValidUtf8(l) ? l : AnsiToUtf8(l));
  return shown;
}

std::optional<std::string> ConfigSettings::take_shown_batch_list(
    const std::vector<std::string>& shown) {
  const std::vector<std::string> before = shown_batch_list();
  std::vector<std::string> lines(shown.size());
  std::vector<bool> kept(shown.size(), false), used(before.size(), false);
  // A line that stays where it was keeps its bytes first; then a line moved elsewhere
  // takes the bytes of the first unused line that reads the same.
  for (size_t i = 0; i < shown.size() && i < before.size(); ++i)
    if (shown[i] == before[i]) {
      lines[i] = batch_list_[i];
      kept[i] = used[i] = true;
    }
  for (size_t i = 0; i < shown.size(); ++i) {
    if (kept[i]) continue;
    size_t j = 0;
    while (j < before.size() && (used[j] || before[j] != shown[i])) ++j;
    if (j < before.size()) {
      lines[i] = batch_list_[j];
      used[j] = true;
    } else if (ansi_) {
      lines[i] = Utf8ToAnsi(shown[i]);
      if (AnsiToUtf8(lines[i]) != shown[i])
        return "The line \"" + shown[i] +
               "\" holds a character that the file's encoding (Windows-1252) cannot hold";
    } else {
      lines[i] = shown[i];
    }
  }
  batch_list_ = std::move(lines);
  return std::nullopt;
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
