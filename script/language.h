#pragma once
// The configurator's 200 numbered texts: entry i is line i of a language file.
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
  // Reads lines 1..200 of a language file (LF or CR LF). False when it cannot be opened.
  bool load_file(const std::string& path);

 private:
  std::array<std::string, kEntries + 1> entries_{};
};

}  // namespace kovo
