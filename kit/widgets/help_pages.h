#pragma once
// The help: our own HTML pages, English and Spanish, in the program folder's "help"
// folder (help/en/<page>.html, help/es/<page>.html). The language follows the
// configurator's settings file, as the configurator's own help does. Every windowed
// program opens its page with F1 through a DocumentOpener, which also says so when the
// desktop cannot open a document.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

class QWidget;

namespace kovo {

class Desktop;
class UserDialogs;

enum class HelpLanguage { English, Spanish };

// The first line of Config_kovo.ini in the program folder: "1" is Spanish, anything
// else English. A missing or unreadable file is English too.
HelpLanguage ReadHelpLanguage(const std::string& program_folder);

// program_folder + "help/<en|es>/" + page + ".html"; `program_folder` ends with "/".
std::string HelpPagePath(const std::string& program_folder, HelpLanguage language,
                         std::string_view page);

// Opens documents and the program's help pages with the desktop. When nothing opens one,
// at once or once what was started gives up, a warning box titled "Error" names it:
// "Cannot open <path>: there is no such file" or "Cannot open <path>: no application
// could be found to open it"; `log`, when set, gets the same line. Main thread only.
class DocumentOpener {
 public:
  // `program_folder` ends with "/". The desktop and the dialogs must outlive the opener.
  DocumentOpener(std::string program_folder, Desktop& desktop, UserDialogs& dialogs);
  DocumentOpener(const DocumentOpener&) = delete;
  DocumentOpener& operator=(const DocumentOpener&) = delete;

  void Open(const std::string& path);
  // `page` in the language chosen now (read at every opening).
  std::string HelpPath(std::string_view page) const;
  void OpenHelp(std::string_view page) { Open(HelpPath(page)); }
  // F1 anywhere in `window` opens `page`. The opener must outlive the window.
  void BindHelpKey(QWidget& window, std::string page);

  std::function<void(const std::string& line)> log;

 private:
  void Report(const std::string& message);

  std::string program_folder_;
  Desktop& desktop_;
  UserDialogs& dialogs_;
  // A report that comes after the opener is gone is dropped.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace kovo
