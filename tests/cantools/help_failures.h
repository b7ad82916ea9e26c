#pragma once
// Help that cannot open: a page that is missing, one that nothing opens, and one whose
// application gives up after it started. A case presses F1 with English chosen.
#include <QTest>
#include <QWidget>

#include <fstream>
#include <string>

#include "testing/help_key.h"

namespace kovo::test {

struct HelpFailure {
  const char* what;
  bool page_there;  // the English page is in the program folder
  bool opens;       // the desktop starts an application for it, which then gives up
  const char* reason;
};

inline const HelpFailure kHelpFailures[] = {
    {"no page", false, false, "there is no such file"},
    {"nothing opens it", true, false, "no application could be found to open it"},
    {"its application gives up", true, true, "no application could be found to open it"},
};

// Sets `c` up in `documents`, presses F1 in `window` and lets what was started give up.
// The line the opener must report; empty when the window could not be made active.
inline std::string press_failing_f1(QWidget& window, HelpDocuments& documents,
                                    const std::string& page, const HelpFailure& c) {
  const std::string path = documents.program_folder + "help/en/" + page + ".html";
  if (c.page_there) documents.folder.write("help/en/" + page + ".html", "<html></html>");
  std::ofstream(documents.program_folder + "Config_kovo.ini", std::ios::binary) << "2\r\n";
  documents.desktop.result = c.opens;
  window.activateWindow();
  if (!QTest::qWaitFor([&] { return window.isActiveWindow(); }, 10000)) return {};
  QTest::keyClick(&window, Qt::Key_F1);
  documents.desktop.give_up();
  return "Cannot open " + path + ": " + c.reason;
}

}  // namespace kovo::test
