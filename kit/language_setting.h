#pragma once
// The configurator's language setting and where its data files are found: every program
// that speaks the configurator's language (or opens its help in it) reads them.
#include <string>

namespace kovo {

// Language numbers of the settings file's first line.
constexpr int kLanguageSpanish = 1;
constexpr int kLanguageEnglish = 2;

constexpr const char* kSettingsFileName = "Config_kovo.ini";

// Where a data file is read from: the program folder when the file is there, else the
// shipping folder "Distribucion" two levels up or one level down, else the program
// folder again. `program_folder` ends with a separator.
std::string data_file_path(const std::string& program_folder, const std::string& name);

// 1 (Spanish) when the settings file's first line, trimmed of blanks, is "1"; else 2.
// A settings file that is there but cannot be read (a named pipe, a device, one too
// large) counts as none; `error`, when given, then says why, naming the path.
int read_language_setting(const std::string& program_folder, std::string* error = nullptr);

}  // namespace kovo
