#pragma once
// The configurator's 200 numbered texts: entry i is line i of a language file; plus the
// rules that find its data files and pick the language.
#include <array>
#include <string>

namespace kovo {

class LanguageStrings {
 public:
  static constexpr int kEntries = 200;

  // Entry 1..200; an empty text outside that range or when not loaded.
  const std::string& operator[](int entry) const;
  void set(int entry, std::string text);
  void clear();
  // Reads lines 1..200 of a language file (LF or CR LF); later lines are ignored.
  // False when it cannot be opened (or is not a regular file of at most 4 MB), with
  // every entry left empty and `error`, when given, saying why and naming the path.
  bool load_file(const std::string& path, std::string* error = nullptr);
  // Every empty entry takes the shipped English text: without its language file, or
  // with a short one, a program still says what it means.
  void fill_missing_from_english();

 private:
  std::array<std::string, kEntries + 1> entries_{};
};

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

struct LanguageFiles {
  std::string language;   // Config_kovo_spa.lng or Config_kovo_eng.lng
  std::string catalogue;  // Config_kovo_spa.cat or Config_kovo_eng.cat
};
LanguageFiles select_language_files(int lengua);

}  // namespace kovo
