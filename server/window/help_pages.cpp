#include "help_pages.h"

#include <string_view>

#include "language.h"

namespace kovo {

HelpLanguage ReadHelpLanguage(const std::string& program_folder) {
  // The configurator's own reading of its setting (bounded: a pipe or a device in its
  // place must not hold the server's window).
  return read_language_setting(program_folder) == kLanguageSpanish ? HelpLanguage::Spanish
                                                                   : HelpLanguage::English;
}

std::string HelpPagePath(const std::string& program_folder, HelpLanguage language,
                         std::string_view page) {
  return program_folder + "help/" + (language == HelpLanguage::Spanish ? "es/" : "en/") +
         std::string(page) + ".html";
}

}  // namespace kovo
