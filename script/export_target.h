#pragma once
// The steps that every text export takes before writing: the save dialog and, for a
// file that exists, the question before replacing it.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kovo {

class UserDialogs;
class LanguageStrings;

// Opens the user's text editor on a written file; the window layer supplies it.
using OpenInEditor = std::function<void(const std::string& path)>;

// The text save dialog (".txt") with `preset` as file name; nullopt when the user cancels
// or refuses to replace an existing file (entry 55, caption 53).
std::optional<std::string> choose_export_file(UserDialogs& dialogs, const LanguageStrings& lang,
                                              std::string_view preset);

// Reports a failed write in an error box (caption entry 53).
void report_write_error(UserDialogs& dialogs, const LanguageStrings& lang, const std::string& path,
                        const std::string& why);

}  // namespace kovo
