#pragma once
// The steps that every save takes before writing: the save dialog, the name's extension,
// and for a file that exists, the question before replacing it or the refusal to touch
// what is not a text or data file. And what follows an export: opening the written file.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "replace_file.h"
#include "user_dialogs.h"

namespace kovo {

class LanguageStrings;

// Opens the user's text editor on a written file; the window layer supplies it.
using OpenInEditor = std::function<void(const std::string& path)>;

// Language entries of the messages below; each has its English text for an empty entry.
inline constexpr int kKeptFileEntry = 152;   // "... not replaced by a save ..."
inline constexpr int kNotOpenedEntry = 153;  // "... written, but no application opened it"

// Whether `path` may be written: nothing is there, or a regular file that is no program
// and the user says Yes to replacing it (the path, then entry 55; caption 53). A program, a folder or
// any other such thing is kept: an error box names it (entry 152) and the answer is false.
bool may_write(UserDialogs& dialogs, const LanguageStrings& lang, const std::string& path);

// The save dialog for `request`. The preset and the chosen name get the request's first
// extension when they have none; then may_write. nullopt when the user cancels, refuses to
// replace, or chose something that is kept.
std::optional<std::string> choose_save_file(UserDialogs& dialogs, const LanguageStrings& lang,
                                            const FileRequest& request);

// The text save dialog (".txt") with `preset` as file name, as choose_save_file.
std::optional<std::string> choose_export_file(UserDialogs& dialogs, const LanguageStrings& lang,
                                              std::string_view preset);

// The writer's refusals in the user's language: entries 156 to 162, in which "%1" stands
// for the path concerned and "%2" for the system's error. A failure that is not the
// writer's, or whose entry is empty, is told in the outcome's own (English) words.
inline constexpr int kFirstWriteFaultEntry = 156;
std::string write_error_text(const LanguageStrings& lang, const FileOutcome& outcome);

// Reports a failed write in an error box (caption entry 53) that names the path once.
void report_write_error(UserDialogs& dialogs, const LanguageStrings& lang,
                        const FileOutcome& outcome);

// Tells the user where a written file is when no application could open it (entry 153).
void report_not_opened(UserDialogs& dialogs, const LanguageStrings& lang, const std::string& path);

}  // namespace kovo
