#pragma once
// The command-line editor: a thin window over CommandEditor. OK closes only when the line
// compiles; otherwise the compiler's message shows under the groups.
#include <QDialog>
#include <array>

#include "command_editor.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kovo {

class CommandEditorWindow : public QDialog {
  Q_OBJECT
 public:
  CommandEditorWindow(CommandEditor& editor, const LanguageStrings& lang, QWidget* parent = nullptr);

  QComboBox* kind_list() const { return kind_; }
  QComboBox* combo(CmdField f) const { return combos_[size_t(f)]; }
  QLineEdit* comment() const { return comment_; }
  QPushButton* ok_button() const { return ok_; }
  QLabel* error_label() const { return error_; }

  // Shows the model's state in the controls.
  void refresh();

 protected:
  // Refuses a typed character that would make an operand field longer than it may be.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void on_ok();

  CommandEditor& editor_;
  QComboBox* kind_;
  std::array<QComboBox*, kCmdFieldCount> combos_{};
  QLineEdit* comment_;
  QPushButton* ok_;
  QLabel* error_;
  bool refreshing_ = false;
};

}  // namespace kovo
