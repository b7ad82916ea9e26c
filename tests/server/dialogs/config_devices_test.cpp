// The Config Devices dialog's logic: definitions from the loaded script, link status,
// the list lines, the edits, and the card lines written into kovo.ini.
#include "config_devices.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "file_bytes.h"
#include "loaded_script.h"
#include "temp_folder.h"

namespace kovo {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

c_var var(int32_t link, int32_t device, int32_t entrada, std::string desc = "",
          std::string nombre = "NAME") {
  c_var v;
  v.activo = true;
  v.link = link;
  v.device = device;
  v.entrada = entrada;
  v.desc = std::move(desc);
  v.nombre = std::move(nombre);
  return v;
}

ConnectedCard card(CardReach reach, uint16_t tipo, uint16_t device, int32_t idx,
                     uint16_t ncards = 1, bool ana = false, std::string product = "") {
  ConnectedCard e;
  e.reach = reach;
  e.tipo = tipo;
  e.device = device;
  e.idx = idx;
  e.ncards = ncards;
  e.ana = ana;
  e.product = std::move(product);
  return e;
}

TEST(DefinitionTable, OneRecordPerKindAndIdxWithTheLargestCardCount) {
  tlnodo tree;
  int k = 0;
  tree.add_variable(var(LINK_VARDO_OUT, 3, 10, "Gear lamps"), k++);
  tree.add_variable(var(LINK_VARDO_OUT, 3, 130), k++);
  tree.add_variable(var(LINK_FSUIPC_OUT, 3, 0), k++);  // no card
  c_var display = var(LINK_VARDO_DISPLAY, 4, 0);
  display.digito1 = 60;
  display.cifras = 8;
  tree.add_variable(display, k++);
  tree.add_variable(var(LINK_USB_PUSHPAD, 3, 0, "#SC#flaps_and_gear_panel.txt#X"), k++);
  tree.add_variable(var(LINK_USB_SPINWHEEL, 1, 0), k++);
  DefinitionTable t;
  t.Build(tree);
  ASSERT_EQ(t.records().size(), 4u);
  EXPECT_EQ(t.records()[0].n2, 3);
  EXPECT_EQ(t.records()[0].s, "Gear lamps");
  EXPECT_EQ(t.records()[1].n1, 4);
  EXPECT_EQ(t.records()[1].n2, 2);
  EXPECT_EQ(t.records()[2].n0, 2);
  EXPECT_EQ(t.records()[2].s, "flaps_and_gear");
  EXPECT_EQ(t.records()[2].s.size(), 14u);
  EXPECT_EQ(t.records()[3].n0, 5);
  EXPECT_FALSE(t.overflow());
  EXPECT_THAT(t.variable_lines(),
              ElementsAre("IDX(3)  VARDO_OUT 10 NAME //Gear lamps",
                          "IDX(3)  VARDO_OUT 130 NAME //-no description-",
                          "IDX(4)  VARDO_DISPLAY 0 NAME //-no description-",
                          "IDX(3)  USB_PUSHPAD 0 NAME //flaps_and_gear",
                          "IDX(1)  USB_SPINWHEEL 0 NAME //-no description-"));
}

TEST(DefinitionTable, HoldsNinetyNineRecordsAndSaysWhenTheScriptNeedsMore) {
  tlnodo tree;
  for (int i = 0; i < 120; ++i) tree.add_variable(var(LINK_VARDO_SW, i, 0), i);
  DefinitionTable t;
  t.Build(tree);
  EXPECT_EQ(t.records().size(), 99u);
  EXPECT_TRUE(t.overflow());
  EXPECT_EQ(t.variable_lines().size(), 120u);
}

TEST(DefinitionLinkStatus, CountsTheCardsOfTheSameKindAndIdx) {
  const DeviceDefinition d{0, 3, 2, "x"};
  struct Case {
    std::vector<ConnectedCard> cards;
    const char* status;
  } cases[] = {
      {{}, "Not Linked"},
      {{card(CardReach::Hid, 4, 1, 3, 2)}, "*LINKED*"},
      {{card(CardReach::Hid, 4, 1, 3, 1)}, "<>Ncards"},
      {{card(CardReach::Hid, 4, 1, 3, 2), card(CardReach::Can, 6, 5001, 3, 2)}, "Duplicate"},
      {{card(CardReach::Hid, 90, 1, 3, 2)}, "Not Linked"},            // another kind
      {{card(CardReach::Hid, 90, 1, 3, 2, true)}, "Not Linked"},      // an analog block
  };
  for (const auto& c : cases) EXPECT_EQ(DefinitionLinkStatus(d, c.cards), c.status);
}

TEST(ConfigDevicesLines, ColumnsAsTheListsShowThem) {
  EXPECT_EQ(DefinitionLine({2, 5, 1, "Pushpad keys"}, {}),
            "Pushpa      5      1   Not Linked  Pushpad keys");
  struct Case {
    ConnectedCard e;
    const char* line;
  } cases[] = {
      {card(CardReach::Hid, 4, 12, 3, 2, false, "Panel <b>left</b> side"),
       "Panel <b>left</b       12         Gantry    3      2        "},
      {card(CardReach::Can, 90, 5003, -1), "CanBusGaugedrive       5003       Gauged ???       1        "},
      {card(CardReach::Can, 90, 5003, 7, 1, true),
       "USBGaugedrive(A)       5003       Analog    7      1        "},
      {card(CardReach::Virtual, 92, 1002, 1), "USBTiltarm             1002       Tiltar    1      1        "},
      {card(CardReach::None, 0, 26, -1), "Gantry Shadow          $01A       Gantry    -1     1        "},
      {card(CardReach::Hid, 4, 1, 0, 1, false, "Caf\xC3\xA9 panel \xE2\x82\xAC long name"),
       "Caf\xC3\xA9 panel \xE2\x82\xAC lon       1          Gantry    0      1        "},
  };
  for (const auto& c : cases) EXPECT_EQ(ConnectedLine(c.e), c.line);
  EXPECT_EQ(EntryName(card(CardReach::Can, 93, 5001, 1)), "USBClickbox");
  EXPECT_EQ(EntryName(card(CardReach::Hid, 93, 1, 1, 1, false, "A very long product name")),
            "A very long prod");
}

TEST(ConfigDevicesEdits, LinkTakesTheIdxAndTheCountOnlyWhereTheCardHasNone) {
  const DeviceDefinition d{0, 9, 3, ""};
  ConnectedCard branchbox = card(CardReach::Hid, 4, 1, -1, 1);
  LinkCard(branchbox, d);
  EXPECT_EQ(branchbox.idx, 9);
  EXPECT_EQ(branchbox.ncards, 3);
  ConnectedCard other = card(CardReach::Hid, 5, 1, -1, 1);
  LinkCard(other, d);
  EXPECT_EQ(other.ncards, 1);
  ConnectedCard none = card(CardReach::Hid, 5, 1, -1, 0);
  LinkCard(none, d);
  EXPECT_EQ(none.ncards, 3);
}

TEST(ConfigDevicesEdits, TheEditPanelTakesAnIdxOf0To127AndOneCardOrMore) {
  struct Case {
    const char* idx;
    const char* ncards;
    bool ok;
  } cases[] = {
      {"0", "1", true},   {"127", "999", true}, {" 5 ", "2", true},
      {"128", "1", false}, {"-1", "1", false},  {"x", "1", false},
      {"3", "0", false},  {"3", "-2", false},   {"3", "", false},
  };
  for (const auto& c : cases) {
    int32_t idx = -7;
    uint16_t n = 0;
    EXPECT_EQ(!CheckCardEdit(c.idx, c.ncards, &idx, &n).has_value(), c.ok) << c.idx << "," << c.ncards;
  }
  std::vector<ConnectedCard> cards = {card(CardReach::Hid, 4, 1, 3, 4)};
  ClearAllIdx(cards);
  EXPECT_EQ(cards[0].idx, -1);
  EXPECT_EQ(cards[0].ncards, 1);
}

TEST(AutoconfigStamp, DayMonthYearAndTime) {
  std::tm t{};
  t.tm_mday = 3;
  t.tm_mon = 1;
  t.tm_year = 126;
  t.tm_hour = 7;
  t.tm_min = 5;
  t.tm_sec = 9;
  EXPECT_EQ(AutoconfigStamp(t), "03/02/2026 07:05:09");
}

constexpr char kStamp[] = "13/12/2026 17:40:00";

TEST(WriteDeviceLines, BracketsTheOldCardLinesAndAppendsANewBlock) {
  test::TempFolder dir;
  const std::string before =
      "Name=Main\r\n"
      "[GANTRY=1,4,1,7]\r\n"
      "[ --- KOVO Autoconfig Devices Ver 9.0 B4 ==> 01/01/2026 10:00:00 <== ----]\r\n"
      "gantry = 2,4,2,7\r\n"
      "USBPushpad=3,8\r\n"
      "Sound_disable=No\r\n";
  const std::string path = dir.write("kovo.ini", before);
  const std::vector<ConnectedCard> cards = {
      card(CardReach::Hid, 4, 7, 2, 2), card(CardReach::Hid, 92, 9, 1),
      card(CardReach::Hid, 92, 9, 4, 1, true), card(CardReach::Can, 6, 5002, -1)};
  const FileOutcome r = WriteDeviceLines(path, cards, false, kKovoVersionLabel, kStamp);
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(test::read_bytes(path),
            "Name=Main\r\n"
            "[GANTRY=1,4,1,7]\r\n"
            "[ --- KOVO Autoconfig Devices Ver 9.0 B4 ==> 01/01/2026 10:00:00 <== ----]\r\n"
            "[gantry = 2,4,2,7]\r\n"
            "[USBPushpad=3,8]\r\n"
            "Sound_disable=No\r\n"
            "[ --- KOVO Autoconfig Devices Ver 9.0 B4 ==> 13/12/2026 17:40:00 <== ----]\r\n"
            "GANTRY=2,4,2,7\r\n"
            "USBTiltarm=1,9\r\n"
            "USBAnalogic=4,9\r\n"
            "\r\n");
  EXPECT_EQ(test::read_bytes(path + ".bak"), before);
}

TEST(WriteDeviceLines, DefaultEntriesForEveryKindWithoutALine) {
  // A model type the table does not know is left out.
  const auto lines = DeviceLines({}, {card(CardReach::Hid, 91, 2, 5), card(CardReach::Hid, 200, 3, 6)},
                                 true, kKovoVersionLabel, kStamp);
  EXPECT_THAT(lines,
              ElementsAre("[ --- KOVO Autoconfig Devices Ver 9.0 B4 ==> 13/12/2026 17:40:00 <== ----]",
                          "USBPushpad=5,2", "GANTRY=0,4,1,0", "USBGaugedrive=0,0",
                          "USBTiltarm=0,0", "USBClickbox=0,0", "USBSpinwheel=0,0",
                          "USBAnalogic=0,0", ""));
}

TEST(WriteDeviceLines, AFailedBackupLeavesTheSettingsFileWhole) {
  test::TempFolder dir;
  const std::string before = "GANTRY=1,4,1,7\n";
  const std::string path = dir.write("kovo.ini", before);
  std::filesystem::create_directory(path + ".bak");  // the copy cannot be made
  const FileOutcome r =
      WriteDeviceLines(path, {card(CardReach::Hid, 4, 7, 2)}, false, kKovoVersionLabel, kStamp);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(test::read_bytes(path), before);
  const FileOutcome missing =
      WriteDeviceLines(dir.file("none.ini"), {}, false, kKovoVersionLabel, kStamp);
  EXPECT_FALSE(missing.ok);
  EXPECT_FALSE(std::filesystem::exists(dir.file("none.ini")));
}

TEST(WriteDeviceLines, KeepsTheFilesEncoding) {
  for (const std::string text : {"Name=Caf\xE9\r\nConfig_File=d\xE9j\xE0.vxs\r\n",
                                 "Name=Caf\xC3\xA9\r\nConfig_File=\xE6\x97\xA5/d\xC3\xA9j\xC3\xA0.vxs\r\n",
                                 "\xEF\xBB\xBFName=Caf\xC3\xA9\r\n"}) {
    test::TempFolder dir;
    const std::string path = dir.write("kovo.ini", text);
    ASSERT_TRUE(WriteDeviceLines(path, {}, false, kKovoVersionLabel, kStamp).ok);
    EXPECT_EQ(test::read_bytes(path),
              text + "[ --- KOVO Autoconfig Devices Ver 9.0 B4 ==> 13/12/2026 17:40:00 <== ----]\r\n\r\n");
  }
}

}  // namespace
}  // namespace kovo
