#pragma once
// The Multiple Scripts dialog's window: available and loaded sources, the devices they
// use, a code view, and the buttons that load, renumber and save.
#include <QDialog>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "multiple_scripts.h"

class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace kovo {

class UserDialogs;

class MultipleScriptsWindow : public QDialog {
 public:
  MultipleScriptsWindow(std::string settings_path, UserDialogs& dialogs, QWidget* parent = nullptr);

  // Asks for a device's new number; the Script Device IDX box unless a test replaces it.
  std::function<std::optional<int32_t>(int32_t current)> ask_device_number;

  const MultipleScripts& logic() const { return logic_; }
  QListWidget* available_list() const { return available_; }
  QListWidget* loaded_list() const { return loaded_; }
  QListWidget* device_list() const { return devices_; }
  QPlainTextEdit* code_view() const { return code_; }
  QPushButton* button(const QString& text) const;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void Activate();
  void Report(const DialogError& e);
  void FillLists();
  void SelectAvailable(int row);
  void ViewCode();
  void Load();
  void Unload();
  void Edit();
  void SaveAndExit();
  void SingleScript();

  MultipleScripts logic_;
  UserDialogs& dialogs_;
  int selected_ = -1;  // the selected source in "Available Scripts"

  QListWidget* available_ = nullptr;
  QListWidget* loaded_ = nullptr;
  QListWidget* devices_ = nullptr;
  QPlainTextEdit* code_ = nullptr;
  QPushButton* edit_ = nullptr;
};

// Shows Multiple Scripts modally; the caller reloads afterwards, whatever closed it.
void RunMultipleScriptsDialog(QWidget* parent, const std::string& settings_path, UserDialogs& dialogs);

}  // namespace kovo
