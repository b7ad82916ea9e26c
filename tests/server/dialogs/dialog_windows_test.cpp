// The dialogs' windows under the offscreen platform, driven with QTest: Cancel and Exit
// leave every file byte for byte, the buttons do what the lists show, and nothing a
// slot meets escapes as an exception.
#include <QCheckBox>
#include <QStyle>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "config_devices_window.h"
#include "file_bytes.h"
#include "loaded_script.h"
#include "multiple_scripts_window.h"
#include "recording_dialogs.h"
#include "script_device_idx_window.h"
#include "setup_window.h"
#include "temp_folder.h"

namespace kovo {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

using Dialogs = test::RecordingDialogs<test::box_text>;

void click(QAbstractButton* b) { QTest::mouseClick(b, Qt::LeftButton); }
// A check box without text is hit only on its box, at the left.
void toggle(QCheckBox* c) {
  QTest::mouseClick(c, Qt::LeftButton, {}, QPoint(c->style()->pixelMetric(QStyle::PM_IndicatorWidth) / 2 + 1, c->height() / 2));
}

// ---- Setup ----

class SetupWindowTest : public ::testing::Test {
 protected:
  test::TempFolder dir;
  Dialogs dialogs;
  std::string ini_text = "// cockpit\r\nname = My Cockpit\r\nGANTRY=1,4,1,7\r\nLocal_ip=No\r\n";
  std::string ini = dir.write("kovo.ini", ini_text);
};

TEST_F(SetupWindowTest, CancelLeavesTheFileByteForByte) {
  SetupWindow w(ini, ServerSettings{}, dialogs);
  w.show();
  EXPECT_EQ(w.edit(24)->text(), "MYCOCKPIT");
  w.edit(24)->clear();
  QTest::keyClicks(w.edit(24), "Other");
  toggle(w.check(20));
  EXPECT_FALSE(w.check(20)->isChecked());
  click(w.cancel_button());
  EXPECT_EQ(w.result(), QDialog::Rejected);
  EXPECT_EQ(test::read_bytes(ini), ini_text);
  EXPECT_THAT(dialogs.boxes, IsEmpty());
}

TEST_F(SetupWindowTest, SaveWritesWhatTheControlsShow) {
  SetupWindow w(ini, ServerSettings{}, dialogs);
  w.show();
  EXPECT_TRUE(w.check(20)->isChecked());   // no VARDO_DISABLE: cards on, as the server runs
  EXPECT_TRUE(w.check(12)->isChecked());   // client links on
  EXPECT_FALSE(w.check(33)->isChecked());
  EXPECT_TRUE(w.edit(34)->isEnabled());
  toggle(w.check(33));
  EXPECT_FALSE(w.edit(34)->isEnabled());
  w.edit(24)->clear();
  QTest::keyClicks(w.edit(24), "Left seat");
  click(w.save_button());
  EXPECT_EQ(w.result(), QDialog::Accepted);
  const std::string out = test::read_bytes(ini);
  EXPECT_EQ(out.rfind("// cockpit\r\nName=Left seat\r\nGANTRY=1,4,1,7\r\nLocal_ip=Yes\r\nMinimized=", 0), 0u);
  EXPECT_THAT(out, HasSubstr("Vardo_disable=No\r\n"));
}

TEST_F(SetupWindowTest, ThePickerGivesTheNameAloneInTheSettingsFolder) {
  dialogs.open_answer = dir.write("panel.vxs", "x");
  SetupWindow w(ini, ServerSettings{}, dialogs);
  w.show();
  click(w.script_picker());
  EXPECT_EQ(w.edit(26)->text(), "panel.vxs");
  ASSERT_TRUE(dialogs.open_request);
  EXPECT_EQ(dialogs.open_request->start_folder, dir.path().string());
  EXPECT_EQ(dialogs.open_request->filters.size(), 4u);
}

TEST_F(SetupWindowTest, AFileThatCannotBeReadOrWrittenIsAMessage) {
  {
    SetupWindow w(dir.file("missing.ini"), ServerSettings{}, dialogs);
    w.show();
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_THAT(dialogs.boxes[0], HasSubstr("missing.ini"));
    EXPECT_FALSE(w.save_button()->isEnabled());
  }
  dialogs.boxes.clear();
  const std::string ansi = dir.write("ansi.ini", "Name=Caf\xE9\r\n");
  SetupWindow w(ansi, ServerSettings{}, dialogs);
  w.show();
  w.edit(24)->setText(QString::fromUtf8("\xE6\x97\xA5"));
  click(w.save_button());
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_THAT(dialogs.boxes[0], HasSubstr("not saved"));
  EXPECT_TRUE(w.isVisible());
  EXPECT_EQ(test::read_bytes(ansi), "Name=Caf\xE9\r\n");
}

// ---- Config Devices ----

ConnectedCard card(CardReach reach, uint16_t tipo, uint16_t device, int32_t idx,
                   std::string product = "") {
  ConnectedCard c;
  c.reach = reach;
  c.tipo = tipo;
  c.device = device;
  c.idx = idx;
  c.product = std::move(product);
  return c;
}

class ConfigDevicesTest : public ::testing::Test {
 protected:
  test::TempFolder dir;
  Dialogs dialogs;
  std::string ini_text = "Name=Main\r\nGANTRY=1,4,1,7\r\n";
  std::string ini = dir.write("kovo.ini", ini_text);
  tlnodo tree;

  void SetUp() override {
    c_var out;
    out.link = LINK_VARDO_OUT;
    out.device = 3;
    out.entrada = 70;
    out.nombre = "LAMP";
    tree.add_variable(out, 0);
    c_var keys;
    keys.link = LINK_USB_PUSHPAD;
    keys.device = 5;
    keys.nombre = "KEYS";
    tree.add_variable(keys, 1);
  }
  std::vector<ConnectedCard> cards() {
    return {card(CardReach::Hid, 4, 7, -1, "<b>Panel</b>"), card(CardReach::Can, 91, 5002, -1)};
  }
};

TEST_F(ConfigDevicesTest, ListsWhatItHoldsAndLinksCardsOfTheSameKind) {
  ConfigDevicesWindow w(ini, dir.file("kovo.vxs"), tree, cards(), dialogs);
  w.show();
  ASSERT_EQ(w.connected_list()->count(), 2);
  EXPECT_TRUE(w.connected_list()->item(0)->text().startsWith("<b>Panel</b>"));
  ASSERT_EQ(w.definition_list()->count(), 2);
  EXPECT_THAT(w.definition_list()->item(0)->text().toStdString(), HasSubstr("Not Linked"));
  EXPECT_EQ(w.variable_list()->count(), 2);
  EXPECT_FALSE(w.link_button()->isEnabled());

  w.connected_list()->setCurrentRow(0);
  w.definition_list()->setCurrentRow(1);  // a Pushpad definition: another kind
  EXPECT_FALSE(w.link_button()->isEnabled());
  w.definition_list()->setCurrentRow(0);
  EXPECT_TRUE(w.link_button()->isEnabled());
  EXPECT_FALSE(w.ncards_edit()->isHidden());  // model 4 shows its card count
  click(w.link_button());
  EXPECT_EQ(w.cards()[0].idx, 3);
  EXPECT_EQ(w.cards()[0].ncards, 2);
  EXPECT_THAT(w.definition_list()->item(0)->text().toStdString(), HasSubstr("*LINKED*"));
  EXPECT_EQ(w.idx_edit()->text(), "3");
  EXPECT_FALSE(w.link_button()->isEnabled()) << "until the next selection";
  w.definition_list()->setCurrentRow(1);
  w.definition_list()->setCurrentRow(0);
  EXPECT_TRUE(w.link_button()->isEnabled());
}

TEST_F(ConfigDevicesTest, TheEditPanelRefusesABadIdxOrCount) {
  ConfigDevicesWindow w(ini, dir.file("kovo.vxs"), tree, cards(), dialogs);
  w.show();
  w.connected_list()->setCurrentRow(1);
  EXPECT_TRUE(w.ncards_edit()->isHidden());
  w.idx_edit()->setText("128");
  click(w.ok_button());
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_THAT(dialogs.boxes[0], HasSubstr("0 to 127"));
  EXPECT_EQ(w.cards()[1].idx, -1);
  w.idx_edit()->setText("5");
  click(w.ok_button());
  EXPECT_EQ(w.cards()[1].idx, 5);
  EXPECT_THAT(w.definition_list()->item(1)->text().toStdString(), HasSubstr("*LINKED*"));
}

TEST_F(ConfigDevicesTest, CancelAsksAndLeavesTheFileByteForByte) {
  ConfigDevicesWindow w(ini, dir.file("kovo.vxs"), tree, cards(), dialogs);
  w.show();
  w.connected_list()->setCurrentRow(0);
  w.definition_list()->setCurrentRow(0);
  click(w.link_button());
  dialogs.answer = BoxAnswer::No;
  click(w.cancel_button());
  EXPECT_TRUE(w.isVisible());
  dialogs.answer = BoxAnswer::Yes;
  click(w.cancel_button());
  EXPECT_FALSE(w.isVisible());
  EXPECT_FALSE(w.saved());
  EXPECT_THAT(dialogs.boxes, ElementsAre("Are you sure ?", "Are you sure ?"));
  EXPECT_EQ(test::read_bytes(ini), ini_text);
  EXPECT_FALSE(fs::exists(ini + ".bak"));
}

TEST_F(ConfigDevicesTest, SaveWritesTheBlockAndClearAllUnlinks) {
  ConfigDevicesWindow w(ini, dir.file("kovo.vxs"), tree, cards(), dialogs);
  w.show();
  dialogs.answer = BoxAnswer::Yes;
  w.connected_list()->setCurrentRow(1);
  w.definition_list()->setCurrentRow(1);
  click(w.link_button());
  w.connected_list()->setCurrentRow(0);
  w.definition_list()->setCurrentRow(0);
  click(w.link_button());
  click(w.clear_button());
  EXPECT_EQ(w.cards()[0].idx, -1);
  w.connected_list()->setCurrentRow(1);
  w.definition_list()->setCurrentRow(1);
  click(w.link_button());
  click(w.default_entries());
  click(w.save_button());
  EXPECT_TRUE(w.saved());
  const std::string out = test::read_bytes(ini);
  EXPECT_THAT(out, HasSubstr("Name=Main\r\n[GANTRY=1,4,1,7]\r\n[ --- KOVO Autoconfig Devices Ver 9.0 B4 ==> "));
  EXPECT_THAT(out, HasSubstr(" <== ----]\r\nUSBPushpad=5,5002\r\nGANTRY=0,4,1,0\r\nUSBGaugedrive=0,0\r\n"));
  EXPECT_EQ(test::read_bytes(ini + ".bak"), ini_text);
}

TEST_F(ConfigDevicesTest, MoreThanNinetyNineDefinitionsIsAMessage) {
  tlnodo big;
  for (int i = 0; i < 105; ++i) {
    c_var v;
    v.link = LINK_VARDO_SW;
    v.device = i;
    big.add_variable(v, i);
  }
  ConfigDevicesWindow w(ini, dir.file("kovo.vxs"), big, cards(), dialogs);
  w.show();
  EXPECT_EQ(w.definition_list()->count(), 99);
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_THAT(dialogs.boxes[0], HasSubstr("more than 99"));
}

// ---- Multiple Scripts and Script Device IDX ----

class MultipleScriptsTest : public ::testing::Test {
 protected:
  test::TempFolder dir;
  Dialogs dialogs;
  std::string ini_text = "Name=Main\r\nCONFIG_FILE=kovo.vxs\r\n";
  std::string ini = dir.write("kovo.ini", ini_text);
  void SetUp() override {
    dir.write("KOVO_Scripts/a.txt", "Var 0001, Name Lamp, Link USB_TILTARM, Device 2\r\n");
    dir.write("KOVO_Scripts/b.txt", "// b\r\nVar 0001, Name Gear\r\n");
    fs::create_directories(dir.path() / "KOVO_Scripts/Temp");
    fs::create_directories(dir.path() / "KOVO_Scripts/Loaded");
    dir.write("kovo.lst", "old\r\n");
  }
  QListWidgetItem* available(MultipleScriptsWindow& w, int row) { return w.available_list()->item(row); }
  void double_click(QListWidget* list, int row) {
    QListWidgetItem* item = list->item(row);
    const QPoint at = list->visualItemRect(item).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
  }
};

TEST_F(MultipleScriptsTest, ExitLeavesEveryFileByteForByte) {
  MultipleScriptsWindow w(ini, dialogs);
  w.show();
  ASSERT_EQ(w.available_list()->count(), 2);
  EXPECT_EQ(available(w, 0)->text(), "[ ]a.txt");
  w.available_list()->setCurrentRow(1);
  click(w.button("View Code"));
  EXPECT_EQ(w.code_view()->toPlainText(), "// b\nVar 0001, Name Gear\n");
  w.available_list()->setCurrentRow(0);
  EXPECT_EQ(w.code_view()->toPlainText(), "");
  double_click(w.available_list(), 0);
  EXPECT_EQ(available(w, 0)->text(), "[*]a.txt");
  ASSERT_EQ(w.device_list()->count(), 1);
  dialogs.answer = BoxAnswer::Yes;
  click(w.button("Exit"));
  EXPECT_FALSE(w.isVisible());
  EXPECT_EQ(test::read_bytes(ini), ini_text);
  EXPECT_EQ(test::read_bytes(dir.file("kovo.lst")), "old\r\n");
  EXPECT_TRUE(fs::is_empty(dir.path() / "KOVO_Scripts/Loaded"));
}

TEST_F(MultipleScriptsTest, EditRenumbersAndSaveSwitchesToTheList) {
  MultipleScriptsWindow w(ini, dialogs);
  std::vector<int32_t> asked;
  w.ask_device_number = [&](int32_t current) -> std::optional<int32_t> {
    asked.push_back(current);
    return 9;
  };
  w.show();
  w.available_list()->setCurrentRow(0);
  click(w.button("Load Script"));
  w.available_list()->setCurrentRow(1);
  click(w.button("Load Script"));
  EXPECT_EQ(w.loaded_list()->count(), 2);
  EXPECT_FALSE(w.button("Edit")->isEnabled());
  w.device_list()->setCurrentRow(0);
  EXPECT_TRUE(w.button("Edit")->isEnabled());
  click(w.button("Edit"));
  EXPECT_THAT(asked, ElementsAre(2));
  EXPECT_EQ(w.device_list()->item(0)->text().toStdString(),
            "a.txt                  Tiltarm   9");
  dialogs.answer = BoxAnswer::Yes;
  click(w.button("Save && Exit"));
  EXPECT_EQ(w.result(), QDialog::Accepted);
  EXPECT_EQ(test::read_bytes(dir.file("kovo.lst")),
            ".\\KOVO_Scripts\\Loaded\\a.txt\r\n.\\KOVO_Scripts\\Loaded\\b.txt\r\n");
  EXPECT_EQ(test::read_bytes(ini), "Name=Main\r\nCONFIG_FILE=kovo.lst\r\n");
  EXPECT_EQ(test::read_bytes(dir.path() / "KOVO_Scripts/Loaded/a.txt"),
            "VAR 0001, NAME 0LAMP, LINK USB_TILTARM, DEVICE 9 // #SC#a.txt#\r\n");
}

TEST_F(MultipleScriptsTest, AnExceptionInAHandlerBecomesAMessage) {
  MultipleScriptsWindow w(ini, dialogs);
  w.ask_device_number = [](int32_t) -> std::optional<int32_t> { throw std::runtime_error("boom"); };
  w.show();
  double_click(w.available_list(), 0);
  w.device_list()->setCurrentRow(0);
  click(w.button("Edit"));
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_THAT(dialogs.boxes[0], HasSubstr("boom"));
}

TEST(MultipleScriptsWindow, WithoutTheScriptFolderSaysWhereItLooked) {
  test::TempFolder dir;
  Dialogs dialogs;
  MultipleScriptsWindow w(dir.write("kovo.ini", "CONFIG_FILE=kovo.vxs\r\n"), dialogs);
  w.show();
  EXPECT_EQ(w.available_list()->count(), 0);
  EXPECT_THAT(dialogs.boxes,
              ElementsAre("Script folder not found: " + (dir.path() / "KOVO_Scripts").string()));
}

TEST(ScriptDeviceIdxWindow, TakesZeroTo127AndCancels) {
  Dialogs dialogs;
  ScriptDeviceIdxWindow w(3, dialogs);
  w.show();
  EXPECT_EQ(w.windowTitle(), "Script Device IDX");
  EXPECT_EQ(w.edit()->text(), "3");
  EXPECT_EQ(w.edit()->maxLength(), 3);
  for (const char* bad : {"128", "-1", "x", ""}) {
    w.edit()->setText(bad);
    click(w.ok_button());
    EXPECT_TRUE(w.isVisible()) << bad;
  }
  EXPECT_EQ(dialogs.boxes.size(), 4u);
  w.edit()->setText("127");
  click(w.ok_button());
  EXPECT_EQ(w.number(), 127);
  EXPECT_EQ(w.result(), QDialog::Accepted);

  ScriptDeviceIdxWindow c(3, dialogs);
  c.show();
  click(c.cancel_button());
  EXPECT_EQ(c.result(), QDialog::Rejected);
  EXPECT_FALSE(c.number());
}

}  // namespace
}  // namespace kovo
