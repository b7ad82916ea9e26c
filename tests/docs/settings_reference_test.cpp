// The settings reference states every key of kovo.ini with the default the reader uses:
// each key is a table row <tr id="KEY"> whose cell class="default" holds the default as
// <code>text</code>, or no <code> at all for an empty default. Its table of card types has
// a row <tr id="card-type-N"> for every card type N that a card line can name.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "card_models.h"
#include "settings.h"
#include "temp_folder.h"

namespace kovo {
namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The text of the row <tr id="`id`">, or nullopt when the page has none; `twice` tells
// whether the page has another row of that id.
std::optional<std::string> row_text(const std::string& page, const std::string& id,
                                    bool* twice = nullptr) {
  const std::string open = "<tr id=\"" + id + "\">";
  const size_t row = page.find(open);
  if (row == std::string::npos) return std::nullopt;
  if (twice) *twice = page.find(open, row + 1) != std::string::npos;
  return page.substr(row, page.find("</tr>", row) - row);
}

// The default a page states for a key, or nullopt when the page has no row for it.
std::optional<std::string> stated_default(const std::string& page, std::string_view key,
                                          std::string* problem) {
  bool twice = false;
  const std::optional<std::string> row = row_text(page, std::string(key), &twice);
  if (!row) return std::nullopt;
  if (twice) *problem = "two rows";
  const std::string& text = *row;
  if (text.find("<code>" + std::string(key) + "</code>") == std::string::npos)
    *problem = "the row does not name the key";
  const size_t cell = text.find("<td class=\"default\">");
  if (cell == std::string::npos) {
    *problem = "no default cell";
    return "";
  }
  const size_t cell_end = text.find("</td>", cell);
  const std::string value = text.substr(cell, cell_end - cell);
  const size_t code = value.find("<code>");
  if (code == std::string::npos) return "";
  const size_t code_end = value.find("</code>", code);
  return value.substr(code + 6, code_end - code - 6);
}

TEST(SettingsReference, EachPageStatesEveryKeyWithTheReadersDefault) {
  for (const char* language : {"en", "es"}) {
    const fs::path path = fs::path(KOVO_SOURCE_DIR) / "docs" / "help" / language / "settings.html";
    const std::string page = read_text(path);
    ASSERT_FALSE(page.empty()) << path;
    for (const SettingKey& k : kSettingKeys) {
      std::string problem;
      const auto stated = stated_default(page, k.name, &problem);
      if (!stated) {
        ADD_FAILURE() << path << " has no row for " << k.name;
        continue;
      }
      EXPECT_EQ(problem, "") << path << ": " << k.name;
      EXPECT_EQ(*stated, k.default_text) << path << " states another default for " << k.name;
    }
    // A row for a key the reader does not know is a page out of date.
    const std::regex row_id(R"re(<tr id="([A-Z0-9_]+)">)re");
    for (auto it = std::sregex_iterator(page.begin(), page.end(), row_id);
         it != std::sregex_iterator(); ++it)
      EXPECT_NE(FindSettingKey((*it)[1].str()), nullptr) << path << " names " << (*it)[1];
  }
}

// Every type the card layer names has a row with its names; so has the type of the analog
// inputs' lines. A card key's row states the type its lines give, and that type's row names
// the key; the panel cards' row names GANTRY.
TEST(SettingsReference, EachPageListsTheCardTypesAsTheProgramKnowsThem) {
  struct Language {
    const char* folder;
    const char* type_word;
  };
  for (const Language language : {Language{"en", "type "}, Language{"es", "tipo "}}) {
    const fs::path path =
        fs::path(KOVO_SOURCE_DIR) / "docs" / "help" / language.folder / "settings.html";
    const std::string page = read_text(path);
    ASSERT_FALSE(page.empty()) << path;
    std::set<int32_t> known{kTypeAnalogic};
    for (int32_t type = 0; type < kModelNameCount; ++type) {
      const std::string usb(model_name_usb(type)), can(model_name_can(type));
      if (usb.empty() && can.empty()) continue;
      known.insert(type);
      const auto row = row_text(page, "card-type-" + std::to_string(type));
      if (!row) {
        ADD_FAILURE() << path << " has no row for card type " << type;
        continue;
      }
      EXPECT_NE(row->find("<td>" + std::to_string(type) + "</td>"), std::string::npos)
          << path << ": card type " << type;
      for (const std::string& name : {usb, can})
        EXPECT_NE(row->find(name), std::string::npos) << path << ": card type " << type
                                                      << " without its name " << name;
      if (controller_kind(type) == ControllerKind::panel) {
        EXPECT_NE(row->find("<code>GANTRY</code>"), std::string::npos)
            << path << ": card type " << type;
      }
    }
    const std::regex type_row(R"re(<tr id="card-type-([0-9]+)">)re");
    for (auto it = std::sregex_iterator(page.begin(), page.end(), type_row);
         it != std::sregex_iterator(); ++it)
      EXPECT_TRUE(known.contains(std::stoi((*it)[1].str())))
          << path << " names card type " << (*it)[1] << ", which the program does not know";
    for (const SettingKey& k : kSettingKeys) {
      if (k.value != SettingValue::SingleCard) continue;
      const std::string type = std::to_string(k.card_type);
      const auto key_row = row_text(page, std::string(k.name));
      const auto type_row_text = row_text(page, "card-type-" + type);
      ASSERT_TRUE(key_row && type_row_text) << path << ": " << k.name;
      EXPECT_NE(key_row->find("(" + std::string(language.type_word) + type), std::string::npos)
          << path << ": the row of " << k.name << " does not state its type " << type;
      EXPECT_NE(type_row_text->find("<code>" + std::string(k.name) + "</code>"),
                std::string::npos)
          << path << ": the row of card type " << type << " does not name " << k.name;
    }
  }
}

// The kovo.ini warnings that the README and each settings page quote are lines the reader
// logs: each quote, its placeholders ("…", "<why>", "KEY=value") standing for any text,
// is a whole line logged for one of these files.
TEST(SettingsReference, QuotedWarningsAreLinesTheReaderLogs) {
  struct File {
    const char* what;
    void (*make)(const test::TempFolder& dir);
  };
  static const File kFiles[] = {
      {"missing", [](const test::TempFolder&) {}},
      {"a link to nothing",
       [](const test::TempFolder& d) { fs::create_symlink(d.file("nowhere/kovo.ini"), d.file("kovo.ini")); }},
      {"a folder", [](const test::TempFolder& d) { fs::create_directory(d.file("kovo.ini")); }},
      {"CONFIG_FILE alone", [](const test::TempFolder& d) { d.write("kovo.ini", "CONFIG_FILE=a.vxs\r\n"); }},
      {"a port given twice",
       [](const test::TempFolder& d) { d.write("kovo.ini", "KOVP_PORT=9100\r\nKOVP_PORT=abc\r\n"); }},
      {"a value that is no number",
       [](const test::TempFolder& d) { d.write("kovo.ini", "TOGGLE_DELAY=abc\r\n"); }},
  };
  std::vector<std::string> logged;
  for (const File& f : kFiles) {
    test::TempFolder dir;
    f.make(dir);
    SettingsReader reader([&logged](const std::string& line) { logged.push_back(line); });
    reader.load(dir.file("kovo.ini"), dir.path().string() + "/");
  }

  // A quote as a pattern: blanks and line ends as one blank, placeholders as any text.
  const auto pattern = [](std::string quote) {
    quote = std::regex_replace(quote, std::regex(R"(\s+)"), " ");
    quote = std::regex_replace(quote, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
    return std::regex(std::regex_replace(quote, std::regex("…|<[a-z]+>|KEY=value|CLAVE=valor"), ".*"));
  };
  struct Source {
    fs::path path;
    std::regex quote;
  };
  const fs::path root(KOVO_SOURCE_DIR);
  const Source sources[] = {
      {root / "README.md", std::regex("`(kovo\\.ini WARNING:[^`]*)`")},
      {root / "docs/help/en/settings.html", std::regex("<code>(kovo\\.ini WARNING:[^<]*)</code>")},
      {root / "docs/help/es/settings.html", std::regex("<code>(kovo\\.ini WARNING:[^<]*)</code>")},
  };
  for (const Source& source : sources) {
    const std::string text = read_text(source.path);
    ASSERT_FALSE(text.empty()) << source.path;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), source.quote);
         it != std::sregex_iterator(); ++it) {
      std::string quote = std::regex_replace((*it)[1].str(), std::regex("&lt;"), "<");
      quote = std::regex_replace(quote, std::regex("&gt;"), ">");
      const std::regex line = pattern(quote);
      EXPECT_TRUE(std::any_of(logged.begin(), logged.end(),
                              [&](const std::string& l) { return std::regex_match(l, line); }))
          << source.path << " quotes a warning the reader does not log: " << quote;
    }
  }
}

}  // namespace
}  // namespace kovo
