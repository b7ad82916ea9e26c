#include "language.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "file_bytes.h"
#include "named_pipe.h"
#include "replace_file.h"
#include "temp_folder.h"

namespace kovo {
namespace {

namespace fs = std::filesystem;

using test::read_bytes;
using test::write_bytes;

// A test in a temporary folder; folder() names it, or a folder in it, with the trailing
// slash that program folders are given.
class TempFolder : public ::testing::Test {
 protected:
  std::string folder(const fs::path& sub = {}) const {
    return ((sub.empty() ? root_ : root_ / sub).string()) + "/";
  }
  const test::TempFolder temp_;
  const fs::path& root_ = temp_.path();
};

// The shipped tables, as the build copies them into the program folder.
TEST(ShippedLanguageFiles, HoldTwoHundredCrLfEntriesInEightBitText) {
  for (const char* name : {"Config_kovo_eng.lng", "Config_kovo_spa.lng"}) {
    SCOPED_TRACE(name);
    const fs::path path = fs::path(KOVO_BIN_DIR) / name;
    const std::string bytes = read_bytes(path);
    ASSERT_FALSE(bytes.empty());
    size_t lines = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
      if (bytes[i] == '\n') {
        ++lines;
        ASSERT_GT(i, 0u);
        EXPECT_EQ(bytes[i - 1], '\r') << "line " << lines;
      } else if (bytes[i] == '\r') {
        EXPECT_TRUE(i + 1 < bytes.size() && bytes[i + 1] == '\n');
      }
    }
    EXPECT_EQ(lines, 200u);
    EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");

    LanguageStrings strings;
    ASSERT_TRUE(strings.load_file(path.string()));
    EXPECT_EQ(strings[53], "Config_KOVO");  // caption of every box
    // Every message the compiler, the file readers and the import show has a text.
    for (int e : {52, 54, 55, 56, 57, 70, 71, 113, 114, 116, 117}) EXPECT_FALSE(strings[e].empty()) << e;
    for (int e = 73; e <= 104; ++e) EXPECT_FALSE(strings[e].empty()) << e;
    // Captions whose first character is dropped by the compile button and the Files window.
    EXPECT_EQ(strings[105][0], '&');
    EXPECT_EQ(strings[106][0], '&');
  }
  // Spanish accents are single Windows-1252 bytes, never UTF-8 sequences.
  LanguageStrings spa;
  ASSERT_TRUE(spa.load_file((fs::path(KOVO_BIN_DIR) / "Config_kovo_spa.lng").string()));
  EXPECT_EQ(spa[18], "Espa\xF1ol");
  EXPECT_EQ(spa[21], "Par\xE1metros");
}

TEST_F(TempFolder, LoadingKeepsTwoHundredEntriesAndEmptiesTheRest) {
  struct Case {
    const char* what;
    int lines;
    const char* eol;
  } cases[] = {{"250 lines", 250, "\r\n"}, {"10 lines", 10, "\r\n"}, {"LF ends", 200, "\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text;
    for (int i = 1; i <= c.lines; ++i) text += " text " + std::to_string(i) + c.eol;
    write_bytes(root_ / "t.lng", text);
    LanguageStrings s;
    s.set(150, "stale");
    ASSERT_TRUE(s.load_file((root_ / "t.lng").string()));
    EXPECT_EQ(s[1], " text 1");  // blanks kept
    const int last = c.lines < 200 ? c.lines : 200;
    EXPECT_EQ(s[last], " text " + std::to_string(last));
    if (last < 200) {
      EXPECT_EQ(s[last + 1], "");
    }
    EXPECT_EQ(s[150], c.lines >= 150 ? " text 150" : "");
    EXPECT_EQ(s[0], "");
    EXPECT_EQ(s[201], "");
  }
}

TEST_F(TempFolder, MissingFileLeavesEveryEntryEmpty) {
  LanguageStrings s;
  s.set(53, "old");
  EXPECT_FALSE(s.load_file((root_ / "none.lng").string()));
  for (int e = 1; e <= LanguageStrings::kEntries; ++e) ASSERT_EQ(s[e], "") << e;
}

TEST_F(TempFolder, WhatNeverEndsOrIsTooLargeIsRefusedAtOnceNamingThePath) {
  // A reader that waited on the pipe would hold the test until its time limit.
  const test::NamedPipe pipe((root_ / "pipe").string(), std::chrono::seconds(600));
  fs::create_symlink("/dev/zero", root_ / "zero");
  write_bytes(root_ / "huge", "1\r\n");
  fs::resize_file(root_ / "huge", kMaxSettingsBytes + 1);
  const struct {
    const char* name;
    std::string why;
  } cases[] = {
      {"pipe", "a named pipe, not a regular file"},
      {"zero", "a character device, not a regular file"},
      {"huge", "larger than 4 MB, too large for a settings file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = (root_ / c.name).string();
    const std::string expected = "Cannot read " + path + ": " + c.why;
    LanguageStrings s;
    s.set(53, "old");
    std::string why;
    EXPECT_FALSE(s.load_file(path, &why));
    EXPECT_EQ(why, expected);
    EXPECT_EQ(s[53], "");

    // The same as the settings file that picks the language: English, and why.
    const fs::path program = root_ / (std::string(c.name) + "-bin");
    fs::create_directories(program);
    fs::create_symlink(path, program / kSettingsFileName);
    why.clear();
    EXPECT_EQ(read_language_setting(folder(program.filename())), kLanguageEnglish);
    EXPECT_EQ(read_language_setting(folder(program.filename()), &why), kLanguageEnglish);
    EXPECT_EQ(why, "Cannot read " + (program / kSettingsFileName).string() + ": " + c.why);
  }
  // No settings file is no fault.
  std::string why = "stale";
  EXPECT_EQ(read_language_setting(folder(), &why), kLanguageEnglish);
  EXPECT_EQ(why, "");
}

TEST_F(TempFolder, MissingEntriesTakeTheShippedEnglishTexts) {
  LanguageStrings shipped;
  ASSERT_TRUE(shipped.load_file((fs::path(KOVO_BIN_DIR) / "Config_kovo_eng.lng").string()));
  // Nothing loaded: every entry is the shipped English one.
  LanguageStrings none;
  none.fill_missing_from_english();
  for (int e = 1; e <= LanguageStrings::kEntries; ++e) ASSERT_EQ(none[e], shipped[e]) << e;
  // A short file keeps what it has and is English past its end.
  write_bytes(root_ / "short.lng", "&Archivo\r\n\r\n&Ver\r\n");
  LanguageStrings s;
  ASSERT_TRUE(s.load_file((root_ / "short.lng").string()));
  s.fill_missing_from_english();
  EXPECT_EQ(s[1], "&Archivo");
  EXPECT_EQ(s[2], shipped[2]);  // an empty line is a missing text
  EXPECT_EQ(s[3], "&Ver");
  EXPECT_EQ(s[84], "A number is required");
}

TEST(EntryText, TakesTheTablesLineElseTheShippedEnglishOneAndFillsItsMarks) {
  LanguageStrings spanish;
  spanish.set(entry::kFromSourceLine, "De %1, línea %2");
  const LanguageStrings empty;
  struct Case {
    const LanguageStrings* lang;
    int entry;
    std::initializer_list<std::string_view> args;
    std::string text;
  };
  const Case cases[] = {
      {&spanish, entry::kFromSourceLine, {"a.txt", "7"}, "De a.txt, línea 7"},
      // An entry the file lacks, and no table at all: the shipped English line.
      {&empty, entry::kFromSourceLine, {"a.txt", "7"}, "From a.txt, line 7"},
      {nullptr, entry::kFromSourceLine, {"a.txt", "7"}, "From a.txt, line 7"},
      {&spanish, entry::kDumpMoreDropped, {"3"}, "(3 more)"},
      // A mark without its argument stays; an argument's own marks are not read.
      {nullptr, entry::kFromSourceLine, {"%2"}, "From %2, line %2"},
      // Past the shipped lines, or outside the table: nothing.
      {nullptr, 200, {}, ""},
      {&spanish, 0, {}, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(entry_text(c.lang, c.entry, c.args), c.text) << c.entry;
}

TEST_F(TempFolder, DataFilesAreFoundBesideTheProgramOrInTheShippingFolder) {
  const std::string program = folder("a/b/bin");
  fs::create_directories(program);
  const std::string name = "Config_kovo.ini";
  // Nowhere: the program folder.
  EXPECT_EQ(data_file_path(program, name), program + name);
  // One level down.
  write_bytes(root_ / "a/b/bin/Distribucion" / name, "1\r\n");
  EXPECT_EQ(data_file_path(program, name), program + "Distribucion/" + name);
  // Two levels up wins over one level down, made absolute.
  write_bytes(root_ / "a/Distribucion" / name, "1\r\n");
  EXPECT_EQ(data_file_path(program, name), (root_ / "a/Distribucion" / name).string());
  // Beside the program wins over both.
  write_bytes(root_ / "a/b/bin" / name, "2\r\n");
  EXPECT_EQ(data_file_path(program, name), program + name);
}

TEST_F(TempFolder, LanguageSettingReadsTheFirstLine) {
  struct Case {
    const char* content;
    int language;
  } cases[] = {{"  1  \r\nC:/a.txt\r\n", kLanguageSpanish},
               {"1", kLanguageSpanish},
               {"01\r\n", kLanguageEnglish},
               {"2\r\n", kLanguageEnglish},
               {"\r\n1\r\n", kLanguageEnglish},
               {"", kLanguageEnglish}};
  for (const auto& c : cases) {
    write_bytes(root_ / kSettingsFileName, c.content);
    EXPECT_EQ(read_language_setting(folder()), c.language) << c.content;
  }
  fs::remove(root_ / kSettingsFileName);
  EXPECT_EQ(read_language_setting(folder()), kLanguageEnglish);

  EXPECT_EQ(select_language_files(kLanguageSpanish).language, "Config_kovo_spa.lng");
  EXPECT_EQ(select_language_files(kLanguageSpanish).catalogue, "Config_kovo_spa.cat");
  EXPECT_EQ(select_language_files(kLanguageEnglish).language, "Config_kovo_eng.lng");
  EXPECT_EQ(select_language_files(kLanguageEnglish).catalogue, "Config_kovo_eng.cat");
}

}  // namespace
}  // namespace kovo
