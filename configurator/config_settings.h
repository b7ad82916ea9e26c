#pragma once
// Config_kovo.ini: the language on line 1 ("1" Spanish, anything else English), then the
// batch list of script sources, one path per line, kept byte for byte. Read through the
// data-file search at start; always written in the program folder.
#include <optional>
#include <string>
#include <vector>

#include "replace_file.h"

namespace kovo {

class ConfigSettings {
 public:
  // `program_folder` ends with a separator.
  explicit ConfigSettings(std::string program_folder);

  const std::string& program_folder() const { return program_folder_; }
  int lengua() const { return lengua_; }
  const std::vector<std::string>& batch_list() const { return batch_list_; }
  void set_batch_list(std::vector<std::string> lines) { batch_list_ = std::move(lines); }
  // The batch list as the Group Files window shows it (UTF-8): a line that is UTF-8 as
  // it is, any other read as Windows-1252.
  std::vector<std::string> shown_batch_list() const;
  // The window's lines back into the batch list: a line that still reads as one of the
  // shown lines keeps that line's bytes; an edited one is written in the file's encoding.
  // When a line has a character the encoding cannot hold, nothing changes and the
  // reason is returned.
  std::optional<std::string> take_shown_batch_list(const std::vector<std::string>& shown);

  // The start-up reading: language and batch list; a missing file gives English and an
  // empty list.
  void read_settings_file();
  // Writes `choice` ("1" or "2") and the batch list; only when that succeeds does the
  // language change. The file is replaced whole or not at all.
  FileOutcome save_language_choice(const std::string& choice);
  // Writes the current language and the batch list.
  FileOutcome save_batch_list() const;

  // Where the file is written.
  std::string path() const;
  // The bytes written for a language text and a batch list (CR LF line ends).
  static std::string file_text(const std::string& first_line, const std::vector<std::string>& lines);

 private:
  std::string program_folder_;
  int lengua_;
  std::vector<std::string> batch_list_;
  // The file held bytes that are not UTF-8: it is in Windows-1252, and so are the lines
  // typed into it.
  bool ansi_ = false;
};

}  // namespace kovo
