// The log, busy, Files and Group Files windows under the offscreen platform.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <fstream>

#include "compile_windows.h"
#include "recording_dialogs.h"
#include "session.h"
#include "temp_folder.h"

namespace kovo {
namespace {

TEST(CompileWindows, LogShowsTheLinesAndOneMark) {
  LogWindow log;
  log.show();
  log.show_report({{"Phase 2", "ERROR! - Operand missing"}, true, 1});
  EXPECT_EQ(log.text()->toPlainText(), "Phase 2\nERROR! - Operand missing");
  EXPECT_TRUE(log.failure_mark()->isVisible());
  EXPECT_FALSE(log.success_mark()->isVisible());
  // A file name from the system (UTF-8) and a message of the language file (8-bit).
  log.show_report({{"Open file \"/home/jos\xc3\xa9/a.txt\"", "L\xednea"}, false, 1});
  EXPECT_EQ(log.text()->toPlainText(),
            QString::fromUtf8("Open file \"/home/jos\xc3\xa9/a.txt\"\nL\xc3\xadnea"));
  log.show_report({{"  .OK."}, false, 1});
  EXPECT_FALSE(log.failure_mark()->isVisible());
  EXPECT_TRUE(log.success_mark()->isVisible());
  QTest::mouseClick(log.ok_button(), Qt::LeftButton);
  EXPECT_EQ(log.result(), QDialog::Accepted);
}

TEST(CompileWindows, BusyBarMovesOneStepAtATime) {
  BusyWindow busy;
  busy.start();
  EXPECT_TRUE(busy.isVisible());
  EXPECT_EQ(busy.bar()->value(), 0);
  std::vector<int> seen;
  for (int i = 0; i < 12; ++i) {
    busy.step();
    seen.push_back(busy.bar()->value());
  }
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 9, 8}));
  busy.stop();
  EXPECT_FALSE(busy.isVisible());
  busy.start();
  EXPECT_EQ(busy.bar()->value(), 0);
}

class SessionWindows : public ::testing::Test {
 protected:
  SessionWindows() : session(folder.path().string() + "/", dialogs), commands(session) {
    session.load_language();
    dialogs.boxes.clear();
  }
  test::TempFolder folder;
  test::RecordingDialogs<> dialogs;
  ConfigSession session;
  CompileCommands commands;
};

TEST_F(SessionWindows, FilesWindowChoosesInputAndOutput) {
  FilesWindow w(commands, dialogs, session.lang());
  w.show();
  dialogs.open_answer = (folder.path() / "missing.txt").string();
  QTest::mouseClick(w.input_button(), Qt::LeftButton);
  EXPECT_EQ(w.input_field()->text(), "");
  dialogs.open_answer = folder.write("a.txt", std::string("Var 0001\n"));
  QTest::mouseClick(w.input_button(), Qt::LeftButton);
  EXPECT_EQ(w.input_field()->text().toStdString(), *dialogs.open_answer);
  dialogs.save_answer = folder.write("out.vxs", std::string("x"));
  dialogs.answer = BoxAnswer::No;
  QTest::mouseClick(w.output_button(), Qt::LeftButton);
  EXPECT_EQ(w.output_field()->text(), "");
  EXPECT_FALSE(commands.ready_to_compile());
  dialogs.answer = BoxAnswer::Yes;
  QTest::mouseClick(w.output_button(), Qt::LeftButton);
  EXPECT_EQ(w.output_field()->text().toStdString(), *dialogs.save_answer);
  EXPECT_TRUE(commands.ready_to_compile());
}

TEST_F(SessionWindows, GroupFilesWindowSavesTheListOnClose) {
  session.settings().set_batch_list({"one.txt"});
  GroupFilesWindow w(session);
  w.show();
  EXPECT_EQ(w.text()->toPlainText(), "one.txt");
  w.text()->setPlainText("one.txt\ntwo.txt");
  w.close();
  EXPECT_EQ(session.settings().batch_list(), (std::vector<std::string>{"one.txt", "two.txt"}));
  std::ifstream ini(folder.path() / "Config_kovo.ini");
  std::string first, second, third;
  std::getline(ini, first);
  std::getline(ini, second);
  std::getline(ini, third);
  while (!second.empty() && second.back() == '\r') second.pop_back();
  EXPECT_EQ(second, "one.txt");
}

}  // namespace
}  // namespace kovo

#include <QTreeWidget>

#include "fake_hid.h"
#include "usb_picker_window.h"

namespace kovo {
namespace {

TEST(UsbPickerWindowTest, FollowsPlugAndUnplugAndChoosesWithADoubleClick) {
  hid::FakeController controller;
  test::RecordingDialogs<> dialogs;
  hid::DeviceInfo a;
  a.path = "/dev/hidraw1";
  a.product = "Usb tiltarm";
  a.product_id = 3;
  a.instance = 2;
  a.serial = "TA-0042";
  controller.add_device(a);
  UsbPickerWindow w(controller, dialogs, 3);
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  ASSERT_EQ(w.tree()->topLevelItemCount(), 1);
  EXPECT_EQ(w.tree()->topLevelItem(0)->text(0), "Usb tiltarm  -  TA-0042  -  Device=2");

  hid::DeviceInfo b = a;
  b.path = "/dev/hidraw2";
  b.instance = 5;
  controller.add_device(b);
  w.poll();
  ASSERT_EQ(w.tree()->topLevelItemCount(), 2);
  controller.remove_device(a.path);
  w.poll();
  ASSERT_EQ(w.tree()->topLevelItemCount(), 1);

  const QRect r = w.tree()->visualItemRect(w.tree()->topLevelItem(0));
  dialogs.answer = BoxAnswer::No;
  QTest::mouseClick(w.tree()->viewport(), Qt::LeftButton, {}, r.center());
  QTest::mouseDClick(w.tree()->viewport(), Qt::LeftButton, {}, r.center());
  EXPECT_EQ(w.result(), QDialog::Accepted);
  EXPECT_EQ(w.respuesta(), 5);
  EXPECT_EQ(dialogs.boxes.size(), 1u);
}

}  // namespace
}  // namespace kovo
