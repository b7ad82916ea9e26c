#include "language.h"

#include "english_language.h"
#include "readable_file.h"
#include "text_lines.h"

namespace kovo {

const std::string& LanguageStrings::operator[](int entry) const {
  static const std::string empty;
  if (entry < 1 || entry > kEntries) return empty;
  return entries_[static_cast<size_t>(entry)];
}

void LanguageStrings::set(int entry, std::string text) {
  if (entry >= 1 && entry <= kEntries) entries_[static_cast<size_t>(entry)] = std::move(text);
}

void LanguageStrings::clear() {
  for (auto& e : entries_) e.clear();
}

bool LanguageStrings::load_file(const std::string& path, std::string* error) {
  clear();
  std::string why;
  const std::string text = read_settings_text(path, &why);
  if (error) *error = why;
  if (!why.empty()) return false;
  size_t i = 1;
  for (std::string_view line : SplitLines(text)) {
    if (i > kEntries) break;
    entries_[i++] = std::string(line);
  }
  return true;
}

void LanguageStrings::fill_missing_from_english() {
  size_t i = 1;
  for (std::string_view line : SplitLines(kBuiltinEnglishLanguageFile)) {
    if (i > kEntries) break;
    if (entries_[i].empty()) entries_[i] = std::string(line);
    ++i;
  }
}

namespace {
const LanguageStrings& builtin_english() {
  static const LanguageStrings english = [] {
    LanguageStrings l;
    l.fill_missing_from_english();
    return l;
  }();
  return english;
}
}  // namespace

std::string entry_text(const LanguageStrings* lang, int entry,
                       std::initializer_list<std::string_view> args) {
  const std::string& own = lang ? (*lang)[entry] : builtin_english()[entry];
  const std::string_view text = own.empty() ? builtin_english()[entry] : std::string_view(own);
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Only the text of the entry is read for marks: an argument is copied as it is.
    if (text[i] == '%' && i + 1 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9') {
      const size_t n = size_t(text[i + 1] - '1');
      if (n < args.size()) {
        out += args.begin()[n];
        ++i;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

LanguageFiles select_language_files(int lengua) {
  if (lengua == kLanguageSpanish) return {"Config_kovo_spa.lng", "Config_kovo_spa.cat"};
  return {"Config_kovo_eng.lng", "Config_kovo_eng.cat"};
}

}  // namespace kovo
