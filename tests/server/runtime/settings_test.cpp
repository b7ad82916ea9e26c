// kovo.ini as the runtime reads it: values, defaults, warnings, card, sound and key
// lines, and the script path rule.
#include "settings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include <unistd.h>

#include "named_pipe.h"
#include "replace_file.h"
#include "temp_folder.h"

namespace kovo {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

constexpr std::string_view kWarning = "kovo.ini WARNING: ";
// Lines that keep the port checks quiet, so a case sees only its own warnings.
constexpr std::string_view kQuietPorts =
    "KOVP_PORT=8092\nKOVPCLIENT0_DISABLE=YES\nKOVPCLIENT1_DISABLE=YES\nCANBUS_DISABLE=YES\n";

class SettingsFixture : public ::testing::Test {
 protected:
  SettingsReader reader{[this](const std::string& l) { log.push_back(l); }};
  test::TempFolder dir;
  std::vector<std::string> log;

  void read(std::string_view text) {
    log.clear();
    reader.load(dir.write("kovo.ini", text), dir.path().string() + "/");
  }
  std::vector<std::string> warnings() const {
    std::vector<std::string> w;
    for (const auto& l : log)
      if (l.rfind(kWarning, 0) == 0) w.push_back(l.substr(kWarning.size()));
    return w;
  }
};

TEST(ParseSettingInt, ReadsAsTheSettingsFileWritesNumbers) {
  struct Case {
    const char* text;
    std::optional<int32_t> value;
  } cases[] = {
      {"12", 12},          {"-5", -5},          {"+7", 7},
      {"$1F", 31},         {"0x1f", 31},        {"$FFFFFFFF", -1},
      {"2147483647", INT32_MAX},                {"-2147483648", INT32_MIN},
      {"2147483648", std::nullopt},             {"", std::nullopt},
      {"12A", std::nullopt},                    {"$", std::nullopt},
      {"$100000000", std::nullopt},             {"1.5", std::nullopt},
      {"99999999999999999999", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseSettingInt(c.text), c.value) << c.text;
}

TEST(DecodeKeySequence, TurnsEscapesIntoKeyCodes) {
  struct Case {
    const char* text;
    std::string bytes;
  } cases[] = {
      {"AB\\C", "AB\r"},
      {"\\1\\2\\3\\4\\5\\6", "\xFA\xFB\xFC\xFD\xFE\xFF"},
      {"\\A\\B\\D", "\x08\x09\x1B"},
      {"\\E\\P\\Q\\Z", "\x81\x8C\xF0\xF9"},
      {"\\<\\\\", "<\\"},
      {"\\!X", "X"},  // an unknown escape gives nothing
      {"/0/9/A/F/G//", "\xE0\xE9\xEA\xEF /"},
      {"/HX", "X"},
      {"A<BC\\1/0", "Abc\\1/0"},  // lower case to the end, escapes no longer read
      {"ABCDEFGHIJKLMNOPQRS", "ABCDEFGHIJKLMNO"},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeKeySequence(c.text), c.bytes) << c.text;
}

TEST_F(SettingsFixture, EachBadLineGivesItsWarningAndTheReadGoesOn) {
  struct Case {
    const char* lines;
    std::vector<std::string> expected;
  } cases[] = {
      {"FSUIPCREFRESH=abc", {"FSUIPCREFRESH=ABC is not valid, using 1000"}},
      {"VDEVICES_WAIT=0", {"VDEVICES_WAIT=0 is not valid, using 1"}},
      {"VDEVICES_PORT=70000", {"VDEVICES_PORT=70000 is not valid, using 9000"}},
      {"DIVISOR_AD=5\nDIVISOR_AD=x", {"DIVISOR_AD=X is not valid, using 5"}},
      {"KOVP_TIMEOUT=-1", {"KOVP_TIMEOUT=-1 is not valid, using 0"}},
      {"GANTRY=1,2,3",
       {"GANTRY=1,2,3 is not valid (4 numbers separated by commas expected), line ignored"}},
      {"GANTRY=128,1,1,1", {"GANTRY=128,1,1,1: IDX must be 0..127, line ignored"}},
      {"USBPUSHPAD=1,x",
       {"USBPUSHPAD=1,X is not valid (2 numbers separated by commas expected), line ignored"}},
      {"#0=X", {"#0: key number must be 1..400, line ignored"}},
      {"#401=X", {"#401: key number must be 1..400, line ignored"}},
      {"#AB=X\nUNKNOWN_KEY=1\nno equals sign", {}},
      {"SOUND_DISABLE=NO\nSOUND=A.WAV,1,x,3", {"SOUND volume=X is not valid, using -1"}},
      {"KOVP_PORT=0", {"KOVP_PORT=0 is not valid, using 8092"}},
      {"KOVPCLIENT0_DISABLE=NO\nKOVPCLIENT0_PORT=x",
       {"KOVPCLIENT0_PORT=X is not valid, using 8096"}},
  };
  for (const auto& c : cases) {
    read(std::string(kQuietPorts) + c.lines + "\n");
    EXPECT_THAT(warnings(), ElementsAreArray(c.expected)) << c.lines;
  }
}

TEST_F(SettingsFixture, MissingPortsAreWarnedAfterTheLines) {
  read("FSUIPCREFRESH=x\n");
  EXPECT_THAT(warnings(), ElementsAre("FSUIPCREFRESH=X is not valid, using 1000",
                                      "KOVP_PORT missing, using 8092",
                                      "KOVPCLIENT0_PORT missing, using 8096",
                                      "KOVPCLIENT1_PORT missing, using 8097",
                                      "CANBUS_PORT missing, using 8300",
                                      "CANBUS_RPORT missing, using 50000",
                                      "CANBUS_NET missing, using 10"));
  EXPECT_EQ(reader.settings.kovp_port, "8092");
  EXPECT_EQ(reader.settings.canbus_rport, "50000");
}

TEST_F(SettingsFixture, DisabledLinksDoNotWarnAboutTheirPorts) {
  read("KOVP_PORT=1\nKOVPCLIENT0_DISABLE=yes\nKOVPCLIENT1_DISABLE=Y E S\nVARDO_DISABLE=YES\n");
  EXPECT_THAT(warnings(), IsEmpty());
  EXPECT_EQ(reader.settings.kovpclient0_port, "8096");
  EXPECT_TRUE(reader.client1_disabled());
}

TEST_F(SettingsFixture, MissingAndUnreadableFilesGiveDefaults) {
  log.clear();
  reader.load(dir.file("nothing.ini"), dir.path().string() + "/");
  // No key of a file that was never read is missing.
  EXPECT_THAT(warnings(), ElementsAre("file not found, using default values"));
  EXPECT_EQ(reader.settings.fsuipc_refresh, 1000);
  EXPECT_TRUE(reader.settings.sound_disable);
}

// A file not read leaves the kept keys as the file before set them; the warning names
// those that are not at their defaults, so "using default values" is not taken for all.
TEST_F(SettingsFixture, AReloadWithoutTheFileNamesTheKeptValues) {
  std::filesystem::create_directory(dir.file("folder.ini"));
  const std::string missing = "file not found, using default values";
  const std::string refused =
      "cannot open the file (Cannot read " + dir.file("folder.ini") + ": Is a directory), using default values";
  const struct {
    std::string before, path, warning;
  } cases[] = {
      {std::string(kQuietPorts), dir.file("nothing.ini"),
       missing + " (KOVPCLIENT0_DISABLE, KOVPCLIENT1_DISABLE and CANBUS_DISABLE keep their previous values)"},
      {std::string(kQuietPorts), dir.file("folder.ini"),
       refused + " (KOVPCLIENT0_DISABLE, KOVPCLIENT1_DISABLE and CANBUS_DISABLE keep their previous values)"},
      // Values equal to the defaults are not named; LOCAL_IP and KOVP_IP of a refused file
      // go to loopback (the next warning says so).
      {"KOVP_PORT=8092\nKOVPCLIENT1_PORT=9001\nLOCAL_IP=NO\nKOVP_IP=127.0.0.1\nFSUIPCREFRESH=250\n",
       dir.file("nothing.ini"),
       missing + " (LOCAL_IP, KOVP_IP, FSUIPCREFRESH and KOVPCLIENT1_PORT keep their previous values)"},
      {"KOVP_PORT=8092\nKOVPCLIENT1_PORT=9001\nLOCAL_IP=NO\nKOVP_IP=127.0.0.1\n", dir.file("folder.ini"),
       refused + " (KOVPCLIENT1_PORT keeps its previous value)"},
      {"KOVP_PORT=8092\nLOCAL_IP=YES\nCANBUS_DISABLE=NO\n", dir.file("nothing.ini"), missing},
  };
  for (const auto& c : cases) {
    SettingsReader fresh([this](const std::string& l) { log.push_back(l); });
    // At start nothing was kept.
    log.clear();
    fresh.load(c.path, dir.path().string() + "/");
    ASSERT_FALSE(warnings().empty()) << c.path;
    EXPECT_EQ(warnings().front(), c.path == dir.file("nothing.ini") ? missing : refused);
    fresh.load(dir.write("kovo.ini", c.before), dir.path().string() + "/");
    log.clear();
    fresh.load(c.path, dir.path().string() + "/");
    ASSERT_FALSE(warnings().empty()) << c.before;
    EXPECT_EQ(warnings().front(), c.warning) << c.before;
  }
}

TEST_F(SettingsFixture, WhatNeverEndsOrIsTooLargeIsRefusedAtOnceNamingThePath) {
  // A pipe nobody writes would hold the server for ever, /dev/zero would fill its memory:
  // each is "cannot open the file" at once, and the read goes on with the defaults.
  std::filesystem::create_directory(dir.file("folder.ini"));
  const test::NamedPipe pipe(dir.file("pipe.ini"));
  std::filesystem::create_symlink("/dev/zero", dir.file("zero.ini"));
  dir.write("huge.ini", "NAME=Huge\n");
  std::filesystem::resize_file(dir.file("huge.ini"), kMaxSettingsBytes + 1);
  const struct {
    std::string path;
    std::string why;
  } cases[] = {
      {dir.file("folder.ini"), "Is a directory"},
      {pipe.path(), "a named pipe, not a regular file"},
      {dir.file("zero.ini"), "a character device, not a regular file"},
      {dir.file("huge.ini"), "larger than 4 MB, too large for a settings file"},
  };
  for (const auto& c : cases) {
    reader.settings.name = "EARLIER";
    log.clear();
    reader.load(c.path, dir.path().string() + "/");
    ASSERT_FALSE(warnings().empty()) << c.path;
    EXPECT_EQ(warnings().front(), "cannot open the file (Cannot read " + c.path + ": " + c.why +
                                      "), using default values");
    EXPECT_EQ(reader.settings.name, "MAIN SYSTEM") << c.path;
    // The refusal and what it means for the addresses; no key of it is warned about.
    EXPECT_EQ(warnings().size(), 2u) << ::testing::PrintToString(warnings());
  }
}

TEST_F(SettingsFixture, ALinkToNothingIsAFileNotYetThereAndListensOnLoopbackOnly) {
  // A settings file on a stick or share not mounted yet: the link, or a folder on the way,
  // points where nothing is. Taken for no file, its defaults would open every address.
  std::filesystem::create_symlink(dir.file("stick/kovo.ini"), dir.file("link.ini"));
  std::filesystem::create_symlink(dir.file("unmounted"), dir.file("share"));
  const struct {
    std::string path;
    std::string why;
    const char* target;  // made for the read that succeeds
  } cases[] = {
      {dir.file("link.ini"), "a link to " + dir.file("stick/kovo.ini"), "stick/kovo.ini"},
      {dir.file("share/kovo.ini"), dir.file("share") + " is a link to " + dir.file("unmounted"),
       "unmounted/kovo.ini"},
  };
  for (const auto& c : cases) {
    read(std::string(kQuietPorts) + "KOVP_IP=10.0.0.5\n");
    log.clear();
    reader.load(c.path, dir.path().string() + "/");
    EXPECT_THAT(warnings(),
                ElementsAre("cannot open the file (Cannot read " + c.path + ": " + c.why +
                                ", which does not exist), using default values (KOVPCLIENT0_DISABLE, "
                                "KOVPCLIENT1_DISABLE and CANBUS_DISABLE keep their previous values)",
                            "the file was not read: KOVP, the device link and the CAN link "
                            "listen on 127.0.0.1 only until a reload reads it"));
    EXPECT_TRUE(reader.settings.loopback_only) << c.path;
    EXPECT_EQ(reader.settings.kovp_ip, "127.0.0.1") << c.path;
    // Once the target is there, it is read as any file.
    dir.write(c.target, std::string(kQuietPorts) + "LOCAL_IP=NO\nKOVP_IP=127.0.0.2\n");
    log.clear();
    reader.load(c.path, dir.path().string() + "/");
    EXPECT_THAT(warnings(), IsEmpty()) << c.path;
    EXPECT_FALSE(reader.settings.loopback_only) << c.path;
    EXPECT_EQ(reader.settings.kovp_ip, "127.0.0.2") << c.path;
  }
}

TEST_F(SettingsFixture, AFileThatExistsButIsRefusedListensOnLoopbackOnlyUntilAReadSucceeds) {
  // Refused, the file's addresses are unknown: the defaults would listen on every address.
  std::filesystem::create_directory(dir.file("folder.ini"));
  const test::NamedPipe pipe(dir.file("pipe.ini"));
  dir.write("huge.ini", "LOCAL_IP=YES\n");
  std::filesystem::resize_file(dir.file("huge.ini"), kMaxSettingsBytes + 1);
  std::vector<std::string> refused = {dir.file("folder.ini"), pipe.path(), dir.file("huge.ini")};
  if (::geteuid() != 0) {
    dir.write("locked.ini", "LOCAL_IP=YES\n");
    std::filesystem::permissions(dir.file("locked.ini"), std::filesystem::perms::none);
    refused.push_back(dir.file("locked.ini"));
  }
  const std::string fail_closed =
      "the file was not read: KOVP, the device link and the CAN link listen on 127.0.0.1 "
      "only until a reload reads it";
  for (const std::string& path : refused) {
    read(std::string(kQuietPorts) + "LOCAL_IP=YES\nKOVP_IP=10.0.0.5\n");
    log.clear();
    reader.load(path, dir.path().string() + "/");
    EXPECT_THAT(warnings(), ::testing::Contains(fail_closed)) << path;
    EXPECT_FALSE(reader.settings.local_ip) << path;
    EXPECT_EQ(reader.settings.kovp_ip, "127.0.0.1") << path;
    EXPECT_TRUE(reader.settings.loopback_only) << path;
    // A read that succeeds lifts it, and the values kept from the read before come back.
    read(std::string(kQuietPorts));
    EXPECT_TRUE(reader.settings.local_ip) << path;
    EXPECT_EQ(reader.settings.kovp_ip, "10.0.0.5") << path;
    EXPECT_FALSE(reader.settings.loopback_only) << path;
  }
  // A missing file is no one's configuration: the defaults, every address included.
  log.clear();
  reader.load(dir.file("nothing.ini"), dir.path().string() + "/");
  EXPECT_THAT(warnings(), ::testing::Not(::testing::Contains(fail_closed)));
  EXPECT_TRUE(reader.settings.local_ip);
  EXPECT_FALSE(reader.settings.loopback_only);
}

TEST_F(SettingsFixture, NoPathMeansKovoIniInTheProgramFolder) {
  dir.write("kovo.ini", "NAME=Here\n");
  log.clear();
  reader.load("", dir.path().string() + "/");
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[0], "Loading KOVO config .INI :");
  EXPECT_EQ(log[1], dir.file("kovo.ini"));
  EXPECT_EQ(reader.settings.name, "HERE");
}

TEST_F(SettingsFixture, LinesAreNormalisedBeforeTheyAreRead) {
  read(std::string(kQuietPorts) +
       "kovp_port = 9000\nName=My Cockpit #1\nwindow= Flight Simulator - Cockpit View\n"
       "local_ip=no\nvolume=$10\n");
  EXPECT_EQ(reader.settings.kovp_port, "9000");
  EXPECT_EQ(reader.settings.name, "MYCOCKPIT1");
  // The window title keeps its case and blanks, and its whole length.
  EXPECT_EQ(reader.key_texts[0], " Flight Simulator - Cockpit View");
  EXPECT_FALSE(reader.settings.local_ip);
  EXPECT_EQ(reader.settings.volume, 16);
}

// NAME upper-cases every letter the code page has an upper case of, whichever encoding
// the file is in.
TEST_F(SettingsFixture, NameUpperCasesTheLettersOfTheCodePage) {
  const struct {
    std::string utf8, ansi, name;
  } cases[] = {
      {"Se\xC3\xB1or", "Se\xF1or", "SE\xD1OR"},
      {"\xC3\xA0\xC3\xA9\xC3\xBE\xC3\xB8", "\xE0\xE9\xFE\xF8", "\xC0\xC9\xDE\xD8"},
      {"\xC5\xA1\xC5\x93\xC5\xBE\xC3\xBF", "\x9A\x9C\x9E\xFF", "\x8A\x8C\x8E\x9F"},
      // No upper case in the code page, or no letter: kept.
      {"Stra\xC3\x9F" "e\xC2\xB5\xC3\xB7", "Stra\xDF" "e\xB5\xF7", "STRA\xDF" "E\xB5\xF7"},
      {"\xC3\x91" "and\xC3\xBA Cockpit #2", "\xD1" "and\xFA Cockpit #2", "\xD1" "AND\xDA" "COCKPIT2"},
  };
  for (const auto& c : cases) {
    read(std::string(kQuietPorts) + "NAME=" + c.utf8 + "\n");
    EXPECT_EQ(reader.settings.name, c.name) << "UTF-8: " << c.utf8;
    read(std::string(kQuietPorts) + "NAME=" + c.ansi + "\n");
    EXPECT_EQ(reader.settings.name, c.name) << "Windows-1252: " << c.utf8;
  }
}

TEST_F(SettingsFixture, KeptValuesSurviveAReadThatLacksThem) {
  read(std::string(kQuietPorts) + "LOCAL_IP=NO\nVDEVICES_WAIT=50\nFSUIPCREFRESH=250\n");
  read(std::string(kQuietPorts));
  EXPECT_FALSE(reader.settings.local_ip);
  EXPECT_EQ(reader.settings.fsuipc_refresh, 250);
  EXPECT_EQ(reader.settings.vdevices_wait, 1);
}

TEST_F(SettingsFixture, KeySequenceLines) {
  read(std::string(kQuietPorts) + "#12=AB\\C\n#5=<ABC\n#1000=X\n#7=ABCDEFGHIJKLMNOPQRST\n");
  EXPECT_EQ(reader.key_texts[12], "AB\r");
  EXPECT_EQ(reader.key_texts[5], "abc");
  EXPECT_EQ(reader.key_texts[100], "X");
  EXPECT_EQ(reader.key_texts[7], "ABCDEFGHIJKLMNO");
  read(std::string(kQuietPorts));
  EXPECT_EQ(reader.key_texts[12], "");
}

TEST_F(SettingsFixture, CardLinesCountOnlyWhileCardsAreEnabled) {
  read(std::string(kQuietPorts) +
       "GANTRY=3,5,2,12\nUSBCLICKBOX=4,7\nUSBANALOGIC=$A,0x10\nVARDO_DISABLE=YES\n"
       "GANTRY=1,1,1,1\n");
  EXPECT_THAT(reader.card_table,
              ElementsAre(CardLine{3, 5, 2, 12}, CardLine{4, kTypeClickbox, 1, 7},
                          CardLine{10, kTypeAnalogic, 1, 16}));
  read(std::string(kQuietPorts) + "VARDO_DISABLE=YES\nGANTRY=1,1,1,1\n");
  EXPECT_THAT(reader.card_table, IsEmpty());
}

TEST_F(SettingsFixture, SoundLinesCountOnlyWhileSoundIsEnabled) {
  dir.write("Sounds/Beep.wav", "RIFF");
  read(std::string(kQuietPorts) + "SOUND=x.wav\nSOUND_DISABLE=NO\n");
  EXPECT_THAT(reader.sounds, IsEmpty());
  read(std::string(kQuietPorts) +
       "SOUND_DISABLE=NO\nSOUND=*sounds\\beep.wav,44100,50,-10\nSOUND=missing.wav\n");
  ASSERT_EQ(reader.sounds.size(), 2u);
  const SoundLine& s = reader.sounds[0];
  EXPECT_TRUE(s.loop);
  EXPECT_EQ(s.file, "SOUNDS\\BEEP.WAV");
  // The upper-cased name finds the file whatever case it has on disk.
  EXPECT_EQ(s.path, dir.file("Sounds/Beep.wav"));
  EXPECT_EQ(s.frequency, 44100);
  EXPECT_EQ(s.volume, 50);
  EXPECT_EQ(s.pan, -10);
  EXPECT_FALSE(reader.sounds[1].loop);
  EXPECT_EQ(reader.sounds[1].frequency, -1);
}

TEST_F(SettingsFixture, SoundLinesBeyondTheTableAreRefused) {
  std::string ini = std::string(kQuietPorts) + "SOUND_DISABLE=NO\n";
  for (int i = 0; i <= kSoundSlots; ++i) ini += "SOUND=s.wav\n";
  read(ini);
  EXPECT_EQ(reader.sounds.size(), size_t(kSoundSlots));
  EXPECT_THAT(warnings(), ElementsAre("SOUND=S.WAV: more than 1024 sounds, line ignored"));
}

TEST_F(SettingsFixture, ScriptPathRule) {
  const std::string folder = dir.path().string();
  read(std::string(kQuietPorts));
  EXPECT_EQ(reader.script_path, folder + "/kovo.vxs");
  read(std::string(kQuietPorts) + "CONFIG_FILE= \"scripts\\panel.vxs\" \n");
  EXPECT_EQ(reader.script_path, folder + "/scripts/panel.vxs");
  // Missing where it points, but present beside the settings file.
  dir.write("panel.vxs", "");
  read(std::string(kQuietPorts) + "CONFIG_FILE=\"scripts\\panel.vxs\"\n");
  EXPECT_EQ(reader.script_path, folder + "/panel.vxs");
  EXPECT_THAT(log, ::testing::Contains("Script not found: " + folder + "/scripts/panel.vxs"));
  EXPECT_THAT(log, ::testing::Contains("Using the one in the .ini folder: " + folder +
                                       "/panel.vxs"));
  read(std::string(kQuietPorts) + "CONFIG_FILE=/abs/Other File.txt\n");
  EXPECT_EQ(reader.script_path, "/abs/Other File.txt");
}

TEST_F(SettingsFixture, Utf8AndAnsiFilesGiveTheSameSettings) {
  read(std::string(kQuietPorts) + "WINDOW=Caf\xC3\xA9\n");
  EXPECT_EQ(reader.key_texts[0], "Caf\xE9");
  read(std::string(kQuietPorts) + "WINDOW=Caf\xE9\n");
  EXPECT_EQ(reader.key_texts[0], "Caf\xE9");
}

}  // namespace
}  // namespace kovo
