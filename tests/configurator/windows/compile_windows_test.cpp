// The log, busy, Files and Group Files windows under the offscreen platform.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QTextBlock>
#include <QTextLayout>
#include <QApplication>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <fstream>

#include "file_bytes.h"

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

TEST(CompileWindows, LogShowsALongPathWholeByWrappingIt) {
  LogWindow log;
  log.show();
  const std::string path = "/tmp/config_kovo-0123456789abcdef/" + std::string(120, 'x') + "/Config_kovo.tmp";
  log.show_report({{"Open file \"" + path + "\"", "ERROR! - Operand missing"}, true, 1});
  QApplication::processEvents();
  // Nothing lies beyond the right edge: the line wraps instead, and the whole path is there.
  EXPECT_EQ(log.text()->horizontalScrollBar()->maximum(), 0);
  ASSERT_NE(log.text()->document()->firstBlock().layout(), nullptr);
  EXPECT_GT(log.text()->document()->firstBlock().layout()->lineCount(), 1);
  EXPECT_TRUE(log.text()->toPlainText().contains(QString::fromStdString(path)));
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

// Shift+Enter puts a line separator inside the paragraph: it still ends a path.
TEST_F(SessionWindows, GroupFilesWindowTakesShiftEnterAsANewLine) {
  session.settings().set_batch_list({"one.txt"});
  GroupFilesWindow w(session);
  w.show();
  w.text()->moveCursor(QTextCursor::End);
  QTest::keyClick(w.text(), Qt::Key_Return, Qt::ShiftModifier);
  QTest::keyClicks(w.text(), "two.txt");
  w.close();
  EXPECT_EQ(session.settings().batch_list(), (std::vector<std::string>{"one.txt", "two.txt"}));
}

// Lines that are not UTF-8 (Windows-1252 names, a no-break space) come back byte for
// byte when the window closes without an edit; a typed line takes the file's encoding.
TEST_F(SessionWindows, GroupFilesWindowKeepsTheBytesOfLinesNotEdited) {
  struct Case {
    const char* name;
    std::string lines;   // the batch list in Config_kovo.ini
    QString typed;       // a line added in the window, or none
    std::string written; // the added line as the file then holds it
  };
  const std::string ansi = "/src/ca\xF1" "a.txt\r\n\r\n/src/a\xA0" "b.txt\r\n";
  const std::string utf8 = "/src/ca\xC3\xB1" "a.txt\r\n";
  for (const Case& c : {Case{"ansi, closed", ansi, {}, {}},
                        Case{"ansi, typed", ansi, QString::fromUtf8("/src/ni\xC3\xB1o \xE2\x82\xAC.txt"),
                             "/src/ni\xF1o \x80.txt"},
                        Case{"utf-8, typed", utf8, QString::fromUtf8("/src/ni\xC3\xB1o.txt"),
                             "/src/ni\xC3\xB1o.txt"},
                        Case{"ascii, typed", "/src/a.txt\r\n", QString::fromUtf8("/src/ni\xC3\xB1o.txt"),
                             "/src/ni\xC3\xB1o.txt"}}) {
    SCOPED_TRACE(c.name);
    folder.write("Config_kovo.ini", "2\r\n" + c.lines);
    session.start({});
    GroupFilesWindow w(session);
    w.show();
    if (!c.typed.isEmpty()) {
      QTextCursor end(w.text()->document());
      end.movePosition(QTextCursor::End);
      end.insertText(QLatin1Char('\n') + c.typed);
      w.text()->setTextCursor(end);
    }
    QTest::keyClick(&w, Qt::Key_Escape);
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(test::read_bytes(folder.file("Config_kovo.ini")),
              "2\r\n" + c.lines + (c.written.empty() ? "" : c.written + "\r\n"));
  }
  EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(SessionWindows, GroupFilesWindowStaysOpenOnALineTheFileCannotHold) {
  const std::string ini = "2\r\n/src/ca\xF1" "a.txt\r\n";
  folder.write("Config_kovo.ini", ini);
  session.start({});
  GroupFilesWindow w(session);
  w.show();
  w.text()->appendPlainText(QString::fromUtf8("/src/\xC5\x82\xC3\xB3" "d\xC5\xBA.txt"));  // Polish
  QTest::keyClick(&w, Qt::Key_Escape);
  EXPECT_TRUE(w.isVisible());
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0].icon, BoxIcon::Error);
  EXPECT_EQ(test::read_bytes(folder.file("Config_kovo.ini")), ini);
  EXPECT_EQ(session.settings().batch_list(), (std::vector<std::string>{"/src/ca\xF1" "a.txt"}));
  w.text()->setPlainText(QStringLiteral("/src/lodz.txt"));
  QTest::keyClick(&w, Qt::Key_Escape);
  EXPECT_FALSE(w.isVisible());
  EXPECT_EQ(test::read_bytes(folder.file("Config_kovo.ini")), "2\r\n/src/lodz.txt\r\n");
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
