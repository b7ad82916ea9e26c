#pragma once
// The help: our own HTML pages, English and Spanish, in the program folder's "help"
// folder (help/en/<page>.html, help/es/<page>.html). The language follows the
// configurator's settings file, as the configurator's own help does.
#include <string>
#include <string_view>

namespace kovo {

enum class HelpLanguage { English, Spanish };

// The first line of Config_kovo.ini in the program folder: "1" is Spanish, anything
// else English. A missing or unreadable file is English too.
HelpLanguage ReadHelpLanguage(const std::string& program_folder);

// program_folder + "help/<en|es>/" + page + ".html"; `program_folder` ends with "/".
std::string HelpPagePath(const std::string& program_folder, HelpLanguage language,
                         std::string_view page);

}  // namespace kovo
