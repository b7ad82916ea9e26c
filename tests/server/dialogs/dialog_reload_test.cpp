// The settings dialogs plugged into the main window as kovo plugs them, opened from its
// buttons and driven with QTest: Setup reloads only when saved; Config Devices and
// Multiple Scripts reload whatever closed them, with the script back; Cancel and Exit
// leave every file byte for byte.
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <gmock/gmock.h>

#include <filesystem>
#include <functional>

#include "config_devices_window.h"
#include "dialog_hooks.h"
#include "file_bytes.h"
#include "help_key.h"
#include "multiple_scripts_window.h"
#include "setup_window.h"
#include "window_fixture.h"

namespace kovo {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

const auto* const kApp = ::testing::AddGlobalTestEnvironment(new test::ThemeEnvironment);

class DialogReload : public test::WindowFixture {
 protected:
  // Plugs the dialogs in as programs/kovo/main.cpp does.
  void plug() {
    const DialogParent parent = [this] { return static_cast<QWidget*>(window.get()); };
    logic->hooks.setup = SetupDialogHook(*runtime, dialogs, parent, &logic->documents());
    logic->hooks.multi_scripts = MultipleScriptsDialogHook(*runtime, dialogs, parent);
    logic->hooks.config_devices = [show = ConfigDevicesDialogHook(*runtime, dialogs, parent)](
                                      std::vector<DeviceLinkEntry>& devices) {
      show(ConnectedCardsOf(devices));
    };
  }
  // Runs `act` on the modal dialog of type W once it is shown (the button that opens it
  // only returns when it closes).
  template <class W>
  void when_shown(std::function<void(W&)> act) {
    auto* timer = new QTimer(QApplication::instance());
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
      if (auto* w = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
        if (auto* d = dynamic_cast<W*>(w)) {
          timer->stop();
          timer->deleteLater();
          act(*d);
        }
      }
    });
    timer->start();
  }
  std::string ini_bytes() { return test::read_bytes(dir.file("kovo.ini")); }
};

TEST_F(DialogReload, F1InSetupOpensKovosHelpPageInTheChosenLanguage) {
  start(base_ini() + "MINIMIZED=NO\n");
  ASSERT_TRUE(running());
  plug();
  std::vector<std::string> asked;
  when_shown<SetupWindow>([&](SetupWindow& w) {
    asked = test::help_pages_on_f1(w, folder, desktop);
    QTest::mouseClick(w.cancel_button(), Qt::LeftButton);
  });
  click("Setup");
  EXPECT_THAT(asked, ElementsAre(folder + "help/en/kovo.html", folder + "help/es/kovo.html"));
}

TEST_F(DialogReload, SetupReloadsOnlyWhenSaved) {
  start(base_ini() + "MINIMIZED=NO\n");
  ASSERT_TRUE(running());
  plug();
  const std::string before = ini_bytes();
  when_shown<SetupWindow>([](SetupWindow& w) {
    w.edit(24)->setText("Changed");
    QTest::mouseClick(w.cancel_button(), Qt::LeftButton);
  });
  click("Setup");
  EXPECT_EQ(count("*RELOADING KOVO*"), 0u);
  EXPECT_EQ(ini_bytes(), before);

  when_shown<SetupWindow>([](SetupWindow& w) {
    w.edit(24)->setText("Right seat");
    QTest::mouseClick(w.save_button(), Qt::LeftButton);
  });
  click("Setup");
  EXPECT_EQ(count("*RELOADING KOVO*"), 1u);
  EXPECT_THAT(ini_bytes(), HasSubstr("\r\nName=Right seat\r\n"));
  ASSERT_TRUE(running());
  EXPECT_EQ(runtime->settings().settings.name, "RIGHTSEAT");
  EXPECT_EQ(runtime->kovp_port_label(), std::to_string(port));  // the port kept
}

TEST_F(DialogReload, ConfigDevicesReloadsWithTheScriptWhateverClosesIt) {
  start(base_ini() + "MINIMIZED=NO\n");
  ASSERT_TRUE(running());
  plug();
  click("Empty Script");
  ASSERT_TRUE(running());
  ASSERT_TRUE(runtime->empty_script());
  cards->devices().create_virtual_device(kTypeTiltarm, 5);
  const std::string before = ini_bytes();
  dialogs.answer = BoxAnswer::Yes;
  std::vector<std::string> listed;
  when_shown<ConfigDevicesWindow>([&](ConfigDevicesWindow& w) {
    for (int i = 0; i < w.connected_list()->count(); ++i)
      listed.push_back(w.connected_list()->item(i)->text().toStdString());
    QTest::mouseClick(w.cancel_button(), Qt::LeftButton);
  });
  click("Config Devices");
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_THAT(listed[0], HasSubstr("USBTiltarm"));
  EXPECT_THAT(listed[1], HasSubstr("USBTiltarm(A)"));
  EXPECT_EQ(count("*RELOADING KOVO*"), 2u);
  EXPECT_FALSE(runtime->empty_script());
  EXPECT_EQ(ini_bytes(), before);
  EXPECT_FALSE(std::filesystem::exists(dir.file("kovo.ini.bak")));

  ASSERT_TRUE(running());
  cards->devices().create_virtual_device(kTypeTiltarm, 5);
  when_shown<ConfigDevicesWindow>([&](ConfigDevicesWindow& w) {
    w.connected_list()->setCurrentRow(0);
    w.idx_edit()->setText("4");
    QTest::mouseClick(w.ok_button(), Qt::LeftButton);
    QTest::mouseClick(w.save_button(), Qt::LeftButton);
  });
  click("Config Devices");
  EXPECT_EQ(count("*RELOADING KOVO*"), 3u);
  EXPECT_THAT(ini_bytes(), HasSubstr("<== ----]\r\nUSBTiltarm=4,1005\r\n"));
  ASSERT_TRUE(running());
  ASSERT_EQ(runtime->settings().card_table.size(), 1u);
  EXPECT_EQ(runtime->settings().card_table[0].idx, 4);
}

TEST_F(DialogReload, MultipleScriptsReloadsAfterExitAndLeavesTheFiles) {
  start(base_ini() + "MINIMIZED=NO\n");
  ASSERT_TRUE(running());
  plug();
  dir.write("KOVO_Scripts/a.txt", "Var 0001, Name A\r\n");
  std::filesystem::create_directories(dir.path() / "KOVO_Scripts/Temp");
  const std::string before = ini_bytes();
  dialogs.answer = BoxAnswer::Yes;
  when_shown<MultipleScriptsWindow>([](MultipleScriptsWindow& w) {
    w.available_list()->setCurrentRow(0);
    QTest::mouseClick(w.button("View Code"), Qt::LeftButton);
    QTest::mouseClick(w.button("Exit"), Qt::LeftButton);
  });
  click("Multi-Scripts");
  EXPECT_EQ(count("*RELOADING KOVO*"), 1u);
  EXPECT_EQ(ini_bytes(), before);
  EXPECT_FALSE(std::filesystem::exists(dir.file("kovo.lst")));
}

}  // namespace
}  // namespace kovo
