// The Multiple Scripts dialog's logic: the devices a source uses, renumbering them in
// place, the merged copies, kovo.lst and the CONFIG_FILE switch, over real folders.
#include "multiple_scripts.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "file_bytes.h"
#include "named_pipe.h"
#include "temp_folder.h"

namespace kovo {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

std::vector<ScriptDevice> scan(const std::vector<std::string>& lines, std::string* error = nullptr) {
  std::vector<ScriptDevice> devices;
  std::string e;
  ScanScriptDevices("a.txt", lines, devices, error ? error : &e);
  return devices;
}

TEST(ScanScriptDevices, FindsLinkedHeadersAsTheLanguageReadsThem) {
  const std::vector<std::string> lines = {
      "// Var 0001, Link USB_PUSHPAD, Device 9",        // comment
      "  var 0001, link usb_pushpad, device 03 // keys", // lower case, indented
      "Var\t0002,\tLink\tUSB_PUSHPAD,\tDevice\t3",        // tabs
      "Var(0003) Link VARDO_OUT Device 3 Output 4",      // "(" after Var
      "Var 0004, Link USB_GAUGEDRIVE",                   // no DEVICE clause
      "Var 0005, Link USB_SPINWHEEL, Device 3",          // no kind here
      "Var 0006, Link FSUIPC_IN, Offset $0BC0",          // no card
      "Variable 0007, Link USB_PUSHPAD, Device 3",       // not a header
      "Var 0008, Link USB_ANALOGIC, Device 2",
      "\tVar 0009, Link USB_PUSHPAD, Device 3",          // indented with a tab
      "(Var 0010, Link USB_PUSHPAD, Device 3)",         // any separator before Var
  };
  const auto d = scan(lines);
  ASSERT_EQ(d.size(), 4u);
  EXPECT_EQ(d[0].tipo, 2);
  EXPECT_EQ(d[0].ndevice, 3);
  ASSERT_EQ(d[0].lineas.size(), 4u);
  EXPECT_EQ(d[0].lineas[0].nlinea, 2);
  EXPECT_EQ(d[0].lineas[0].pos, 38);  // the "0" of "03"
  EXPECT_EQ(d[0].lineas[0].ndigitos, 2);
  EXPECT_EQ(d[0].lineas[1].nlinea, 3);
  EXPECT_EQ(d[0].lineas[2].nlinea, 10);
  EXPECT_EQ(d[0].lineas[3].nlinea, 11);
  EXPECT_EQ(d[1].tipo, 0);
  EXPECT_EQ(d[2].tipo, 1);
  EXPECT_EQ(d[2].ndevice, 0);
  EXPECT_EQ(d[2].lineas[0].pos, 0);
  EXPECT_EQ(d[3].tipo, 6);
  EXPECT_EQ(ScriptDeviceLine(d[0]), "a.txt                  Pushpad   3");
}

TEST(ScanScriptDevices, ABadDeviceNumberIsReportedNotThrown) {
  std::string error;
  const auto d = scan({"Var 0001, Link USB_PUSHPAD, Device x3", "Var 0002, Link USB_PUSHPAD, Device 4"},
                      &error);
  EXPECT_THAT(error, HasSubstr("line 1"));
  EXPECT_THAT(error, HasSubstr("x3"));
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].ndevice, 4);
}

TEST(RenumberScriptDevice, ChangesOnlyTheNumberAndAgainAfterARescan) {
  std::vector<std::string> lines = {"Var 0001, Link USB_PUSHPAD, Device 3, Name KEYS // pad",
                                    "Var 0002, Link usb_pushpad, device 3"};
  lines = RenumberScriptDevice(lines, scan(lines)[0], 12);
  EXPECT_THAT(lines, ElementsAre("Var 0001, Link USB_PUSHPAD, Device 12, Name KEYS // pad",
                                 "Var 0002, Link usb_pushpad, device 12"));
  lines = RenumberScriptDevice(lines, scan(lines)[0], 7);
  EXPECT_THAT(lines, ElementsAre("Var 0001, Link USB_PUSHPAD, Device 7, Name KEYS // pad",
                                 "Var 0002, Link usb_pushpad, device 7"));
}

TEST(RenumberScriptDevice, AddsADeviceClauseWhereTheLineHasNone) {
  std::vector<std::string> lines = {"Var 0001, Link USB_CLICKBOX // relays",
                                    "Var 0002, Link USB_CLICKBOX"};
  lines = RenumberScriptDevice(lines, scan(lines)[0], 5);
  EXPECT_THAT(lines, ElementsAre("Var 0001, Link USB_CLICKBOX , device 5 // relays",
                                 "Var 0002, Link USB_CLICKBOX, device 5"));
  lines = RenumberScriptDevice(lines, scan(lines)[0], 6);
  EXPECT_THAT(lines, ElementsAre("Var 0001, Link USB_CLICKBOX , device 6 // relays",
                                 "Var 0002, Link USB_CLICKBOX, device 6"));
}

TEST(MergeScriptLines, PrefixesNamesAndReferencesAndTagsLinkedHeaders) {
  const std::vector<std::string> in = {
      "// Gear panel",
      "Var 0001, Name Gear_Down_Lamp, Link USB_PUSHPAD, Device 3 // gear lever",
      "  Var\t0002,\tName\tflaps, Link USB_CLICKBOX",
      "Var(0003) Name SPIN, Link USB_SPINWHEEL // motor",
      "Var 0004, Name PLAIN // no card",
      "\tVar 0005, Name TABBED",
      "{",
      "  V0002 = &Gear_Down_Lamp + 1 // &NOT_THIS",
      "  IF(&flaps) ",
      "  CALL &flaps,&SPIN",
      "  V0003 = 2 &",
      "}",
  };
  EXPECT_THAT(MergeScriptLines(in, "Gear.txt", 0),
              ElementsAre("// GEAR PANEL",
                          "VAR 0001, NAME 0GEAR_DOWN_LAM, LINK USB_PUSHPAD, DEVICE 3  // #SC#Gear.txt# GEAR LEVER",
                          "  VAR\t0002,\tNAME\t0FLAPS, LINK USB_CLICKBOX // #SC#Gear.txt#",
                          "VAR(0003) NAME 0SPIN, LINK USB_SPINWHEEL // MOTOR",
                          "VAR 0004, NAME 0PLAIN // NO CARD",
                          "\tVAR 0005, NAME 0TABBED",
                          "{",
                          "  V0002 = &0GEAR_DOWN_LAM + 1 // &NOT_THIS",
                          "  IF(&0FLAPS) ",
                          "  CALL &0FLAPS,&0SPIN",
                          "  V0003 = 2 &",
                          "}"));
}

TEST(MergeScriptLines, LongerPrefixesKeepFewerLetters) {
  EXPECT_THAT(MergeScriptLines({"Var 0001, Name ABCDEFGHIJKLMN", "V1 = &ABCDEFGHIJKLMN"},
                               "a_very_long_script_file_name.txt", 10),
              ElementsAre("VAR 0001, NAME 10ABCDEFGHIJKL", "V1 = &10ABCDEFGHIJKL"));
  EXPECT_THAT(MergeScriptLines({"Var 0001, Link USB_TILTARM"}, "a_very_long_script_file_name.txt", 1),
              ElementsAre("VAR 0001, LINK USB_TILTARM // #SC#a_very_long_script_fi#"));
}

// A settings folder with KOVO_Scripts, Temp and Loaded.
class ScriptFolders : public ::testing::Test {
 protected:
  test::TempFolder dir;
  std::string ini;
  void SetUp() override {
    // UTF-8, with a path of its own that no dialog touches.
    ini = dir.write("kovo.ini",
                    "Name=Main\r\nSOUND=m\xC3\xBAsica/ding.wav\r\nConfig_File=kovo.vxs\r\n"
                    "config_file = other.vxs\r\n");
    fs::create_directories(dir.path() / "KOVO_Scripts" / "Temp");
    fs::create_directories(dir.path() / "KOVO_Scripts" / "Loaded");
  }
  std::string source(const std::string& name, const std::string& text) {
    return dir.write("KOVO_Scripts/" + name, text);
  }
  size_t available_index(const MultipleScripts& m, const std::string& name) {
    for (size_t i = 0; i < m.available().size(); ++i)
      if (m.available()[i].name == name) return i;
    return size_t(-1);
  }
};

TEST_F(ScriptFolders, SaveWritesTheMergedCopiesTheListAndTheSwitch) {
  source("b_panel.txt", "Var 0001, Name Lamp, Link USB_PUSHPAD, Device 3\r\n");
  source("a_vuelo_\xC3\xB1.txt", "Var 0001, Name Lamp // l\xC3\xA1mpara\r\n{\r\n  V0001 = &Lamp\r\n}\r\n");
  source("notes.TXT", "x\r\n");
  dir.write("KOVO_Scripts/readme.md", "x");
  dir.write("KOVO_Scripts/.hidden.txt", "x");
  dir.write("KOVO_Scripts/Loaded/stale.txt", "old");
  dir.write("kovo.lst", "old list\r\n");
  const std::string ini_before = test::read_bytes(ini);

  MultipleScripts m(ini);
  ASSERT_FALSE(m.Activate());
  ASSERT_EQ(m.available().size(), 3u);
  EXPECT_EQ(m.available()[0].text(), "[ ]a_vuelo_\xC3\xB1.txt");
  ASSERT_FALSE(m.LoadScript(available_index(m, "b_panel.txt")));
  ASSERT_FALSE(m.LoadScript(available_index(m, "a_vuelo_\xC3\xB1.txt")));
  EXPECT_EQ(m.available()[0].text(), "[*]a_vuelo_\xC3\xB1.txt");
  EXPECT_THAT(m.loaded(), ElementsAre("b_panel.txt", "a_vuelo_\xC3\xB1.txt"));
  ASSERT_EQ(m.devices().size(), 1u);
  ASSERT_FALSE(m.EditDevice(0, 12));
  EXPECT_EQ(test::read_bytes(dir.path() / "KOVO_Scripts/Temp/b_panel.txt"),
            "Var 0001, Name Lamp, Link USB_PUSHPAD, Device 12\r\n");
  EXPECT_EQ(test::read_bytes(dir.path() / "KOVO_Scripts/b_panel.txt"),
            "Var 0001, Name Lamp, Link USB_PUSHPAD, Device 3\r\n");

  ASSERT_FALSE(m.SaveAndExit());
  EXPECT_EQ(test::read_bytes(dir.path() / "KOVO_Scripts/Loaded/a_vuelo_\xC3\xB1.txt"),
            "VAR 0001, NAME 0LAMP // L\xC3\xA1MPARA\r\n{\r\n  V0001 = &0LAMP\r\n}\r\n");
  EXPECT_EQ(test::read_bytes(dir.path() / "KOVO_Scripts/Loaded/b_panel.txt"),
            "VAR 0001, NAME 1LAMP, LINK USB_PUSHPAD, DEVICE 12 // #SC#b_panel.txt#\r\n");
  EXPECT_FALSE(fs::exists(dir.path() / "KOVO_Scripts/Loaded/stale.txt"));
  EXPECT_EQ(test::read_bytes(dir.file("kovo.lst")),
            ".\\KOVO_Scripts\\Loaded\\b_panel.txt\r\n"
            ".\\KOVO_Scripts\\Loaded\\a_vuelo_\xC3\xB1.txt\r\n");
  EXPECT_EQ(test::read_bytes(dir.file("kovo.lst.bak")), "old list\r\n");
  EXPECT_EQ(test::read_bytes(ini), "Name=Main\r\nSOUND=m\xC3\xBAsica/ding.wav\r\n"
                                   "CONFIG_FILE=kovo.lst\r\nCONFIG_FILE=kovo.lst\r\n");
  EXPECT_EQ(test::read_bytes(ini + ".bak"), ini_before);

  ASSERT_FALSE(m.SingleScript());
  EXPECT_EQ(test::read_bytes(ini), "Name=Main\r\nSOUND=m\xC3\xBAsica/ding.wav\r\n"
                                   "CONFIG_FILE=kovo.vxs\r\nCONFIG_FILE=kovo.vxs\r\n");
}

TEST_F(ScriptFolders, TheWorkingCopiesOutliveTheDialogAndUnloadDeletesThem) {
  source("a.txt", "Var 0001, Link USB_TILTARM, Device 2\r\n");
  {
    MultipleScripts m(ini);
    m.Activate();
    ASSERT_FALSE(m.LoadScript(0));
  }
  MultipleScripts m(ini);
  ASSERT_FALSE(m.Activate());
  EXPECT_THAT(m.loaded(), ElementsAre("a.txt"));
  EXPECT_TRUE(m.available()[0].loaded);
  EXPECT_EQ(m.devices().size(), 1u);
  ASSERT_FALSE(m.UnloadScript(0));
  EXPECT_TRUE(m.loaded().empty());
  EXPECT_TRUE(m.devices().empty());
  EXPECT_FALSE(m.available()[0].loaded);
  EXPECT_FALSE(fs::exists(dir.path() / "KOVO_Scripts/Temp/a.txt"));
}

TEST_F(ScriptFolders, NothingLoadedWritesNothing) {
  const std::string before = test::read_bytes(ini);
  MultipleScripts m(ini);
  m.Activate();
  EXPECT_FALSE(m.SaveAndExit());
  EXPECT_FALSE(m.SingleScript());
  EXPECT_EQ(test::read_bytes(ini), before);
  EXPECT_FALSE(fs::exists(dir.file("kovo.lst")));
  EXPECT_FALSE(fs::exists(ini + ".bak"));
}

TEST_F(ScriptFolders, RefusesWhatCannotBeDoneWithAMessage) {
  source("a.txt", "Var 0001\r\n");
  source("bad\nname.txt", "Var 0001\r\n");
  MultipleScripts m(ini);
  m.Activate();
  EXPECT_THAT(*m.LoadScript(available_index(m, "bad\nname.txt")), HasSubstr("control character"));
  EXPECT_TRUE(m.LoadScript(99).has_value());
  EXPECT_TRUE(m.UnloadScript(0).has_value());
  EXPECT_TRUE(m.EditDevice(0, 3).has_value());
  ASSERT_FALSE(m.LoadScript(available_index(m, "a.txt")));
  EXPECT_TRUE(m.EditDevice(0, 3).has_value());  // a.txt uses no device
}

TEST_F(ScriptFolders, AFailedMergeLeavesTheListAndTheSettingsWhole) {
  source("a.txt", "Var 0001\r\n");
  dir.write("kovo.lst", "old list\r\n");
  const std::string before = test::read_bytes(ini);
  MultipleScripts m(ini);
  m.Activate();
  ASSERT_FALSE(m.LoadScript(0));
  fs::remove_all(dir.path() / "KOVO_Scripts" / "Loaded");
  const DialogError e = m.SaveAndExit();
  ASSERT_TRUE(e.has_value());
  EXPECT_THAT(*e, HasSubstr("Loaded"));
  EXPECT_EQ(test::read_bytes(dir.file("kovo.lst")), "old list\r\n");
  EXPECT_EQ(test::read_bytes(ini), before);
}

TEST_F(ScriptFolders, AMissingScriptFolderGivesEmptyLists) {
  fs::remove_all(dir.path() / "KOVO_Scripts");
  MultipleScripts m(ini);
  EXPECT_FALSE(m.Activate());
  EXPECT_TRUE(m.available().empty());
  EXPECT_TRUE(m.loaded().empty());
}

TEST_F(ScriptFolders, NamedPipesAreRefusedWithoutWaiting) {
  const std::string why = ": a named pipe, not a regular file";
  const std::string a = source("a.txt", "Var 0001, Link USB_PUSHPAD, Device 1\r\n");
  source("b.txt", "Var 0001\r\n");
  const test::NamedPipe listed_pipe(dir.file("KOVO_Scripts/pipe.txt"));
  MultipleScripts m(ini);
  ASSERT_FALSE(m.Activate());
  EXPECT_EQ(m.available().size(), 2u);  // a pipe is no script to offer

  // A source that became a pipe after it was listed: neither shown nor loaded.
  fs::remove(a);
  const test::NamedPipe source_pipe(a);
  std::vector<std::string> lines;
  EXPECT_EQ(m.ReadSource(available_index(m, "a.txt"), lines), "Cannot read " + a + why);
  EXPECT_EQ(m.LoadScript(available_index(m, "a.txt")), "Cannot read " + a + why);
  EXPECT_TRUE(m.loaded().empty());

  // A working copy that became a pipe: the scan names it.
  ASSERT_FALSE(m.LoadScript(available_index(m, "b.txt")));
  const std::string copy = (dir.path() / "KOVO_Scripts/Temp/b.txt").string();
  fs::remove(copy);
  const test::NamedPipe copy_pipe(copy);
  EXPECT_EQ(m.Rescan(), "Cannot read " + copy + why);

  // A script list that is a pipe is not copied aside, and the settings stay as they were.
  fs::remove(copy);
  dir.write("KOVO_Scripts/Temp/b.txt", "Var 0001\r\n");
  const test::NamedPipe list_pipe(dir.file("kovo.lst"));
  const std::string before = test::read_bytes(ini);
  EXPECT_EQ(m.SaveAndExit(), "Cannot read " + list_pipe.path() + why);
  EXPECT_EQ(test::read_bytes(ini), before);
}

TEST_F(ScriptFolders, ASourceLargerThanAnyScriptIsRefusedUnread) {
  const std::string big = source("big.txt", "");
  fs::resize_file(big, (uintmax_t(64) << 20) + 1);  // sparse: it claims more than it holds
  MultipleScripts m(ini);
  m.Activate();
  std::vector<std::string> lines;
  const std::string refused = "Cannot read " + big + ": larger than 64 MB, the largest script source";
  EXPECT_EQ(m.ReadSource(available_index(m, "big.txt"), lines), refused);
  EXPECT_EQ(m.LoadScript(available_index(m, "big.txt")), refused);
  EXPECT_TRUE(m.loaded().empty());
}

TEST_F(ScriptFolders, AWindows1252SourceStaysWindows1252) {
  source("caf\xC3\xA9.txt", "Var 0001, Link USB_PUSHPAD, Device 1 // l\xE1mpara\r\n");
  MultipleScripts m(ini);
  m.Activate();
  ASSERT_FALSE(m.LoadScript(0));
  ASSERT_FALSE(m.SaveAndExit());
  EXPECT_EQ(test::read_bytes(dir.path() / "KOVO_Scripts/Loaded/caf\xC3\xA9.txt"),
            "VAR 0001, LINK USB_PUSHPAD, DEVICE 1  // #SC#caf\xE9.txt# L\xE1MPARA\r\n");
}

}  // namespace
}  // namespace kovo
