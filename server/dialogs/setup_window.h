#pragma once
// The Setup dialog's window: the 35 settings of kovo.ini in their groups.
#include <QDialog>

#include <array>
#include <optional>
#include <string>

#include "setup_settings.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace kovo {

class DocumentOpener;
class UserDialogs;

class SetupWindow : public QDialog {
 public:
  // `current` is the server's present settings (what a missing key stands for).
  SetupWindow(std::string settings_path, const ServerSettings& current, UserDialogs& dialogs,
              QWidget* parent = nullptr);

  // The controls, by key code (1..35): an edit or a check box.
  QLineEdit* edit(int code) const { return edits_[size_t(code - 1)]; }
  QCheckBox* check(int code) const { return checks_[size_t(code - 1)]; }
  QPushButton* save_button() const { return save_; }
  QPushButton* cancel_button() const { return cancel_; }
  QToolButton* script_picker() const { return picker_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void Load();
  void Save();
  void PickScript();
  SetupFields Fields() const;

  std::string settings_path_;
  ServerSettings current_;
  UserDialogs& dialogs_;
  std::optional<SetupDocument> doc_;
  std::array<QLineEdit*, kSetupKeyCount> edits_{};
  std::array<QCheckBox*, kSetupKeyCount> checks_{};
  QPushButton* save_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QToolButton* picker_ = nullptr;
};

// Shows Setup modally over the settings file; true when it was closed with Save. F1 in it
// opens kovo's help page through `documents`, when given.
bool RunSetupDialog(QWidget* parent, const std::string& settings_path,
                    const ServerSettings& current, UserDialogs& dialogs,
                    DocumentOpener* documents = nullptr);

}  // namespace kovo
