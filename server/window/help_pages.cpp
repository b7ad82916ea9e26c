#include "help_pages.h"

#include <fstream>

namespace kovo {

HelpLanguage ReadHelpLanguage(const std::string& program_folder) {
  std::ifstream in(program_folder + "Config_kovo.ini", std::ios::binary);
  std::string first;
  if (!in || !std::getline(in, first)) return HelpLanguage::English;
  if (!first.empty() && first.back() == '\r') first.pop_back();
  return first == "1" ? HelpLanguage::Spanish : HelpLanguage::English;
}

std::string HelpPagePath(const std::string& program_folder, HelpLanguage language,
                         std::string_view page) {
  return program_folder + "help/" + (language == HelpLanguage::Spanish ? "es/" : "en/") +
         std::string(page) + ".html";
}

}  // namespace kovo
