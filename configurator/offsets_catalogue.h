#pragma once
// The flight-simulator offsets catalogue (Config_kovo_eng.cat, Config_kovo_spa.cat): up
// to ten pages of offsets with their explanations, read from rows of bar-ended fields.
#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace kovo {

struct CatalogueEntry {
  std::string direccion;    // the offset text, cut to 15 characters
  std::string explicacion;  // the explanation
  std::array<std::string, 8> datos;  // further fields; the first is the length
  std::string sort_key;     // the full offset text the page is sorted by
};

struct CataloguePage {
  std::string nombre;  // the tab's caption
  std::vector<CatalogueEntry> entries;  // sorted by offset text, ignoring case
};

class OffsetsCatalogue {
 public:
  static constexpr int kPages = 10;
  static constexpr size_t kOffsetMax = 15;

  // Reads a catalogue text (LF or CR LF). Replaces whatever was loaded.
  void parse(std::string_view text);
  // Reads a catalogue file; false (and an empty catalogue) when it cannot be read, or is
  // not a regular file of at most 4 MB.
  bool load_file(const std::string& path);
  void clear();

  // Pages 1..page_count() are shown as tabs.
  int page_count() const { return highest_; }
  const CataloguePage& page(int p) const { return pages_.at(size_t(p - 1)); }

 private:
  std::array<CataloguePage, kPages> pages_{};
  int highest_ = 0;
};

// What the variable editor takes from a chosen row: the offset without a leading "#",
// the explanation cut to a description, and the length.
struct OffsetChoice {
  std::string offset;
  std::string description;
  std::string length;
};
OffsetChoice offset_choice(const CatalogueEntry& entry);

}  // namespace kovo
