#include "export_target.h"

#include <filesystem>
#include <system_error>

#include "language.h"
#include "overwrite_check.h"

namespace kovo {
namespace {

// The path as the user finds it in a file browser, when it can be made absolute.
std::string shown_path(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path whole = std::filesystem::absolute(path, ec);
  return ec ? path : whole.lexically_normal().string();
}

}  // namespace

bool may_write(UserDialogs& dialogs, const LanguageStrings& lang, const std::string& path) {
  switch (save_target(path)) {
    case SaveTarget::New:
      return true;
    case SaveTarget::Replaceable:
      // Without an answer the old file stays. Named: a suffix may have been added to
      // what the user typed.
      return dialogs.message_box(lang[53], shown_path(path) + "\r\n" + lang[55],
                                 BoxIcon::Question, BoxButtons::YesNo,
                                 BoxAnswer::No) == BoxAnswer::Yes;
    case SaveTarget::Kept:
      break;
  }
  dialogs.message_box(lang[53],
                      shown_path(path) + "\r\n" +
                          entry_text(&lang, kKeptFileEntry),
                      BoxIcon::Error, BoxButtons::Ok, BoxAnswer::Ok);
  return false;
}

std::optional<std::string> choose_save_file(UserDialogs& dialogs, const LanguageStrings& lang,
                                            const FileRequest& request) {
  const std::string extension = first_extension(request);
  FileRequest offered = request;
  if (!offered.preset.empty()) offered.preset = with_extension(offered.preset, extension);
  std::optional<std::string> path = dialogs.save_file(offered);
  if (!path || path->empty()) return std::nullopt;
  *path = with_extension(std::move(*path), extension);
  if (!may_write(dialogs, lang, *path)) return std::nullopt;
  return path;
}

std::optional<std::string> choose_export_file(UserDialogs& dialogs, const LanguageStrings& lang,
                                              std::string_view preset) {
  return choose_save_file(
      dialogs, lang,
      FileRequest{{}, {{entry_text(&lang, entry::kTextFileType), {".txt"}}}, {}, std::string(preset)});
}

std::string write_error_text(const LanguageStrings& lang, const FileOutcome& outcome) {
  // One entry per kind, in the order of WriteFault::Kind.
  static_assert(WriteFault::CannotWrite - WriteFault::Program == 6, "entries 156 to 162");
  const WriteFault& fault = outcome.fault;
  if (fault.kind == WriteFault::None) return outcome.message;
  const int entry = kFirstWriteFaultEntry + (fault.kind - WriteFault::Program);
  // Without the entry the writer's own message stays: the shipped line of one kind is
  // worded apart from it.
  if (lang[entry].empty()) return outcome.message;
  return entry_text(&lang, entry, {fault.path, fault.system_error});
}

void report_write_error(UserDialogs& dialogs, const LanguageStrings& lang,
                        const FileOutcome& outcome) {
  dialogs.message_box(lang[53], write_error_text(lang, outcome), BoxIcon::Error, BoxButtons::Ok,
                      BoxAnswer::Ok);
}

void report_not_opened(UserDialogs& dialogs, const LanguageStrings& lang, const std::string& path) {
  dialogs.message_box(lang[53],
                      entry_text(&lang, kNotOpenedEntry) +
                          "\r\n" + shown_path(path),
                      BoxIcon::Warning, BoxButtons::Ok, BoxAnswer::Ok);
}

}  // namespace kovo
