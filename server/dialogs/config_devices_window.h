#pragma once
// The Config Devices dialog's window: connected cards, the script's card definitions and
// its linked variables; LINK, the edit panel, and the card block written on saving.
#include <QDialog>

#include <string>
#include <vector>

#include "config_devices.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace kovo {

class UserDialogs;

class ConfigDevicesWindow : public QDialog {
 public:
  // `tree` is the loaded script; it must outlive the window. `cards` are copies.
  ConfigDevicesWindow(std::string settings_path, std::string script_path, const tlnodo& tree,
                      std::vector<ConnectedCard> cards, UserDialogs& dialogs,
                      QWidget* parent = nullptr);

  const std::vector<ConnectedCard>& cards() const { return cards_; }
  bool saved() const { return saved_; }

  QListWidget* connected_list() const { return connected_; }
  QListWidget* definition_list() const { return definitions_; }
  QListWidget* variable_list() const { return variables_; }
  QPushButton* link_button() const { return link_; }
  QPushButton* ok_button() const { return ok_; }
  QPushButton* clear_button() const { return clear_; }
  QPushButton* save_button() const { return save_; }
  QPushButton* cancel_button() const { return cancel_; }
  QLineEdit* idx_edit() const { return idx_edit_; }
  QLineEdit* ncards_edit() const { return ncards_edit_; }
  QCheckBox* default_entries() const { return defaults_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void Activate();
  void FillConnected();
  void FillDefinitions();
  void ShowCard(int row);
  void ClearPanel();
  void UpdateLink();
  void RefreshAfterEdit(int row);
  void Link();
  void EditOk();
  void ClearAll();
  void SaveAndExit();

  std::string settings_path_, script_path_;
  const tlnodo& tree_;
  std::vector<ConnectedCard> cards_;
  UserDialogs& dialogs_;
  DefinitionTable table_;
  bool saved_ = false;

  QListWidget* connected_ = nullptr;
  QListWidget* definitions_ = nullptr;
  QListWidget* variables_ = nullptr;
  QLabel* config_label_ = nullptr;
  QLabel* script_label_ = nullptr;
  QLabel* panel_name_ = nullptr;
  QLabel* panel_number_ = nullptr;
  QLineEdit* idx_edit_ = nullptr;
  QLineEdit* ncards_edit_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* link_ = nullptr;
  QPushButton* clear_ = nullptr;
  QPushButton* save_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QCheckBox* defaults_ = nullptr;
};

// Shows Config Devices modally; the caller reloads afterwards, whatever closed it.
void RunConfigDevicesDialog(QWidget* parent, const std::string& settings_path,
                            const std::string& script_path, const tlnodo& tree,
                            std::vector<ConnectedCard> cards, UserDialogs& dialogs);

}  // namespace kovo
