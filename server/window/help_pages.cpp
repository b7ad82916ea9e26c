#include "help_pages.h"

#include <string_view>
#include <vector>

#include "replace_file.h"
#include "text_lines.h"

namespace kovo {

HelpLanguage ReadHelpLanguage(const std::string& program_folder) {
  // Through the bounded reader: a named pipe or a device in its place must not hold the
  // server's window, nor a huge file fill its memory.
  std::string why;
  const std::string text = read_settings_text(program_folder + "Config_kovo.ini", &why);
  const std::vector<std::string_view> lines = SplitLines(text);
  if (lines.empty()) return HelpLanguage::English;
  return lines.front() == "1" ? HelpLanguage::Spanish : HelpLanguage::English;
}

std::string HelpPagePath(const std::string& program_folder, HelpLanguage language,
                         std::string_view page) {
  return program_folder + "help/" + (language == HelpLanguage::Spanish ? "es/" : "en/") +
         std::string(page) + ".html";
}

}  // namespace kovo
