#include "special_panel_window.h"

#include "card_window_parts.h"

#include <algorithm>

#include <QCloseEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <exception>

namespace kovo::monitor {

namespace {

const QColor kGrey(0x80, 0x80, 0x80);
const QColor kBlue(0x00, 0x00, 0xFF);
const QColor kRed(0xFF, 0x00, 0x00);

QColor LampQColor(LampColour c) {
  switch (c) {
    case LampColour::White: return QColor(0xFF, 0xFF, 0xFF);
    case LampColour::Red: return kRed;
    case LampColour::Grey: break;
  }
  return kGrey;
}

// A slot runs a panel action; nothing thrown may leave it.
template <class F>
auto Guarded(F f) {
  return [f](auto&&... args) {
    try {
      f(std::forward<decltype(args)>(args)...);
    } catch (const std::exception&) {
    }
  };
}

}  // namespace

Lamp::Lamp(QWidget* parent) : QWidget(parent) { setFixedSize(18, 18); }

void Lamp::set_colour(const QColor& c) {
  if (c == colour_) return;
  colour_ = c;
  update();
}

void Lamp::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), colour_);
  p.setPen(Qt::black);
  p.drawRect(rect().adjusted(0, 0, -1, -1));
}

QWidget* SpecialPanelWindow::group(Group g, const char* caption, QWidget* parent) {
  auto* frame = new QFrame(parent);
  frame->setFrameShape(QFrame::StyledPanel);
  group_captions_[size_t(g)] = new QLabel(caption, frame);
  QFont f = group_captions_[size_t(g)]->font();
  f.setBold(true);
  group_captions_[size_t(g)]->setFont(f);
  groups_[size_t(g)] = frame;
  return frame;
}

SpecialPanelWindow::SpecialPanelWindow(SpecialPanel& panel, std::function<void()> closed)
    : panel_(panel), closed_(std::move(closed)) {
  setWindowTitle("KOVO special card");
  auto* layout = new QVBoxLayout(this);
  heading_ = AddCardHeading(*this, *layout);
  auto* groups = new QGridLayout;
  layout->addLayout(groups);

  // Stepper motors.
  {
    QWidget* g = group(kStepper, "STEPPERMOTOR", this);
    auto* l = new QGridLayout(g);
    l->addWidget(group_captions_[kStepper], 0, 0, 1, 4);
    for (int m = 0; m < SpecialPanel::kMotors; ++m) {
      Motor& mo = motors_[size_t(m)];
      l->addWidget(new QLabel("Motor" + QString::number(m + 1), g), m + 1, 0);
      mo.target = new QLineEdit("0", g);
      mo.send = new QPushButton("Send", g);
      mo.initialize = new QPushButton("Initialize", g);
      l->addWidget(mo.target, m + 1, 1);
      l->addWidget(mo.send, m + 1, 2);
      l->addWidget(mo.initialize, m + 1, 3);
      QObject::connect(mo.target, &QLineEdit::textChanged,
                       [this, m](const QString& t) { panel_.target[size_t(m)] = t.toStdString(); });
      QObject::connect(mo.send, &QPushButton::clicked, Guarded([this, m](bool) {
                         panel_.send_target(m);
                       }));
      QObject::connect(mo.initialize, &QPushButton::clicked, Guarded([this, m](bool) {
                         panel_.initialize(m);
                       }));
    }
    auto* config = new QHBoxLayout;
    auto field = [&](const char* caption, const char* value, std::string SpecialPanel::*member) {
      config->addWidget(new QLabel(caption, g));
      auto* e = new QLineEdit(value, g);
      e->setFixedWidth(50);
      config->addWidget(e);
      QObject::connect(e, &QLineEdit::textChanged,
                       [this, member](const QString& t) { panel_.*member = t.toStdString(); });
      return e;
    };
    half_full_ = field("H/F", "H", &SpecialPanel::half_full);
    speed_ = field("Spd", "6", &SpecialPanel::speed);
    max_step_ = field("Max", "4", &SpecialPanel::max_step);
    steps_ = field("Steps/turn", "0", &SpecialPanel::steps_per_turn);
    l->addLayout(config, 4, 0, 1, 4);
    groups->addWidget(g, 0, 0);
  }

  // Keys.
  {
    QWidget* g = group(kKeys, "KEYS", this);
    auto* l = new QVBoxLayout(g);
    l->addWidget(group_captions_[kKeys]);
    keys_ = new QListWidget(g);
    l->addWidget(keys_);
    groups->addWidget(g, 0, 1);
  }

  // Servos.
  {
    QWidget* g = group(kServos, "SERVOS", this);
    auto* l = new QGridLayout(g);
    l->addWidget(group_captions_[kServos], 0, 0, 1, 2);
    banks_[0] = new QRadioButton("1 to 8", g);
    banks_[1] = new QRadioButton("9 to 16", g);
    banks_[0]->setChecked(true);
    l->addWidget(banks_[0], 0, 2);
    l->addWidget(banks_[1], 0, 3);
    for (int b = 0; b < 2; ++b)
      QObject::connect(banks_[size_t(b)], &QRadioButton::toggled, Guarded([this, b](bool on) {
                         if (on) panel_.apply_bank(b);
                       }));
    for (int s = 0; s < SpecialPanel::kServoSlots; ++s) {
      Slot& sl = servos_[size_t(s)];
      sl.caption = new QLabel("S-" + QString::number(s + 1), g);
      sl.bar = new QSlider(Qt::Horizontal, g);
      sl.bar->setRange(0, 1023);
      sl.bar->setValue(SpecialPanel::kServoStart);
      sl.bar->setMinimumWidth(160);
      sl.field = new QLineEdit(QString::number(SpecialPanel::kServoStart), g);
      sl.field->setReadOnly(true);
      sl.field->setFixedWidth(50);
      sl.button = new QPushButton("0", g);
      sl.button->setFixedWidth(30);
      l->addWidget(sl.caption, s + 1, 0);
      l->addWidget(sl.bar, s + 1, 1, 1, 2);
      l->addWidget(sl.field, s + 1, 3);
      l->addWidget(sl.button, s + 1, 4);
      QObject::connect(sl.bar, &QSlider::valueChanged, Guarded([this, s](int v) {
                         panel_.move_servo_bar(s, v);
                       }));
      QObject::connect(sl.button, &QPushButton::clicked, Guarded([this, s](bool) {
                         panel_.zero_servo(s);
                       }));
    }
    groups->addWidget(g, 1, 0);
  }

  // Relays.
  {
    QWidget* g = group(kRelays, "RELAYS", this);
    auto* l = new QGridLayout(g);
    l->addWidget(group_captions_[kRelays], 0, 0, 1, 2);
    for (int k = 0; k < SpecialPanel::kRelays; ++k) {
      lamps_[size_t(k)] = new Lamp(g);
      relays_[size_t(k)] = new QPushButton("REL-" + QString::number(k + 1), g);
      l->addWidget(lamps_[size_t(k)], k + 1, 0);
      l->addWidget(relays_[size_t(k)], k + 1, 1);
      QObject::connect(relays_[size_t(k)], &QPushButton::clicked, Guarded([this, k](bool) {
                         panel_.press_relay(k);
                       }));
    }
    groups->addWidget(g, 1, 1);
  }

  // DC motors.
  {
    QWidget* g = group(kDcMotors, "DCMOTOR", this);
    auto* l = new QGridLayout(g);
    l->addWidget(group_captions_[kDcMotors], 0, 0, 1, 4);
    auto* marks = new QHBoxLayout;
    marks->addWidget(new QLabel("0", g));
    marks->addStretch();
    marks->addWidget(new QLabel("127", g));
    marks->addStretch();
    marks->addWidget(new QLabel("255", g));
    l->addLayout(marks, 1, 1);
    for (int k = 0; k < SpecialPanel::kDcMotors; ++k) {
      Slot& sl = dcs_[size_t(k)];
      sl.caption = new QLabel("M-" + QString::number(k + 1), g);
      sl.bar = new QSlider(Qt::Horizontal, g);
      sl.bar->setRange(0, 255);
      sl.bar->setValue(SpecialPanel::kDcCentre);
      sl.bar->setMinimumWidth(160);
      sl.field = new QLineEdit(QString::number(SpecialPanel::kDcCentre), g);
      sl.field->setReadOnly(true);
      sl.field->setFixedWidth(50);
      sl.button = new QPushButton("C", g);
      sl.button->setFixedWidth(30);
      l->addWidget(sl.caption, k + 2, 0);
      l->addWidget(sl.bar, k + 2, 1);
      l->addWidget(sl.field, k + 2, 2);
      l->addWidget(sl.button, k + 2, 3);
      QObject::connect(sl.bar, &QSlider::valueChanged, Guarded([this, k](int v) {
                         panel_.move_dc_bar(k, v);
                       }));
      QObject::connect(sl.button, &QPushButton::clicked, Guarded([this, k](bool) {
                         panel_.centre_dc(k);
                       }));
    }
    groups->addWidget(g, 2, 0);
  }

  // Analog inputs.
  {
    QWidget* g = group(kAnalog, "ANALOG INPUTS", this);
    auto* l = new QGridLayout(g);
    l->addWidget(group_captions_[kAnalog], 0, 0, 1, 4);
    for (int i = 0; i < SpecialPanel::kAnalogFields; ++i) {
      analog_captions_[size_t(i)] = new QLabel("#" + QString::number(i + 1), g);
      analog_[size_t(i)] = new QLineEdit(g);
      analog_[size_t(i)]->setReadOnly(true);
      analog_[size_t(i)]->setFixedWidth(60);
      l->addWidget(analog_captions_[size_t(i)], 1 + i / 4 * 2, i % 4);
      l->addWidget(analog_[size_t(i)], 2 + i / 4 * 2, i % 4);
    }
    not_show_ = new QCheckBox("Not Show", g);
    l->addWidget(not_show_, 5, 0, 1, 4);
    QObject::connect(not_show_, &QCheckBox::toggled, [this](bool on) { panel_.not_show = on; });
    groups->addWidget(g, 2, 1);
  }

  exit_ = new QPushButton("EXIT", this);
  QObject::connect(exit_, &QPushButton::clicked, [this] { close(); });
  auto* bottom = new QHBoxLayout;
  bottom->addStretch();
  bottom->addWidget(exit_);
  layout->addLayout(bottom);
}

void SpecialPanelWindow::set_heading(const QString& text) {
  heading_->setText(text);
  setWindowTitle(text);
}

void SpecialPanelWindow::refresh() {
  const bool stepper = panel_.stepper_enabled();
  for (const Motor& m : motors_) {
    m.target->setEnabled(stepper);
    m.send->setEnabled(stepper);
    m.initialize->setEnabled(stepper);
  }
  const std::pair<QLineEdit*, const std::string*> config[] = {
      {half_full_, &panel_.half_full},
      {speed_, &panel_.speed},
      {max_step_, &panel_.max_step},
      {steps_, &panel_.steps_per_turn}};
  for (const auto& [edit, value] : config) {
    edit->setEnabled(stepper);
    const QString t = QString::fromStdString(*value);
    if (edit->text() != t) edit->setText(t);
  }
  for (int m = 0; m < SpecialPanel::kMotors; ++m) {
    const QString t = QString::fromStdString(panel_.target[size_t(m)]);
    if (motors_[size_t(m)].target->text() != t) motors_[size_t(m)].target->setText(t);
  }

  keys_->setEnabled(panel_.keys_enabled());
  // Only the keys that came since the last refresh are added; the list keeps the panel's
  // newest kMaxKeys, as the panel does.
  const auto& keys = panel_.keys();
  const uint64_t received = panel_.keys_received();
  if (received < keys_shown_) {
    keys_->clear();
    keys_shown_ = received - keys.size();
  }
  const size_t fresh = size_t(std::min<uint64_t>(received - keys_shown_, keys.size()));
  for (size_t i = keys.size() - fresh; i < keys.size(); ++i)
    keys_->addItem(QString::fromStdString(keys[i]));
  keys_shown_ = received;
  while (size_t(keys_->count()) > SpecialPanel::kMaxKeys) delete keys_->takeItem(0);

  for (int b = 0; b < 2; ++b) {
    const QSignalBlocker block(banks_[size_t(b)]);
    banks_[size_t(b)]->setEnabled(panel_.servos_enabled());
    banks_[size_t(b)]->setChecked(panel_.bank() == b);
  }
  for (int s = 0; s < SpecialPanel::kServoSlots; ++s) {
    const Slot& sl = servos_[size_t(s)];
    const bool on = panel_.servo_enabled(s);
    sl.caption->setText("S-" + QString::number(panel_.servo_of_slot(s)));
    SetTextColour(sl.caption, on ? Qt::black : kGrey);
    for (QWidget* w : {static_cast<QWidget*>(sl.bar), static_cast<QWidget*>(sl.field),
                       static_cast<QWidget*>(sl.button)})
      w->setEnabled(on);
    const QSignalBlocker block(sl.bar);
    sl.bar->setValue(panel_.servo_bar(s));
    sl.field->setText(QString::number(panel_.servo_bar(s)));
  }

  for (int k = 0; k < SpecialPanel::kRelays; ++k) {
    lamps_[size_t(k)]->set_colour(LampQColor(panel_.lamp(k)));
    relays_[size_t(k)]->setEnabled(panel_.relays_enabled());
  }

  for (int k = 0; k < SpecialPanel::kDcMotors; ++k) {
    const Slot& sl = dcs_[size_t(k)];
    const bool on = panel_.dc_enabled();
    for (QWidget* w : {static_cast<QWidget*>(sl.bar), static_cast<QWidget*>(sl.field),
                       static_cast<QWidget*>(sl.button)})
      w->setEnabled(on);
    const QSignalBlocker block(sl.bar);
    sl.bar->setValue(panel_.dc_bar(k));
    sl.field->setText(QString::number(panel_.dc_bar(k)));
  }

  bool any_analog = false;
  for (int i = 0; i < SpecialPanel::kAnalogFields; ++i) {
    const bool on = panel_.analog_enabled(i);
    any_analog = any_analog || on;
    analog_[size_t(i)]->setEnabled(on);
    SetTextColour(analog_captions_[size_t(i)], on ? Qt::black : kGrey);
    SetTextColour(analog_[size_t(i)], on ? kRed : kGrey);
    analog_[size_t(i)]->setText(QString::fromStdString(panel_.analog(i)));
  }

  const bool enabled[kGroups] = {stepper,
                                 panel_.keys_enabled(),
                                 panel_.servos_enabled(),
                                 panel_.relays_enabled(),
                                 panel_.dc_enabled(),
                                 any_analog};
  for (int g = 0; g < kGroups; ++g)
    SetTextColour(group_captions_[size_t(g)], enabled[g] ? kBlue : kGrey);
}

void SpecialPanelWindow::closeEvent(QCloseEvent* event) {
  AcceptCardClose(event, closed_);
}

}  // namespace kovo::monitor
