#include "help_pages.h"

#include <QKeySequence>
#include <QShortcut>
#include <QWidget>

#include <exception>
#include <filesystem>
#include <system_error>

#include "desktop.h"
#include "language_setting.h"
#include "user_dialogs.h"

namespace kovo {

HelpLanguage ReadHelpLanguage(const std::string& program_folder) {
  // The configurator's own reading of its setting (bounded: a pipe or a device in its
  // place must not hold the window).
  return read_language_setting(program_folder) == kLanguageSpanish ? HelpLanguage::Spanish
                                                                   : HelpLanguage::English;
}

std::string HelpPagePath(const std::string& program_folder, HelpLanguage language,
                         std::string_view page) {
  return program_folder + "help/" + (language == HelpLanguage::Spanish ? "es/" : "en/") +
         std::string(page) + ".html";
}

DocumentOpener::DocumentOpener(std::string program_folder, Desktop& desktop, UserDialogs& dialogs)
    : program_folder_(std::move(program_folder)), desktop_(desktop), dialogs_(dialogs) {}

std::string DocumentOpener::HelpPath(std::string_view page) const {
  return HelpPagePath(program_folder_, ReadHelpLanguage(program_folder_), page);
}

void DocumentOpener::Open(const std::string& path) {
  const std::string nothing_opens =
      "Cannot open " + path + ": no application could be found to open it";
  const std::weak_ptr<int> alive = alive_;
  if (desktop_.open_document_watched(path, [this, alive, nothing_opens] {
        if (alive.lock()) Report(nothing_opens);
      }))
    return;
  std::error_code ec;
  Report(std::filesystem::is_regular_file(path, ec) ? nothing_opens
                                                    : "Cannot open " + path + ": there is no such file");
}

void DocumentOpener::Report(const std::string& message) {
  if (log) log(message);
  dialogs_.message_box("Error", message, BoxIcon::Warning, BoxButtons::Ok, BoxAnswer::Ok);
}

void DocumentOpener::BindHelpKey(QWidget& window, std::string page) {
  auto* key = new QShortcut(QKeySequence(Qt::Key_F1), &window);
  QObject::connect(key, &QShortcut::activated, &window, [this, page = std::move(page)] {
    try {
      OpenHelp(page);
    } catch (const std::exception&) {
      // A slot lets nothing escape.
    }
  });
}

}  // namespace kovo
