#pragma once
// CANLumetta's window: a thin face over DimmerTool.
#include <QWidget>

#include <array>

class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QSlider;

namespace kovo {

class DimmerTool;
class DocumentOpener;
class ThemedPanel;

class LumettaWindow : public QWidget {
 public:
  // F1 opens the tool's help page through `documents`, which must outlive the window.
  LumettaWindow(DimmerTool& tool, DocumentOpener& documents, QWidget* parent = nullptr);
  ~LumettaWindow() override;

  // Shows the tool's state (Refresca and the rest); the tool calls it after changes.
  void Refresh();
  QLabel* status_label() const { return status_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  ThemedPanel* button(const QString& caption, const char* name, void (LumettaWindow::*slot)());
  void TakeFields();
  void ConnectButton();
  void Search();
  void Read();
  void Save();
  void Exit();

  DimmerTool& tool_;
  QLineEdit *host_, *port_, *server_, *net_;
  QListWidget* list_;
  ThemedPanel *lamp_, *connect_;
  std::array<QSlider*, 3> pot_{}, lim_{};
  std::array<QLineEdit*, 3> pot_edit_{}, lim_edit_{};
  std::array<QProgressBar*, 3> bar_{};
  QLabel* status_;
  bool updating_ = false;  // the controls are being filled: their change events do nothing
  bool shown_once_ = false;
};

}  // namespace kovo
