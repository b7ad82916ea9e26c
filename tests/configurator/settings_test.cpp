// Config_kovo.ini: which language its first line picks, the batch list kept byte for
// byte, where it is read from and where it is written.
#include <gtest/gtest.h>

#include <filesystem>

#include "config_settings.h"
#include "named_pipe.h"
#include "offsets_catalogue.h"
#include "replace_file.h"
#include "language.h"
#include "recording_dialogs.h"
#include "session.h"
#include "temp_folder.h"

namespace kovo::test {
namespace {

struct FirstLineCase {
  const char* file;
  int lengua;
};

class FirstLine : public ::testing::TestWithParam<FirstLineCase> {};

TEST_P(FirstLine, PicksTheLanguage) {
  TempFolder folder;
  folder.write("Config_kovo.ini", std::string(GetParam().file));
  ConfigSettings settings(folder.path().string() + "/");
  settings.read_settings_file();
  EXPECT_EQ(settings.lengua(), GetParam().lengua);
}

INSTANTIATE_TEST_SUITE_P(Settings, FirstLine,
                         ::testing::Values(FirstLineCase{"1\r\n", kLanguageSpanish},
                                           FirstLineCase{" 1 \r\nx\r\n", kLanguageSpanish},
                                           FirstLineCase{"01\r\n", kLanguageEnglish},
                                           FirstLineCase{"2\r\n", kLanguageEnglish},
                                           FirstLineCase{"", kLanguageEnglish}));

TEST(Settings, MissingFileGivesEnglishAndNoBatchList) {
  TempFolder folder;
  ConfigSettings settings(folder.path().string() + "/");
  settings.read_settings_file();
  EXPECT_EQ(settings.lengua(), kLanguageEnglish);
  EXPECT_TRUE(settings.batch_list().empty());
}

TEST(Settings, WhatNeverEndsOrIsTooLargeReadsAsNoFileAtOnce) {
  // Read by config_kovo at start: a reader that waited on the pipe would hold the test
  // until its time limit, one that read /dev/zero would grow without end.
  TempFolder folder;
  const NamedPipe pipe(folder.file("pipe"), std::chrono::seconds(600));
  std::filesystem::create_symlink("/dev/zero", folder.file("zero"));
  folder.write("huge", "1\r\n/scripts/a.txt\r\n");
  std::filesystem::resize_file(folder.file("huge"), kMaxSettingsBytes + 1);
  for (const char* target : {"pipe", "zero", "huge"}) {
    TempFolder program;
    std::filesystem::create_symlink(folder.file(target), program.file("Config_kovo.ini"));
    ConfigSettings settings(program.path().string() + "/");
    settings.read_settings_file();
    EXPECT_EQ(settings.lengua(), kLanguageEnglish) << target;
    EXPECT_TRUE(settings.batch_list().empty()) << target;

    // The offsets catalogue is read the same way.
    OffsetsCatalogue catalogue;
    EXPECT_FALSE(catalogue.load_file(folder.file(target))) << target;
    EXPECT_EQ(catalogue.page_count(), 0) << target;
  }
}

TEST(Settings, LanguageChoiceRewritesTheFileWithTheBatchListAsItWas) {
  TempFolder folder;
  // Paths are the file system's bytes (here Latin-1 and UTF-8 side by side); blank
  // lines stay.
  const std::string lines = "/scripts/caf\xe9.txt\r\n\r\n/scripts/\xc3\xb1u.txt\r\n";
  folder.write("Config_kovo.ini", "2\r\n" + lines);
  ConfigSettings settings(folder.path().string() + "/");
  settings.read_settings_file();
  ASSERT_EQ(settings.batch_list().size(), 3u);
  ASSERT_TRUE(settings.save_language_choice("1").ok);
  EXPECT_EQ(settings.lengua(), kLanguageSpanish);
  EXPECT_EQ(read_bytes(folder.file("Config_kovo.ini")), "1\r\n" + lines);
  ASSERT_TRUE(settings.save_batch_list().ok);
  EXPECT_EQ(read_bytes(folder.file("Config_kovo.ini")), "1\r\n" + lines);
}

TEST(Settings, ReadFromTheShippingFolderWrittenInTheProgramFolder) {
  TempFolder folder;
  folder.write("Distribucion/Config_kovo.ini", std::string("1\nsrc.txt\n"));
  ConfigSettings settings(folder.path().string() + "/");
  settings.read_settings_file();
  EXPECT_EQ(settings.lengua(), kLanguageSpanish);
  ASSERT_TRUE(settings.save_language_choice("2").ok);
  EXPECT_EQ(read_bytes(folder.file("Config_kovo.ini")), "2\r\nsrc.txt\r\n");
  EXPECT_EQ(read_bytes(folder.file("Distribucion/Config_kovo.ini")), "1\nsrc.txt\n");
  settings.read_settings_file();
  EXPECT_EQ(settings.lengua(), kLanguageEnglish);
}

TEST(Settings, AFailedWriteKeepsTheLanguageInUse) {
  TempFolder folder;
  RecordingDialogs<> dialogs;
  ConfigSession session(folder.path().string() + "/missing/", dialogs);
  session.start({});
  dialogs.boxes.clear();
  EXPECT_FALSE(session.switch_language(kLanguageSpanish));
  EXPECT_EQ(session.lengua(), kLanguageEnglish);
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0].icon, BoxIcon::Error);
  EXPECT_NE(dialogs.boxes[0].text.find("Config_kovo.ini"), std::string::npos);
}

}  // namespace
}  // namespace kovo::test
