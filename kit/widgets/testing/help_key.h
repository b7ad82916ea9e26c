#pragma once
// F1 in a window, once with English and once with Spanish chosen in the program folder's
// Config_kovo.ini: the documents the window asked the recording desktop for.
#include <QTest>
#include <QWidget>

#include <fstream>
#include <string>
#include <vector>

#include "help_pages.h"
#include "recording_desktop.h"
#include "recording_dialogs.h"
#include "temp_folder.h"

namespace kovo::test {

// What a window opens its help through: a program folder of its own, the desktop and the
// dialogs recorded.
struct HelpDocuments {
  TempFolder folder;
  std::string program_folder = folder.path().string() + "/";
  RecordingDesktop desktop;
  RecordingDialogs<> dialogs;
  DocumentOpener opener{program_folder, desktop, dialogs};
};

// `program_folder` ends with "/". Nothing when the window cannot be made active.
inline std::vector<std::string> help_pages_on_f1(QWidget& window, const std::string& program_folder,
                                                 RecordingDesktop& desktop) {
  std::vector<std::string> asked;
  // A shortcut reaches the window that has the keyboard. (The offscreen platform says it
  // cannot activate windows, so Qt's own wait would not wait.)
  window.activateWindow();
  if (!QTest::qWaitFor([&] { return window.isActiveWindow(); }, 10000)) return asked;
  for (const char* first_line : {"2\r\n", "1\r\n"}) {
    std::ofstream(program_folder + "Config_kovo.ini", std::ios::binary) << first_line;
    desktop.opened.clear();
    QTest::keyClick(&window, Qt::Key_F1);
    for (const auto& o : desktop.opened) asked.push_back(o.target);
  }
  return asked;
}

}  // namespace kovo::test
