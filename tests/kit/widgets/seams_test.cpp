#include <gtest/gtest.h>

#include <QApplication>
#include <QProcess>
#include <QTest>
#include <QWidget>

#include <filesystem>

#include "desktop.h"
#include "help_pages.h"
#include "recording_dialogs.h"
#include "temp_folder.h"
#include "testing/recording_desktop.h"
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

TEST(Desktop, ADocumentWhoseOpenerGivesUpIsReportedWhenItEnds) {
  // A stand-in for xdg-open keeps the path it was given and ends with the code in "code":
  // 4 as xdg-open ends when nothing opens the document's type, 0 when something did.
  const test::TempFolder folder;
  const std::string document = folder.write("listing.txt", "text");
  const std::string opener = folder.write(
      "bin/xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > '" + folder.file("given") + "'\nexit $(cat '" +
                          folder.file("code") + "')\n");
  std::filesystem::permissions(opener, std::filesystem::perms(0755));
  const QByteArray path = qgetenv("PATH");
  qputenv("PATH", QByteArray::fromStdString(folder.file("bin")) + ":" + path);
  struct RestorePath {
    QByteArray path;
    ~RestorePath() { qputenv("PATH", path); }
  } restore{path};

  QtDesktop desktop;
  for (const int code : {4, 0}) {
    SCOPED_TRACE(code);
    folder.write("code", std::to_string(code));
    int gave_up = 0;
    ASSERT_TRUE(desktop.open_document_watched(document, [&] { ++gave_up; }));
    // The stand-in's process goes away once it has ended and been seen to.
    ASSERT_TRUE(QTest::qWaitFor(
        [] { return QCoreApplication::instance()->findChildren<QProcess*>().isEmpty(); }, 20000));
    EXPECT_EQ(gave_up, code == 0 ? 0 : 1);
    EXPECT_EQ(test::read_bytes(folder.file("given")), document);
  }
}

TEST(DocumentOpener, WhatNothingOpensIsSaidInABoxAndTheLogNamingItsPath) {
  const test::TempFolder folder;
  const std::string there = folder.write("kovo.ini", "NAME=MAIN\n");
  const std::string missing = folder.file("help/en/kovo.html");
  const std::string no_application = ": no application could be found to open it";
  const struct {
    const char* what;
    std::string path;
    bool desktop_starts;
    bool gives_up;
    std::string said;  // empty: nothing
  } cases[] = {
      {"opened", there, true, false, ""},
      {"nothing started", there, false, false, "Cannot open " + there + no_application},
      {"started, then gave up", there, true, true, "Cannot open " + there + no_application},
      {"no such file", missing, false, false, "Cannot open " + missing + ": there is no such file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::RecordingDesktop desktop;
    desktop.result = c.desktop_starts;
    test::RecordingDialogs<test::caption_and_text> dialogs;
    DocumentOpener opener(folder.path().string() + "/", desktop, dialogs);
    std::vector<std::string> logged;
    opener.log = [&](const std::string& line) { logged.push_back(line); };
    opener.Open(c.path);
    ASSERT_EQ(desktop.opened.size(), 1u);
    EXPECT_EQ(desktop.opened[0].target, c.path);
    if (c.gives_up) {
      EXPECT_TRUE(dialogs.boxes.empty());
      desktop.give_up();
    }
    const std::vector<std::string> said =
        c.said.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.said};
    EXPECT_EQ(logged, said);
    EXPECT_EQ(dialogs.boxes.size(), said.size());
    if (!said.empty()) EXPECT_EQ(dialogs.boxes[0], "Error|" + c.said);
  }
}

TEST(DocumentOpener, AnApplicationThatGivesUpAfterTheOpenerWentIsNotReported) {
  const test::TempFolder folder;
  const std::string page = folder.write("help/es/kovo.html", "<html></html>");
  folder.write("Config_kovo.ini", "1\r\n");
  test::RecordingDesktop desktop;
  test::RecordingDialogs<> dialogs;
  {
    DocumentOpener opener(folder.path().string() + "/", desktop, dialogs);
    opener.OpenHelp("kovo");
  }
  ASSERT_EQ(desktop.opened.size(), 1u);
  EXPECT_EQ(desktop.opened[0].target, page);
  desktop.give_up();
  EXPECT_TRUE(dialogs.boxes.empty());
}

}  // namespace
}  // namespace kovo
