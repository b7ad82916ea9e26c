#pragma once
// Message boxes and file dialogs go through this one interface, so that windows can
// show them, tests can answer them, and a program without a display never waits.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kovo {

enum class BoxIcon { None, Information, Warning, Error, Question };
enum class BoxButtons { Ok, YesNo, OkCancel };
enum class BoxAnswer { Ok, Yes, No, Cancel };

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

 private:
  std::function<void(const std::string&)> log_;
};

}  // namespace kovo
