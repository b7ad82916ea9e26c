#pragma once
// The Script Device IDX box: one edit for a new device number, 0 to 127.
#include <QDialog>

#include <cstdint>
#include <optional>

class QLineEdit;
class QPushButton;

namespace kovo {

class UserDialogs;

class ScriptDeviceIdxWindow : public QDialog {
 public:
  ScriptDeviceIdxWindow(int32_t current, UserDialogs& dialogs, QWidget* parent = nullptr);

  // The number typed, once OK accepted it.
  std::optional<int32_t> number() const { return number_; }
  QLineEdit* edit() const { return edit_; }
  QPushButton* ok_button() const { return ok_; }
  QPushButton* cancel_button() const { return cancel_; }

 private:
  void Ok();

  UserDialogs& dialogs_;
  std::optional<int32_t> number_;
  QLineEdit* edit_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
};

// Asks for a device number, placed 290 pixels right of and 20 below the top-left corner
// of `anchor`'s client area; nullopt when cancelled.
std::optional<int32_t> AskScriptDeviceIdx(QWidget* anchor, int32_t current, UserDialogs& dialogs);

}  // namespace kovo
