// The settings reference states every key of kovo.ini with the default the reader uses:
// each key is a table row <tr id="KEY"> whose cell class="default" holds the default as
// <code>text</code>, or no <code> at all for an empty default.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "settings.h"

namespace kovo {
namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The default a page states for a key, or nullopt when the page has no row for it.
std::optional<std::string> stated_default(const std::string& page, std::string_view key,
                                          std::string* problem) {
  const std::string open = "<tr id=\"" + std::string(key) + "\">";
  const size_t row = page.find(open);
  if (row == std::string::npos) return std::nullopt;
  if (page.find(open, row + 1) != std::string::npos) *problem = "two rows";
  const size_t end = page.find("</tr>", row);
  const std::string text = page.substr(row, end - row);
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

}  // namespace
}  // namespace kovo
