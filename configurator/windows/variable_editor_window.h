#pragma once
// The variable editor ("Parámetros"): a thin window over VariableEditor. OK closes only
// when the record compiles; otherwise the compiler's message shows under the boxes.
#include <QDialog>
#include <array>
#include <functional>
#include <optional>

#include "offsets_catalogue.h"
#include "variable_editor.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kovo {

class VariableEditorWindow : public QDialog {
  Q_OBJECT
 public:
  // `lang` gives the captions of the window and of the link picker; without it, or where
  // an entry is empty, the controls keep their own English captions.
  VariableEditorWindow(VariableEditor& editor, const LanguageStrings* lang = nullptr,
                       QWidget* parent = nullptr);

  QLineEdit* box(VarBox b) const { return boxes_[size_t(b)]; }
  QCheckBox* static_box() const { return static_; }
  QPushButton* link_button() const { return link_; }
  QPushButton* ok_button() const { return ok_; }
  QLabel* error_label() const { return error_; }
  QLabel* label(VarBox b) const { return labels_[size_t(b)]; }
  QLabel* link_label() const { return link_label_; }
  QGroupBox* group(int g) const { return groups_[size_t(g)]; }
  QLabel* stepper_caption(int i) const { return stepper_[size_t(i)]; }

  // Shows the model's link and boxes.
  void refresh();
  // The link picker's choice (the picker itself, or a test).
  void choose_link(int32_t link);
  // The offsets window, opened by a double click on the Offset box: the chosen row, or
  // nothing when it was closed without a choice.
  std::function<std::optional<OffsetChoice>()> pick_offset;
  // Takes an offset as the offsets window gives it.
  void take_offset(const OffsetChoice& choice);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void pick_link();
  void on_ok();

  VariableEditor& editor_;
  const LanguageStrings* lang_;
  std::array<QLineEdit*, kVarBoxCount> boxes_{};
  std::array<QLabel*, kVarBoxCount> labels_{};
  std::array<QLabel*, 3> stepper_{};
  std::array<QGroupBox*, 3> groups_{};
  QCheckBox* static_;
  QLabel* link_label_;
  QPushButton* link_;
  QPushButton* ok_;
  QLabel* error_;
};

}  // namespace kovo
