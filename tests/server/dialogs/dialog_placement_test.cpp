// The server's dialogs open over the main window inside the screen's available area,
// whatever edge the main window stands at. The screen is 1366 x 768 with window frames,
// as the offscreen platform makes it from the file main() writes; there is no window
// manager to pull a stray edge back.
#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <ostream>
#include <string>

#include "multiple_scripts_window.h"
#include "recording_dialogs.h"
#include "script_device_idx_window.h"
#include "setup_window.h"
#include "temp_folder.h"
#include "theme.h"
#include "window_placement.h"

namespace kovo {
namespace {

using Dialogs = test::RecordingDialogs<test::box_text>;

QRect available() { return QGuiApplication::primaryScreen()->availableGeometry(); }

// The frame of the modal dialog that `open` shows, taken once it is on screen; the
// dialog is then closed and `open` returns.
QRect frame_of_modal(const std::function<void()>& open) {
  QRect frame;
  QTimer::singleShot(0, [&frame] {
    if (!QTest::qWaitFor([] { return QApplication::activeModalWidget() != nullptr; }, 10000))
      return;
    auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (d == nullptr) return;
    // On a real X server the geometry arrives with the window's first exposure; a dialog
    // never exposed gives no frame.
    if (QTest::qWaitForWindowExposed(d)) {
      QCoreApplication::processEvents();
      frame = d->frameGeometry();
    }
    d->done(QDialog::Rejected);
  });
  open();
  return frame;
}

struct Placement {
  const char* name;
  // Where the main window's frame stands: 'L' at the left edge, 'R' at the right, 'B' at
  // the bottom right.
  char edge;
  std::function<void(QWidget& main, const test::TempFolder& dir, Dialogs& dialogs)> open;
};

void PrintTo(const Placement& p, std::ostream* os) { *os << p.name << " at " << p.edge; }

class DialogPlacement : public ::testing::TestWithParam<Placement> {
 protected:
  Theme theme{*qApp};  // as kovo makes it: it keeps placed windows on screen
  test::TempFolder dir;
  Dialogs dialogs;
};

TEST_P(DialogPlacement, TheDialogLiesInsideTheAvailableArea) {
  const Placement& p = GetParam();
  dir.write("kovo.ini", "CONFIG_FILE=kovo.vxs\r\n");
  QWidget main;
  main.resize(1000, 600);
  const QRect area = available();
  QRect at(area.topLeft(), main.size());
  if (p.edge == 'R') at.moveRight(area.right());
  if (p.edge == 'B') at.moveBottomRight(area.bottomRight());
  main.move(at.topLeft());
  main.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));

  const QRect frame = frame_of_modal([&] { p.open(main, dir, dialogs); });
  ASSERT_FALSE(frame.isEmpty());
  EXPECT_TRUE(area.contains(frame)) << p.name << ": frame " << frame.x() << "," << frame.y()
                                    << " " << frame.width() << "x" << frame.height();
}

INSTANTIATE_TEST_SUITE_P(
    ServerDialogs, DialogPlacement,
    ::testing::Values(
        // Setup is wider than the main window: centred over it, it stuck out on the left.
        Placement{"Setup", 'L',
                  [](QWidget& main, const test::TempFolder& dir, Dialogs& dialogs) {
                    RunSetupDialog(&main, dir.file("kovo.ini"), ServerSettings{}, dialogs);
                  }},
        Placement{"Setup", 'R',
                  [](QWidget& main, const test::TempFolder& dir, Dialogs& dialogs) {
                    RunSetupDialog(&main, dir.file("kovo.ini"), ServerSettings{}, dialogs);
                  }},
        // Multiple Scripts opens at the main window's corner and runs off the bottom.
        Placement{"MultipleScripts", 'B',
                  [](QWidget& main, const test::TempFolder& dir, Dialogs& dialogs) {
                    RunMultipleScriptsDialog(&main, dir.file("kovo.ini"), dialogs);
                  }},
        // Script Device IDX opens right of its button, which is near the screen's edge.
        Placement{"ScriptDeviceIdx", 'B',
                  [](QWidget& main, const test::TempFolder&, Dialogs& dialogs) {
                    auto* button = new QPushButton("IDX", &main);
                    button->move(main.width() - 100, main.height() - 40);
                    button->show();
                    AskScriptDeviceIdx(button, 3, dialogs);
                  }}),
    [](const ::testing::TestParamInfo<Placement>& info) {
      return std::string(info.param.name) + "_" + info.param.edge;
    });

// A window without a parent, placed beside another (the monitor's information window),
// is brought inside by the call its opener makes.
TEST(DialogPlacementByCall, AWindowBesideAnotherIsBroughtInside) {
  const QRect area = available();
  QWidget main;
  main.resize(600, 400);
  main.move(area.right() - 600, area.bottom() - 400);
  main.show();
  main.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
  QWidget info;
  info.resize(400, 300);
  info.move(main.mapToGlobal(QPoint(200, 20)));
  KeepOnScreen(info);
  info.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&info));
  EXPECT_TRUE(area.contains(info.frameGeometry()));
}

// A dialog that no code placed is left where Qt puts it: over the middle of its parent.
TEST(DialogPlacementByQt, AnUnplacedDialogStaysCentredOverItsParent) {
  Theme theme(*qApp);
  QWidget main;
  main.resize(600, 400);
  main.move(available().center() - QPoint(300, 200));
  main.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
  QDialog d(&main);
  d.resize(200, 100);
  const QRect frame = frame_of_modal([&] { d.exec(); });
  // Qt allows for a title bar it guesses: near the centre, not on it.
  EXPECT_TRUE(main.frameGeometry().contains(frame.center()));
}

}  // namespace
}  // namespace kovo

// The offscreen platform's default screen (800 x 600) is narrower than Setup; this one is
// as wide as a small laptop's, with frames round the windows. Another platform named in
// the environment (xcb on a bare X server, say) is kept.
int main(int argc, char** argv) {
  kovo::test::TempFolder config;
  const std::string file = config.write(
      "screen.json",
      R"({"windowFrameMargins": true, "screens": [{"name": "Laptop", "x": 0, "y": 0,)"
      R"( "width": 1366, "height": 768, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
  const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
  if (platform.isEmpty() || platform == "offscreen")
    qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + file.c_str());
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
