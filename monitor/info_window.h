#pragma once
// "KOVO information": what the selected server answers to "INFO", and the buttons that
// reload, empty, stop or ask it again.
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include <array>

#include "monitor_core.h"

namespace kovo::monitor {

class InfoWindow : public QWidget {
 public:
  explicit InfoWindow(MonitorCore& core);

  void refresh();
  QLineEdit* heading() const { return heading_; }
  QLineEdit* field(int i) const { return fields_[size_t(i)]; }
  QPushButton* button(const QString& text) const;

 private:
  MonitorCore& core_;
  QLineEdit* heading_;
  std::array<QLineEdit*, MonitorCore::kInfoFields> fields_{};
};

}  // namespace kovo::monitor
