#include "language.h"

#include <fstream>

namespace kovo {

const std::string& LanguageStrings::operator[](int entry) const {
  static const std::string empty;
  if (entry < 1 || entry > kEntries) return empty;
  return entries_[entry];
}

void LanguageStrings::set(int entry, std::string text) {
  if (entry >= 1 && entry <= kEntries) entries_[entry] = std::move(text);
}

void LanguageStrings::clear() {
  for (auto& e : entries_) e.clear();
}

bool LanguageStrings::load_file(const std::string& path) {
  clear();
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string line;
  for (int i = 1; i <= kEntries && std::getline(in, line); ++i) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    entries_[i] = line;
  }
  return true;
}

}  // namespace kovo
