#pragma once
// UserDialogs shown as Qt message boxes and file dialogs. Without a display (the
// offscreen or minimal platform, or no QApplication) nothing waits: a box's text goes to
// the log and it takes its default answer, and file dialogs are cancelled.
#include <QFileDialog>
#include <QMessageBox>
#include <QString>
#include <QPointer>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "user_dialogs.h"

class QWidget;

namespace kovo {

// Judges the name chosen in a save dialog before the dialog closes (the name has the
// request's extension when it had none): false keeps the dialog open for another name,
// after the check has told the user why.
using SaveCheck = std::function<bool(const std::string& path)>;

class WidgetDialogs : public UserDialogs {
 public:
  explicit WidgetDialogs(QWidget* parent = nullptr,
                         std::function<void(const std::string&)> log = {});
  // The window boxes and file dialogs are centred on (may change as windows come and go).
  void set_parent(QWidget* parent) { parent_ = parent; }
  // Every save dialog from now on runs `check` on the name chosen.
  void set_save_check(SaveCheck check) { save_check_ = std::move(check); }

  BoxAnswer message_box(std::string_view caption, std::string_view text, BoxIcon icon,
                        BoxButtons buttons, BoxAnswer default_answer) override;
  std::optional<std::string> open_file_name(std::string_view filter,
                                            std::string_view preset) override;
  std::optional<std::string> save_file_name(std::string_view filter,
                                            std::string_view preset) override;
  std::optional<std::string> open_file(const FileRequest& request) override;
  std::optional<std::string> save_file(const FileRequest& request) override;
  bool shows_boxes() const override { return can_show(); }

  // False where no one could answer a dialog.
  static bool can_show();

 private:
  QPointer<QWidget> parent_;
  std::function<void(const std::string&)> log_;
  SaveCheck save_check_;
};

// The pieces the dialogs are made of, for windows that need them directly.
// Core text is Windows-1252 unless it is valid UTF-8 (paths, texts typed in windows).
QString text_from_core(std::string_view text);
std::unique_ptr<QMessageBox> make_message_box(QWidget* parent, std::string_view caption,
                                              std::string_view text, BoxIcon icon,
                                              BoxButtons buttons, BoxAnswer default_answer);
BoxAnswer answer_of(int standard_button);
// A file dialog set up for the request: type list, start, and for saving the first
// extension as the default suffix, given to the preset too when it has none (a bare
// preset would pick a file of that name that the type list hides), without its own
// overwrite question (callers ask). A name typed with "*" or "?" filters the list
// instead of being saved (the pattern becomes the first file type). Its detail view shows name, size and date, each
// readable at the dialog's size, the size kept clear of the date. A save dialog closes on
// a name only when `check`, if given, accepts it.
std::unique_ptr<QFileDialog> make_file_dialog(QWidget* parent, const FileRequest& request,
                                              bool save, SaveCheck check = {});
// The columns of the file dialog's detail view.
inline constexpr int kNameColumn = 0, kSizeColumn = 1, kTypeColumn = 2, kDateColumn = 3;
// "Scripts (*.vxs *.vxc);;All files (*)"; an empty list offers every file.
QString file_dialog_filter(const std::vector<FileFilter>& filters);
// Where the dialog opens: the preset when it is a path of its own, else the start
// folder joined with the preset.
QString file_dialog_start(const FileRequest& request);

}  // namespace kovo
