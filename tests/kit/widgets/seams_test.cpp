#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWidget>

#include "desktop.h"
#include "testing/recording_tray.h"
#include "tray.h"

namespace kovo {
namespace {

TEST(Tray, HidingUsesTheTrayOrMinimisesWithoutOne) {
  for (bool has_tray : {true, false}) {
    SCOPED_TRACE(has_tray);
    QWidget window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    test::RecordingTray tray;
    tray.has_tray = has_tray;
    hide_to_tray(window, tray);
    EXPECT_EQ(window.isVisible(), !has_tray);
    EXPECT_EQ(window.isMinimized(), !has_tray);
    EXPECT_EQ(tray.shown(), has_tray);

    tray.set_left_click([&] { restore_from_tray(window, tray); });
    tray.click();
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.isMinimized());
    EXPECT_FALSE(tray.shown());
  }
}

TEST(Tray, TheRealIconKnowsThereIsNoTrayOffscreen) {
  SystemTrayIcon tray;
  EXPECT_FALSE(tray.available());
  QWidget window;
  window.show();
  hide_to_tray(window, tray);
  EXPECT_TRUE(window.isMinimized());
  restore_from_tray(window, tray);
  EXPECT_FALSE(window.isMinimized());
}

TEST(Desktop, RefusesWhatCannotBeOpened) {
  // Only refusals: anything valid would start the desktop's applications.
  QtDesktop desktop;
  EXPECT_FALSE(desktop.open_folder("/no/such/folder/kovo"));
  EXPECT_FALSE(desktop.open_folder(""));
  EXPECT_FALSE(desktop.open_document("/no/such/file/kovo.ini"));
  EXPECT_FALSE(desktop.open_web_address("not an address"));
  EXPECT_FALSE(desktop.open_web_address(""));
}

}  // namespace
}  // namespace kovo
