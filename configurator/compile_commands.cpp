#include "compile_commands.h"

#include <filesystem>
#include <optional>
#include <random>
#include <stdexcept>
#include <system_error>

#include "captions.h"
#include "compiler.h"
#include "export_target.h"
#include "grouping.h"
#include "replace_file.h"
#include "session.h"
#include "user_dialogs.h"

namespace kovo {
namespace {

namespace fs = std::filesystem;

constexpr const char* kGroupedName = "Config_kovo.tmp";

// Shows the busy window for as long as it lives.
class BusyScope {
 public:
  explicit BusyScope(const CompileCommands& c) : c_(c) {
    if (c_.show_busy) c_.show_busy();
  }
  ~BusyScope() {
    if (c_.hide_busy) c_.hide_busy();
  }

 private:
  const CompileCommands& c_;
};

}  // namespace

// A folder only this user can read, removed with everything in it when it goes.
class PrivateTempFolder {
 public:
  PrivateTempFolder() {
    std::random_device random;
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
      char name[40];
      std::snprintf(name, sizeof name, "config_kovo-%08x%08x", random(), random());
      std::error_code ec;
      const fs::path p = fs::temp_directory_path(ec) / name;
      if (ec) return;
      if (fs::create_directory(p, ec)) {
        fs::permissions(p, fs::perms::owner_all, fs::perm_options::replace, ec);
        path_ = p;
        // A signal that ends the program takes the grouped copy and its folder too.
        folder_on_signal_.emplace(p.string());
        file_on_signal_.emplace((p / kGroupedName).string());
      }
    }
  }
  ~PrivateTempFolder() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  PrivateTempFolder(const PrivateTempFolder&) = delete;
  PrivateTempFolder& operator=(const PrivateTempFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
  std::optional<RemovedOnSignal> folder_on_signal_;
  std::optional<RemovedOnSignal> file_on_signal_;
};

int BusyBar::step() {
  if (direction_ > 0) {
    if (++position_ > 10) {
      position_ -= 2;
      direction_ = -1;
    }
  } else if (--position_ < 0) {
    position_ += 2;
    direction_ = 1;
  }
  return position_;
}

CompileCommands::CompileCommands(ConfigSession& session) : session_(session) {}

CompileCommands::~CompileCommands() = default;

std::string CompileCommands::batch_folder() const {
  return batch_folder_ ? batch_folder_->path().string() : std::string();
}

bool CompileCommands::compile_into_tree(const std::string& source, int mode, bool* failed,
                                        std::function<std::string(size_t)> line_origin) {
  compilamodo_ = mode;
  ScriptTree fresh;
  VarNames names;
  ScriptCompiler compiler(fresh, names, session_.lang());
  compiler.set_compile_mode(&compilamodo_);
  if (line_origin) compiler.set_line_origin(std::move(line_origin));
  if (pump) compiler.set_event_pump(pump);
  try {
    BusyScope busy(*this);
    compiler.compile_script(source);
  } catch (const std::runtime_error& e) {
    // The source could not be read (or is too large): the project stays as it was.
    session_.dialogs().message_box(session_.lang()[msg::kBoxCaption], e.what(), BoxIcon::Error,
                                   BoxButtons::Ok, BoxAnswer::Ok);
    return false;
  }
  *failed = compiler.compile_failed();
  session_.take_compiled(std::move(fresh), std::move(names));
  // A file-to-file compile that passed does not stop at its log.
  if (show_log && (mode == 1 || *failed))
    show_log(CompileReport{compiler.compile_log(), *failed, mode});
  return true;
}

FileRequest CompileCommands::source_request(const std::string& preset) const {
  return FileRequest{
      {}, {{entry_text(&session_.lang(), entry::kScriptSourceType), {".txt"}}}, {}, preset};
}

FileRequest CompileCommands::output_request() const {
  return FileRequest{
      {}, {{entry_text(&session_.lang(), entry::kCompiledScriptType), {".vxs"}}}, {}, output_};
}

bool CompileCommands::import_source() {
  if (!session_.ask_save_changes()) return false;
  const auto path = session_.dialogs().open_file(source_request(import_path_));
  if (!path || path->empty()) return false;
  import_path_ = *path;
  bool failed = true;
  return compile_into_tree(*path, 1, &failed) && !failed;
}

bool CompileCommands::import_source(const std::string& path) {
  import_path_ = path;
  bool failed = true;
  return compile_into_tree(path, 1, &failed) && !failed;
}

bool CompileCommands::choose_input(const std::string& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) {
    input_.clear();
    return false;
  }
  input_ = path;
  return true;
}

bool CompileCommands::choose_output(const std::string& path) {
  const std::string named = with_extension(path, ".vxs");
  if (!may_write(session_.dialogs(), session_.lang(), named)) {
    output_.clear();
    return false;
  }
  output_ = named;
  return true;
}

bool CompileCommands::compile_to_file() {
  if (!ready_to_compile()) {
    if (show_files_window) show_files_window();
    return false;
  }
  // The tree is about to be replaced: unsaved work is offered for saving first.
  if (!session_.ask_save_changes()) return false;
  bool failed = true;
  if (!compile_into_tree(input_, 2, &failed) || failed) return false;
  return session_.graba(output_);
}

bool CompileCommands::compile_batch() {
  if (!session_.ask_save_changes()) return false;
  if (!batch_folder_ || batch_folder_->path().empty())
    batch_folder_ = std::make_unique<PrivateTempFolder>();
  if (batch_folder_->path().empty()) {
    session_.dialogs().message_box(session_.lang()[msg::kBoxCaption],
                                   "No private temporary folder could be made", BoxIcon::Error,
                                   BoxButtons::Ok, BoxAnswer::Ok);
    return false;
  }
  const std::string grouped = (batch_folder_->path() / kGroupedName).string();
  ScriptGrouper grouper;
  GroupedOrigins origins;
  const FileOutcome outcome =
      grouper.group_script_files(session_.settings().batch_list(), grouped, &origins);
  if (!outcome.ok) {
    session_.dialogs().message_box(session_.lang()[msg::kBoxCaption], outcome.message,
                                   BoxIcon::Error, BoxButtons::Ok, BoxAnswer::Ok);
    return false;
  }
  bool failed = true;
  return compile_into_tree(grouped, 1, &failed,
                           [this, &origins](size_t line) {
                             return origins.describe(line, &session_.lang());
                           }) &&
         !failed;
}

}  // namespace kovo
