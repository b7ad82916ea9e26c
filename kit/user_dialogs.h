#pragma once
// Message boxes and file dialogs go through this one interface, so that windows can
// show them, tests can answer them, and a program without a display never waits.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kovo {

enum class BoxIcon { None, Information, Warning, Error, Question };
enum class BoxButtons { Ok, YesNo, OkCancel, YesNoCancel };
enum class BoxAnswer { Ok, Yes, No, Cancel };

// One entry of a file dialog's type list, e.g. {"Scripts", {".vxs", ".vxc"}}; no
// extensions means every file.
struct FileFilter {
  std::string label;
  std::vector<std::string> extensions;
};

// What a file dialog offers: its type list (the first entry is chosen at start), the
// folder it opens in and the name it proposes (a bare name, or a path that overrides the
// folder). Empty fields take the dialog's own defaults.
struct FileRequest {
  std::string caption;
  std::vector<FileFilter> filters;
  std::string start_folder;
  std::string preset;
};

// The first extension of a request, in the single-extension form the short calls take.
inline std::string first_extension(const FileRequest& request) {
  for (const FileFilter& f : request.filters)
    if (!f.extensions.empty()) return f.extensions.front();
  return {};
}

// `path` with `extension` (".txt") added when its file name has no extension of its own,
// as a typed "kovo" means "kovo.txt" in a save dialog for text. A hidden name (".profile")
// has none; a trailing dot is replaced. An empty extension, or no file name (a folder),
// leaves the path as it is.
inline std::string with_extension(std::string path, std::string_view extension) {
  const size_t slash = path.rfind('/');
  const std::string_view name =
      std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
  if (extension.empty() || name.empty() || name == "." || name == "..") return path;
  const size_t dot = name.rfind('.');
  if (dot != std::string_view::npos && dot != 0 && dot + 1 < name.size()) return path;
  if (name.back() == '.' && name.size() > 1) path.pop_back();
  return path + std::string(extension);
}

class UserDialogs {
 public:
  virtual ~UserDialogs() = default;
  // Shows a message box and returns the button chosen.
  virtual BoxAnswer message_box(std::string_view caption, std::string_view text, BoxIcon icon,
                                BoxButtons buttons, BoxAnswer default_answer) = 0;
  // File dialogs; nullopt when the user cancels. `filter` is an extension such as ".vxs".
  virtual std::optional<std::string> open_file_name(std::string_view filter,
                                                    std::string_view preset) = 0;
  virtual std::optional<std::string> save_file_name(std::string_view filter,
                                                    std::string_view preset) = 0;
  // The full forms, with a type list and a start folder. Implementations without a real
  // dialog may keep these defaults, which fall back to the short calls above.
  virtual std::optional<std::string> open_file(const FileRequest& request) {
    return open_file_name(first_extension(request), request.preset);
  }
  virtual std::optional<std::string> save_file(const FileRequest& request) {
    return save_file_name(first_extension(request), request.preset);
  }
  // False where a box is not shown but written to the log, so that a caller that has
  // logged the same text already need not show it.
  virtual bool shows_boxes() const { return true; }
};

// No display: a box's text goes to the log and it takes its default answer at once;
// file dialogs are cancelled.
class HeadlessDialogs : public UserDialogs {
 public:
  explicit HeadlessDialogs(std::function<void(const std::string&)> log) : log_(std::move(log)) {}
  BoxAnswer message_box(std::string_view caption, std::string_view text, BoxIcon,
                        BoxButtons, BoxAnswer default_answer) override {
    if (log_) log_(std::string(caption) + ": " + std::string(text));
    return default_answer;
  }
  std::optional<std::string> open_file_name(std::string_view, std::string_view) override {
    return std::nullopt;
  }
  std::optional<std::string> save_file_name(std::string_view, std::string_view) override {
    return std::nullopt;
  }
  bool shows_boxes() const override { return false; }

 private:
  std::function<void(const std::string&)> log_;
};

}  // namespace kovo
