#include "io_map_window.h"

#include "card_window_parts.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <exception>

namespace kovo::monitor {

namespace {

// Cell places: columns 27 pixels apart with an empty column between blocks, rows 20
// pixels apart; the output rows start 258 pixels below the input rows.
constexpr int kLeft = 20, kColumnStep = 27, kRowStep = 20, kInputTop = 5, kOutputTop = 263;

}  // namespace

QColor CellQColor(CellColour c) {
  switch (c) {
    case CellColour::White: return QColor(0xFF, 0xFF, 0xFF);
    case CellColour::Green: return QColor(0x00, 0xFF, 0x00);
    case CellColour::Maroon: return QColor(0x80, 0x00, 0x00);
    case CellColour::Grey: break;
  }
  return QColor(0x80, 0x80, 0x80);
}

IoGrid::IoGrid(IoMap& map, QWidget* parent) : QWidget(parent), map_(map) {
  setFixedSize(sizeHint());
}

QSize IoGrid::sizeHint() const {
  return QSize(kLeft + 35 * kColumnStep + kCellWidth + kLeft,
               kOutputTop + 7 * kRowStep + kCellHeight + 5);
}

QRect IoGrid::cell_rect(bool output, int cell) const {
  const int rows = output ? 8 : 9;
  const int per_block = rows * 8;
  const int block = cell / per_block;
  const int column = (cell % per_block) / rows;
  const int row = cell % rows;
  const int x = kLeft + (block * 9 + column) * kColumnStep;
  const int y = (output ? kOutputTop : kInputTop) + row * kRowStep;
  return QRect(x, y, kCellWidth, kCellHeight);
}

void IoGrid::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  QFont f = font();
  f.setPointSize(8);
  p.setFont(f);
  const QRect dirty = event->rect();
  auto draw = [&](bool output, int cell, CellColour colour, int number) {
    const QRect r = cell_rect(output, cell);
    if (!dirty.intersects(r)) return;
    p.fillRect(r, CellQColor(colour));
    p.setPen(QColor(0x40, 0x40, 0x40));
    p.drawRect(r.adjusted(0, 0, -1, -1));
    p.setPen(Qt::black);
    p.drawText(r, Qt::AlignCenter, QString::number(number).left(3));
  };
  for (int i = 0; i < IoMap::kInputCells; ++i) draw(false, i, map_.input(i), i);
  for (int i = 0; i < IoMap::kOutputCells; ++i) draw(true, i, map_.output(i), map_.output_number(i));
  if (painted) painted();
}

void IoGrid::mousePressEvent(QMouseEvent* event) {
  try {
    for (int i = 0; i < IoMap::kOutputCells; ++i)
      if (cell_rect(true, i).contains(event->position().toPoint())) {
        map_.press_output(i);
        return;
      }
  } catch (const std::exception&) {
    // A failed send leaves the cell as it is; the server's notice decides its colour.
  }
}

IoMapWindow::IoMapWindow(IoMap& map, std::function<void()> closed)
    : map_(map), closed_(std::move(closed)) {
  setWindowTitle("KOVO I/O map");
  auto* layout = new QVBoxLayout(this);
  heading_ = AddCardHeading(*this, *layout);

  auto* top = new QHBoxLayout;
  top->addWidget(new QLabel("INPUTS", this));
  top->addStretch();
  const std::pair<CellColour, const char*> legend[] = {{CellColour::Grey, "Not available"},
                                                       {CellColour::White, "Status OFF"},
                                                       {CellColour::Green, "Status ON"},
                                                       {CellColour::Maroon, "Reserved"}};
  for (const auto& [colour, text] : legend) {
    auto* swatch = new QLabel(this);
    swatch->setFixedSize(IoGrid::kCellWidth, IoGrid::kCellHeight);
    swatch->setAutoFillBackground(true);
    QPalette p = swatch->palette();
    p.setColor(QPalette::Window, CellQColor(colour));
    swatch->setPalette(p);
    swatch->setFrameShape(QFrame::Box);
    top->addWidget(swatch);
    top->addWidget(new QLabel(text, this));
  }
  layout->addLayout(top);
  grid_ = new IoGrid(map_, this);
  layout->addWidget(grid_);

  auto* bottom = new QHBoxLayout;
  auto* analog = new QGroupBox("ANALOG INPUTS", this);
  auto* ag = new QGridLayout(analog);
  for (int i = 0; i < IoMap::kAnalogFields; ++i) {
    captions_[size_t(i)] = new QLabel("#" + QString::number(i + 1), analog);
    analog_[size_t(i)] = new QLineEdit(analog);
    analog_[size_t(i)]->setReadOnly(true);
    analog_[size_t(i)]->setFixedWidth(60);
    ag->addWidget(captions_[size_t(i)], i / 4 * 2, i % 4);
    ag->addWidget(analog_[size_t(i)], i / 4 * 2 + 1, i % 4);
  }
  not_show_ = new QCheckBox("Not Show", analog);
  ag->addWidget(not_show_, 4, 0, 1, 4);
  bottom->addWidget(analog);

  auto* digits = new QGroupBox("DISPLAY DIGITS", this);
  auto* dg = new QGridLayout(digits);
  digits_count_ = new QLabel(digits);
  digits_range_ = new QLabel(digits);
  dg->addWidget(digits_count_, 0, 0);
  dg->addWidget(digits_range_, 0, 1);
  digit_position_ = new QLineEdit("0", digits);
  digit_value_ = new QLineEdit("0", digits);
  digit_send_ = new QPushButton("Send", digits);
  dg->addWidget(new QLabel("Position", digits), 1, 0);
  dg->addWidget(new QLabel("Value 0-15", digits), 1, 1);
  dg->addWidget(digit_position_, 2, 0);
  dg->addWidget(digit_value_, 2, 1);
  dg->addWidget(digit_send_, 2, 2);
  number_position_ = new QLineEdit("0", digits);
  number_value_ = new QLineEdit("0", digits);
  number_send_ = new QPushButton("Send", digits);
  dg->addWidget(new QLabel("Initial Pos.", digits), 3, 0);
  dg->addWidget(new QLabel("Number", digits), 3, 1);
  dg->addWidget(number_position_, 4, 0);
  dg->addWidget(number_value_, 4, 1);
  dg->addWidget(number_send_, 4, 2);
  bottom->addWidget(digits);

  auto* buttons = new QVBoxLayout;
  all_on_ = new QPushButton("ALL ON", this);
  all_off_ = new QPushButton("ALL OFF", this);
  exit_ = new QPushButton("EXIT", this);
  buttons->addWidget(all_on_);
  buttons->addWidget(all_off_);
  buttons->addStretch();
  buttons->addWidget(exit_);
  bottom->addLayout(buttons);
  layout->addLayout(bottom);

  auto guarded = [](auto f) {
    return [f] {
      try {
        f();
      } catch (const std::exception&) {
      }
    };
  };
  QObject::connect(all_on_, &QPushButton::clicked, guarded([this] { map_.all_on(); }));
  QObject::connect(all_off_, &QPushButton::clicked, guarded([this] { map_.all_off(); }));
  QObject::connect(exit_, &QPushButton::clicked, [this] { close(); });
  QObject::connect(digit_send_, &QPushButton::clicked, guarded([this] {
                     map_.digit_position = digit_position_->text().toStdString();
                     map_.digit_value = digit_value_->text().toStdString();
                     map_.send_digit();
                     refresh_fields();
                   }));
  QObject::connect(number_send_, &QPushButton::clicked, guarded([this] {
                     map_.number_position = number_position_->text().toStdString();
                     map_.number_value = number_value_->text().toStdString();
                     map_.send_number();
                     refresh_fields();
                   }));
  QObject::connect(not_show_, &QCheckBox::toggled, [this](bool on) { map_.not_show = on; });
  const std::pair<QLineEdit*, std::string IoMap::*> fields[] = {
      {digit_position_, &IoMap::digit_position},
      {digit_value_, &IoMap::digit_value},
      {number_position_, &IoMap::number_position},
      {number_value_, &IoMap::number_value}};
  for (const auto& [edit, member] : fields)
    QObject::connect(edit, &QLineEdit::textChanged, [this, m = member](const QString& t) {
      map_.*m = t.toStdString();
    });
}

void IoMapWindow::set_heading(const QString& text) {
  heading_->setText(text);
  setWindowTitle(text);
}

void IoMapWindow::refresh_fields() {
  for (int i = 0; i < IoMap::kAnalogFields; ++i) {
    analog_[size_t(i)]->setText(QString::fromStdString(map_.analog(i)));
    SetTextColour(captions_[size_t(i)], map_.analog_caption_black(i) ? Qt::black : Qt::gray);
  }
  digits_count_->setText(QString::number(map_.digits()));
  digits_range_->setText(QString::fromStdString(map_.digits_range()));
  digit_position_->setText(QString::fromStdString(map_.digit_position));
  digit_value_->setText(QString::fromStdString(map_.digit_value));
  number_position_->setText(QString::fromStdString(map_.number_position));
  number_value_->setText(QString::fromStdString(map_.number_value));
}

void IoMapWindow::cell_changed(bool output, int cell) { grid_->update(grid_->cell_rect(output, cell)); }

void IoMapWindow::closeEvent(QCloseEvent* event) {
  AcceptCardClose(event, closed_);
}

}  // namespace kovo::monitor
