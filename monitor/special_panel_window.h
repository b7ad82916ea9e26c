#pragma once
// The special-card panel: one group of controls per single-function card kind, of which
// only the linked card's is enabled, over a SpecialPanel.
#include <QButtonGroup>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QWidget>

#include <array>
#include <functional>

#include "special_panel.h"

namespace kovo::monitor {

// A small square lamp in one colour.
class Lamp : public QWidget {
 public:
  explicit Lamp(QWidget* parent);
  void set_colour(const QColor& c);
  QColor colour() const { return colour_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QColor colour_ = QColor(0x80, 0x80, 0x80);
};

class SpecialPanelWindow : public QWidget {
 public:
  SpecialPanelWindow(SpecialPanel& panel, std::function<void()> closed);

  void set_heading(const QString& text);
  // Shows the panel's state in the controls.
  void refresh();

  struct Motor {
    QLineEdit* target;
    QPushButton* send;
    QPushButton* initialize;
  };
  struct Slot {
    QLabel* caption;
    QSlider* bar;
    QLineEdit* field;
    QPushButton* button;
  };
  const Motor& motor(int m) const { return motors_[size_t(m)]; }
  QLineEdit* half_full() const { return half_full_; }
  QLineEdit* speed() const { return speed_; }
  QLineEdit* max_step() const { return max_step_; }
  QLineEdit* steps_per_turn() const { return steps_; }
  QListWidget* keys() const { return keys_; }
  const Slot& servo(int s) const { return servos_[size_t(s)]; }
  QRadioButton* bank_button(int b) const { return banks_[size_t(b)]; }
  Lamp* lamp(int k) const { return lamps_[size_t(k)]; }
  QPushButton* relay(int k) const { return relays_[size_t(k)]; }
  const Slot& dc(int k) const { return dcs_[size_t(k)]; }
  QLineEdit* analog(int i) const { return analog_[size_t(i)]; }
  QLabel* analog_caption(int i) const { return analog_captions_[size_t(i)]; }
  QCheckBox* not_show() const { return not_show_; }
  QLabel* group_caption(int g) const { return group_captions_[size_t(g)]; }
  QPushButton* exit() const { return exit_; }
  QLabel* heading() const { return heading_; }

  // Group captions by index.
  enum Group { kStepper, kKeys, kServos, kRelays, kDcMotors, kAnalog, kGroups };

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  QWidget* group(Group g, const char* caption, QWidget* parent);

  SpecialPanel& panel_;
  std::function<void()> closed_;
  QLabel* heading_;
  std::array<QLabel*, kGroups> group_captions_{};
  std::array<QWidget*, kGroups> groups_{};
  std::array<Motor, SpecialPanel::kMotors> motors_{};
  QLineEdit *half_full_, *speed_, *max_step_, *steps_;
  QListWidget* keys_;
  uint64_t keys_shown_ = 0;  // keys_received() at the last refresh
  std::array<Slot, SpecialPanel::kServoSlots> servos_{};
  std::array<QRadioButton*, 2> banks_{};
  std::array<Lamp*, SpecialPanel::kRelays> lamps_{};
  std::array<QPushButton*, SpecialPanel::kRelays> relays_{};
  std::array<Slot, SpecialPanel::kDcMotors> dcs_{};
  std::array<QLineEdit*, SpecialPanel::kAnalogFields> analog_{};
  std::array<QLabel*, SpecialPanel::kAnalogFields> analog_captions_{};
  QCheckBox* not_show_;
  QPushButton* exit_;
};

}  // namespace kovo::monitor
