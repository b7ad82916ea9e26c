#pragma once
// Dialogs for tests: every message box is recorded and answered at once, file dialogs
// answer with a name set beforehand. Needs kit's user_dialogs.h (the libraries under test
// bring kit).
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "user_dialogs.h"

namespace kovo::test {

// One message box as it was shown.
struct ShownBox {
  std::string caption, text;
  BoxIcon icon = BoxIcon::None;
  BoxButtons buttons = BoxButtons::Ok;
  BoxAnswer default_answer = BoxAnswer::Ok;
};

// Forms a test may keep its boxes in, for comparing them with plain strings.
inline ShownBox whole_box(const ShownBox& b) { return b; }
inline std::string box_text(const ShownBox& b) { return b.text; }
inline std::string caption_and_text(const ShownBox& b) { return b.caption + "|" + b.text; }

// Records each box in `boxes` in the form `Keep` gives it. A box is answered with
// `answer`, or with its own default while `answer` is unset; a file dialog with
// open_answer / save_answer (unset: cancelled). The full file calls keep their request
// in open_request / save_request and then answer through the short calls, so a test that
// overrides a short call answers both forms.
template <auto Keep = whole_box>
class RecordingDialogs : public UserDialogs {
 public:
  using Box = std::invoke_result_t<decltype(Keep), const ShownBox&>;

  std::vector<Box> boxes;
  std::optional<BoxAnswer> answer;
  std::optional<std::string> open_answer, save_answer;
  std::string open_preset, save_preset;  // what the last file dialog offered
  std::optional<FileRequest> open_request, save_request;  // the last full requests

  BoxAnswer message_box(std::string_view caption, std::string_view text, BoxIcon icon,
                        BoxButtons buttons, BoxAnswer default_answer) override {
    boxes.push_back(
        Keep(ShownBox{std::string(caption), std::string(text), icon, buttons, default_answer}));
    return answer.value_or(default_answer);
  }
  std::optional<std::string> open_file_name(std::string_view, std::string_view preset) override {
    open_preset = preset;
    return open_answer;
  }
  std::optional<std::string> save_file_name(std::string_view, std::string_view preset) override {
    save_preset = preset;
    return save_answer;
  }
  std::optional<std::string> open_file(const FileRequest& request) override {
    open_request = request;
    return open_file_name(first_extension(request), request.preset);
  }
  std::optional<std::string> save_file(const FileRequest& request) override {
    save_request = request;
    return save_file_name(first_extension(request), request.preset);
  }
};

}  // namespace kovo::test
