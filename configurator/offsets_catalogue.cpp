#include "offsets_catalogue.h"

#include <algorithm>

#include "lexer.h"
#include "records.h"
#include "replace_file.h"

namespace kovo {
namespace {

// 0..10 when the text is such a number (blanks around it allowed), else -1.
int small_number(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  if (s.empty() || s.size() > 2) return -1;
  int n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n <= 10 ? n : -1;
}

}  // namespace

void OffsetsCatalogue::clear() {
  pages_ = {};
  highest_ = 0;
}

void OffsetsCatalogue::parse(std::string_view text) {
  clear();
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string line = upper_ascii(text.substr(start, end - start));
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == ';') continue;
    // Every field ends with "|"; what follows the last bar is not a field.
    std::vector<std::string> fields;
    size_t from = 0;
    for (size_t bar; (bar = line.find('|', from)) != std::string::npos; from = bar + 1)
      fields.push_back(line.substr(from, bar - from));
    if (fields.empty()) continue;
    int page = small_number(fields[0]);
    if (page < 0) page = 0;
    highest_ = std::max(highest_, page);
    if (page == 0) {
      if (fields.size() < 2) continue;
      int tab = small_number(fields[1]);
      if (tab < 1) tab = 10;
      pages_[size_t(tab - 1)].nombre = fields.size() > 2 ? fields[2] : std::string();
      continue;
    }
    CatalogueEntry e;
    if (fields.size() > 1) {
      e.sort_key = fields[1];
      e.direccion = fields[1].substr(0, kOffsetMax);
    }
    if (fields.size() > 2) e.explicacion = fields[2];
    for (size_t i = 3; i < fields.size() && i < 11; ++i) e.datos[i - 3] = fields[i];
    pages_[size_t(page - 1)].entries.push_back(std::move(e));
  }
  for (auto& p : pages_)
    std::stable_sort(p.entries.begin(), p.entries.end(),
                     [](const CatalogueEntry& a, const CatalogueEntry& b) {
                       return upper_ascii(a.sort_key) < upper_ascii(b.sort_key);
                     });
}

bool OffsetsCatalogue::load_file(const std::string& path) {
  std::string why;
  const std::string text = read_settings_text(path, &why);
  if (!why.empty()) {
    clear();
    return false;
  }
  parse(text);
  return true;
}

OffsetChoice offset_choice(const CatalogueEntry& entry) {
  OffsetChoice c;
  c.offset = entry.direccion;
  if (!c.offset.empty() && c.offset[0] == '#') c.offset.erase(0, 1);
  c.description = fit_field(entry.explicacion, kDescMax);
  c.length = entry.datos[0];
  return c;
}

}  // namespace kovo
