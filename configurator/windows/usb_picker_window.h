#pragma once
// The USB device picker ("USB Devices"): the plugged-in cards as a list that follows
// arrivals and removals; a double click on a card of the wanted model chooses its device
// number.
#include <QDialog>
#include <memory>

#include "usb_picker.h"

class QTimer;
class QTreeWidget;

namespace kovo {

class UserDialogs;

class UsbPickerWindow : public QDialog {
  Q_OBJECT
 public:
  UsbPickerWindow(hid::Controller& controller, UserDialogs& dialogs, int filtro = 0,
                  QWidget* parent = nullptr);
  ~UsbPickerWindow() override;

  QTreeWidget* tree() const { return tree_; }
  // The chosen device number (0: leave it empty).
  int respuesta() const { return respuesta_; }
  // Lists the cards again.
  void refresh();
  // A double click on row i.
  void choose(int row);
  // Delivers the controller's pending plug and unplug events.
  void poll();

 private:
  class Listener;

  hid::Controller& controller_;
  UserDialogs& dialogs_;
  UsbPicker picker_;
  QTreeWidget* tree_;
  QTimer* timer_;
  int respuesta_ = 0;
  std::unique_ptr<Listener> listener_;
};

}  // namespace kovo
