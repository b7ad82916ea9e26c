#pragma once
// The configurator's three compiles, without widgets: a source imported into the tree,
// a source compiled straight to a compiled script file, and the grouped compile of the
// batch list. Each command keeps its own file names, so one command's choice never
// becomes another's input. The busy window and the log window are seams the windows fill.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "user_dialogs.h"

namespace kovo {

class ConfigSession;
class PrivateTempFolder;

// The busy window's bar: position 0..10, moving one step at a time and turning at both
// ends without showing an end twice.
class BusyBar {
 public:
  void reset() {
    position_ = 0;
    direction_ = 1;
  }
  int step();
  int position() const { return position_; }

 private:
  int position_ = 0;
  int direction_ = 1;
};

// What a compile shows when it ends.
struct CompileReport {
  std::vector<std::string> log;
  bool failed = true;
  int mode = 1;  // 1 into the tree, 2 to a file
};

class CompileCommands {
 public:
  explicit CompileCommands(ConfigSession& session);
  ~CompileCommands();

  // "Importar TXT": asks to save, picks a source, compiles it into the tree.
  bool import_source();
  bool import_source(const std::string& path);  // after the dialog

  // The Files window's choices for the file-to-file compile.
  const std::string& input() const { return input_; }
  const std::string& output() const { return output_; }
  // The input: accepted only when the file exists (else the choice is cleared).
  bool choose_input(const std::string& path);
  // The output, named with ".vxs" when it has no extension: an existing file is replaced
  // only after a Yes, and what a save does not replace is refused (either clears the choice).
  bool choose_output(const std::string& path);
  bool ready_to_compile() const { return !input_.empty() && !output_.empty(); }
  // The file dialogs of a source (".txt") and of the output (".vxs"), their types named
  // in the session's language.
  FileRequest source_request(const std::string& preset) const;
  FileRequest output_request() const;
  // "Ejecutar" and the header button: opens the Files window while a choice is missing;
  // else asks to save, compiles the input into the tree and, when the compile passed,
  // writes the output. A failed compile writes nothing and shows its log.
  bool compile_to_file();

  // "Lotes" > "Compilar": asks to save, groups the batch list into Config_kovo.tmp in a
  // private temporary folder and compiles that into the tree. An error's "Line:" in the
  // log is followed by the source and its own line. The folder is made at the first
  // batch compile and kept, with the grouped file the log names, until this object goes.
  bool compile_batch();
  // The private folder of the grouped file; empty before the first batch compile.
  std::string batch_folder() const;

  // Seams: the busy window around a compile, its pump of pending events, the log window,
  // and the Files window.
  std::function<void()> show_busy;
  std::function<void()> hide_busy;
  std::function<void()> pump;
  std::function<void(const CompileReport&)> show_log;
  std::function<void()> show_files_window;

  int compilamodo() const { return compilamodo_; }

 private:
  // The common sequence; false when the source could not be read. `line_origin`, for a
  // grouped source, names each error's own source and line.
  bool compile_into_tree(const std::string& source, int mode, bool* failed,
                         std::function<std::string(size_t)> line_origin = {});

  ConfigSession& session_;
  std::string import_path_;
  std::string input_;
  std::string output_;
  int32_t compilamodo_ = 1;
  // Holds Config_kovo.tmp for the program's life, so that the file a log names is there
  // after the log closes; removed with everything in it when this object goes.
  std::unique_ptr<PrivateTempFolder> batch_folder_;
};

}  // namespace kovo
