#pragma once
// The I/O map window of one panel card: the grid of input and output cells, the analog
// fields, the digit editors and the ALL ON / ALL OFF / EXIT buttons, over an IoMap.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include <array>
#include <functional>

#include "io_map.h"

namespace kovo::monitor {

// The 288 input and 256 output cells, painted in one widget; a press on an output cell
// goes to the IoMap.
class IoGrid : public QWidget {
 public:
  static constexpr int kCellWidth = 23, kCellHeight = 17;
  explicit IoGrid(IoMap& map, QWidget* parent);

  QRect cell_rect(bool output, int cell) const;
  QSize sizeHint() const override;
  // Called after every paint (the benchmark measures with it).
  std::function<void()> painted;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  IoMap& map_;
};

QColor CellQColor(CellColour c);

class IoMapWindow : public QWidget {
 public:
  // `closed` runs when the window is closed by any means (EXIT, the close box).
  IoMapWindow(IoMap& map, std::function<void()> closed);

  void set_heading(const QString& text);
  void refresh_fields();
  void cell_changed(bool output, int cell);

  IoGrid* grid() const { return grid_; }
  QLineEdit* analog(int i) const { return analog_[size_t(i)]; }
  QLabel* analog_caption(int i) const { return captions_[size_t(i)]; }
  QCheckBox* not_show() const { return not_show_; }
  QLineEdit* digit_position() const { return digit_position_; }
  QLineEdit* digit_value() const { return digit_value_; }
  QLineEdit* number_position() const { return number_position_; }
  QLineEdit* number_value() const { return number_value_; }
  QPushButton* digit_send() const { return digit_send_; }
  QPushButton* number_send() const { return number_send_; }
  QPushButton* all_on() const { return all_on_; }
  QPushButton* all_off() const { return all_off_; }
  QPushButton* exit() const { return exit_; }
  QLabel* heading() const { return heading_; }
  QLabel* digits_count() const { return digits_count_; }
  QLabel* digits_range() const { return digits_range_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  IoMap& map_;
  std::function<void()> closed_;
  QLabel* heading_;
  IoGrid* grid_;
  std::array<QLineEdit*, IoMap::kAnalogFields> analog_{};
  std::array<QLabel*, IoMap::kAnalogFields> captions_{};
  QCheckBox* not_show_;
  QLabel* digits_count_;
  QLabel* digits_range_;
  QLineEdit *digit_position_, *digit_value_, *number_position_, *number_value_;
  QPushButton *digit_send_, *number_send_, *all_on_, *all_off_, *exit_;
};

}  // namespace kovo::monitor
