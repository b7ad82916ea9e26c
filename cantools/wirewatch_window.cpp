#include "wirewatch_window.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "help_pages.h"
#include "status_lamp.h"
#include "theme.h"
#include "theme_colors.h"
#include "themed_panel.h"
#include "tool_window_parts.h"
#include "traffic_recorder.h"

namespace kovo {

namespace {
constexpr int kTimerMs = 50;
constexpr const char* kDefaultHost = "192.168.1.50";

QString q(const std::string& s) { return QString::fromStdString(s); }
std::string s(const QLineEdit* e) { return e->text().toStdString(); }
}  // namespace

int HistoryModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(end_ - first_);
}

QVariant HistoryModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || index.row() < 0) return QVariant();
  const std::vector<std::string>& history = recorder_.history();
  const uint64_t line = first_ + uint64_t(index.row()), start = recorder_.history_start();
  // A row being removed may already be gone from the history.
  if (line < start || line - start >= history.size()) return QString();
  const std::string& text = history[size_t(line - start)];
  return QString::fromLatin1(text.data(), int(text.size()));
}

void HistoryModel::Sync() {
  const uint64_t start = recorder_.history_start();
  const uint64_t end = start + recorder_.history().size();
  if (start > first_) {
    const uint64_t gone = std::min(start, end_) - first_;
    if (gone > 0) {
      beginRemoveRows(QModelIndex(), 0, int(gone - 1));
      first_ += gone;
      endRemoveRows();
    }
    // Lines cut in the same batch that brought them were never rows.
    first_ = start;
    end_ = std::max(end_, start);
  }
  if (end > end_) {
    beginInsertRows(QModelIndex(), int(end_ - first_), int(end - first_ - 1));
    end_ = end;
    endInsertRows();
  }
}

WirewatchWindow::WirewatchWindow(TrafficRecorder& recorder,
                                 const std::vector<std::string>& arguments,
                                 DocumentOpener& documents, QWidget* parent)
    : QWidget(parent), recorder_(recorder) {
  setWindowTitle(QStringLiteral("Wirewatch"));
  setObjectName(QStringLiteral("Wirewatch"));
  BindToolHelp(*this, documents, "Wirewatch");
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(6, 6, 6, 6);  // every pixel of width goes to the list

  AddToolTitleBar(*this, *root, QStringLiteral("WIREWATCH"), QStringLiteral("ver 1.3 B1"));

  // Connection and log.
  auto* top = new QHBoxLayout;
  auto* conn = new QGroupBox(QStringLiteral("Connection"), this);
  auto* cg = new QGridLayout(conn);
  host_ = edit(q(kDefaultHost), "Edit1", 120);
  port_ = edit(QStringLiteral("8300"), "Edit2", 60);
  server_port_ = edit(QStringLiteral("50000"), "Edit3", 60);
  if (arguments.size() == 4) {
    host_->setText(q(arguments[0]));
    port_->setText(q(arguments[1]));
    server_port_->setText(q(arguments[2]));
  }
  cg->addWidget(new QLabel(QStringLiteral("Controller IP"), conn), 0, 0);
  cg->addWidget(host_, 1, 0);
  cg->addWidget(new QLabel(QStringLiteral("Controller port"), conn), 0, 1);
  cg->addWidget(port_, 1, 1);
  cg->addWidget(new QLabel(QStringLiteral("Server port"), conn), 0, 2);
  cg->addWidget(server_port_, 1, 2);
  server_lamp_ = new ThemedPanel(conn);
  server_lamp_->setObjectName(QStringLiteral("ServerLamp"));
  server_lamp_->setMinimumWidth(60);
  cg->addWidget(button(QStringLiteral("ON"), "ServerOn", &WirewatchWindow::ServerOn), 1, 3);
  cg->addWidget(button(QStringLiteral("OFF"), "ServerOff", &WirewatchWindow::ServerOff), 1, 4);
  cg->addWidget(server_lamp_, 1, 5);
  peak_ = new QRadioButton(QStringLiteral("PEAK"), conn);
  peak_->setObjectName(QStringLiteral("PEAK"));
  peak_->setChecked(true);
  canet_ = new QRadioButton(QStringLiteral("CANET"), conn);
  canet_->setObjectName(QStringLiteral("CANET"));
  cg->addWidget(peak_, 0, 3);
  cg->addWidget(canet_, 0, 4);
  top->addWidget(conn, 3);

  auto* logbox = new QGroupBox(QStringLiteral("Log"), this);
  auto* lg = new QGridLayout(logbox);
  log_lamp_ = new ThemedPanel(logbox);
  log_lamp_->setObjectName(QStringLiteral("LogLamp"));
  log_lamp_->setMinimumWidth(60);
  lg->addWidget(button(QStringLiteral("ON"), "LogOn", &WirewatchWindow::LogOn), 0, 0);
  lg->addWidget(button(QStringLiteral("OFF"), "LogOff", &WirewatchWindow::LogOff), 0, 1);
  lg->addWidget(log_lamp_, 0, 2);
  auto* note = new QLabel(QStringLiteral("File: log.txt in the program folder"), logbox);
  set_colors(*note, QColor(colors::GroupPanel), QColor(colors::SecondaryText));
  lg->addWidget(note, 1, 0, 1, 3);
  top->addWidget(logbox, 1);
  root->addLayout(top);

  // Filter, send panel and converter.
  auto* mid = new QHBoxLayout;
  auto* filt = new QGroupBox(QStringLiteral("Filter"), this);
  auto* fg = new QGridLayout(filt);
  const char* dirs[5] = {"ALL", "d->s", "c->s", "D<-S", "C<-S"};
  for (int i = 0; i < 5; ++i) {
    direction_[size_t(i)] = new QRadioButton(QString::fromLatin1(dirs[i]), filt);
    direction_[size_t(i)]->setObjectName(QString::fromLatin1(dirs[i]));
    fg->addWidget(direction_[size_t(i)], 0, i);
    connect(direction_[size_t(i)], &QRadioButton::toggled, this,
            [this] { guarded([this] { ReadFilter(); }); });
  }
  direction_[0]->setChecked(true);
  filter_device_ = edit(QString(), "FilterDevice", 60);
  filter_type_ = edit(QString(), "FilterType", 50);
  filter_gap_ = edit(QString(), "FilterGap", 60);
  fg->addWidget(new QLabel(QStringLiteral("Device"), filt), 1, 0);
  fg->addWidget(filter_device_, 1, 1);
  fg->addWidget(new QLabel(QStringLiteral("Type"), filt), 1, 2);
  fg->addWidget(filter_type_, 1, 3);
  fg->addWidget(new QLabel(QStringLiteral("Min. ms"), filt), 2, 0);
  fg->addWidget(filter_gap_, 2, 1);
  for (QLineEdit* e : {filter_device_, filter_type_, filter_gap_})
    connect(e, &QLineEdit::textChanged, this, [this] { guarded([this] { ReadFilter(); }); });
  for (QRadioButton* r : {peak_, canet_})
    connect(r, &QRadioButton::toggled, this, [this] { guarded([this] { ReadFilter(); }); });
  mid->addWidget(filt, 2);

  auto* send = new QGroupBox(QStringLiteral("Send packet (D<-S)"), this);
  auto* sg = new QGridLayout(send);
  send_device_ = edit(QStringLiteral("0"), "SendDevice", 60);
  send_type_ = edit(QStringLiteral("0"), "SendType", 40);
  sg->addWidget(new QLabel(QStringLiteral("Device"), send), 0, 0);
  sg->addWidget(send_device_, 1, 0);
  sg->addWidget(new QLabel(QStringLiteral("Type"), send), 0, 1);
  sg->addWidget(send_type_, 1, 1);
  for (int i = 0; i < 8; ++i) {
    const std::string name = "SendD" + std::to_string(i);
    send_data_[size_t(i)] = edit(QStringLiteral("0"), name.c_str(), 36);
    sg->addWidget(new QLabel(QStringLiteral("D%1").arg(i), send), 0, 2 + i);
    sg->addWidget(send_data_[size_t(i)], 1, 2 + i);
  }
  sg->addWidget(button(QStringLiteral("Send"), "Send", &WirewatchWindow::Send), 1, 10);
  mid->addWidget(send, 4);

  auto* conv = new QGroupBox(QStringLiteral("BIN > DEC"), this);
  auto* vg = new QHBoxLayout(conv);
  binary_ = edit(QString(), "EditBin", 80);
  decimal_ = edit(QString(), "EditDec", 40);
  decimal_->setReadOnly(true);
  vg->addWidget(binary_);
  vg->addWidget(button(QStringLiteral("="), "Convert", &WirewatchWindow::Convert));
  vg->addWidget(decimal_);
  mid->addWidget(conv, 1);
  root->addLayout(mid);

  // The list, under a head line that scrolls sideways with it: a whole line is wider
  // than a laptop screen allows the window to be.
  list_ = new QListView(this);
  list_->setObjectName(QStringLiteral("TrafficList"));
  list_->setUniformItemSizes(true);
  list_->setFont(b612_mono_font(9));
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->setMinimumHeight(8 * list_->fontMetrics().height());
  model_ = new HistoryModel(recorder_, list_);
  list_->setModel(model_);
  auto* head_area = new QScrollArea(this);
  head_area->setObjectName(QStringLiteral("ListHeaderArea"));
  head_area->setFrameShape(QFrame::NoFrame);
  head_area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  head_area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* header = new QLabel(
      QStringLiteral("Time ms  Dir  Device Type  D0               D1               D2               "
                     "D3               D4               D5               D6               D7"),
      head_area);
  header->setObjectName(QStringLiteral("ListHeader"));
  header->setFont(list_->font());
  set_colors(*header, QColor(colors::DevicesHeadBackground), QColor(colors::DevicesHeadText));
  // As wide as a line with its indent and the list's frame, so both scroll to their ends alike.
  const int line_width = list_->fontMetrics().horizontalAdvance(
                             QString::fromStdString(DisplayLine(0, DecodedFrame{}))) +
                         2 * list_->frameWidth() + 8;
  header->resize(std::max(header->sizeHint().width(), line_width), header->sizeHint().height());
  head_area->setWidget(header);
  head_area->setFixedHeight(header->height());
  set_colors(*head_area->viewport(), QColor(colors::DevicesHeadBackground),
             QColor(colors::DevicesHeadText));
  connect(list_->horizontalScrollBar(), &QScrollBar::valueChanged,
          head_area->horizontalScrollBar(), &QScrollBar::setValue);
  root->addWidget(head_area);
  root->addWidget(list_, 1);

  auto* bottom = new QHBoxLayout;
  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("Status"));
  bottom->addWidget(status_, 1);
  bottom->addWidget(button(QStringLiteral("Clear list"), "ClearList", &WirewatchWindow::ClearList));
  root->addLayout(bottom);

  timer_ = new QTimer(this);
  timer_->setInterval(kTimerMs);
  connect(timer_, &QTimer::timeout, this, [this] { guarded([this] { TimerUI(); }); });
  timer_->start();
  ReadFilter();
  ShowState();
  // Opens whole on a 1366 x 768 screen, frame and task bar included.
  const QMargins margins = root->contentsMargins();
  const int whole_line = line_width + style()->pixelMetric(QStyle::PM_ScrollBarExtent) +
                         margins.left() + margins.right();
  resize(std::min(std::max(whole_line, minimumSizeHint().width()), 1300), 660);
}

WirewatchWindow::~WirewatchWindow() {
  if (!closed_) recorder_.Close();
}

ThemedPanel* WirewatchWindow::button(const QString& caption, const char* name,
                                     void (WirewatchWindow::*slot)()) {
  auto* b = new ThemedPanel(caption, this);
  b->setObjectName(QString::fromLatin1(name));
  b->setMinimumWidth(std::max(50, b->sizeHint().width()));
  connect(b, &ThemedPanel::clicked, this, [this, slot] {
    guarded([this, slot] {
      (this->*slot)();
      ShowState();
    });
  });
  return b;
}

QLineEdit* WirewatchWindow::edit(const QString& text, const char* name, int width) {
  auto* e = new QLineEdit(text, this);
  e->setObjectName(QString::fromLatin1(name));
  e->setMinimumWidth(width);
  return e;
}

void WirewatchWindow::ShowState() {
  PaintStatusPanel(*server_lamp_, recorder_.server_lamp());
  PaintStatusPanel(*log_lamp_, recorder_.log_lamp());
  ShowToolStatus(*status_, recorder_.status(), recorder_.status_error());
}

void WirewatchWindow::ReadFilter() {
  if (!filter_gap_ || !canet_) return;  // still being built
  TrafficFilter f;
  for (int i = 1; i < 5; ++i)
    if (direction_[size_t(i)]->isChecked()) f.direction = i - 1;
  f.layout = canet_->isChecked() ? FrameLayout::Canet : FrameLayout::Peak;
  auto field = [](QLineEdit* e) {
    const FilterField v = ReadFilterField(s(e));
    QPalette p = e->palette();
    p.setColor(QPalette::Text, v.bad ? StatusTextColor(4) : QColor(colors::NormalText));
    e->setPalette(p);
    return v.value;
  };
  f.device = field(filter_device_);
  f.type = field(filter_type_);
  f.min_gap_ms = field(filter_gap_);
  recorder_.SetFilter(f);
}

void WirewatchWindow::TimerUI() {
  QScrollBar* bar = list_->verticalScrollBar();
  const bool at_bottom = model_->rowCount() == 0 || bar->value() >= bar->maximum();
  const size_t taken = recorder_.Flush();
  model_->Sync();
  if (taken > 0 && at_bottom) list_->scrollToBottom();
  if (taken > 0 || recorder_.status_error()) ShowState();
}

void WirewatchWindow::ServerOn() { recorder_.ServerOn(s(host_), s(server_port_)); }
void WirewatchWindow::ServerOff() { recorder_.ServerOff(); }
void WirewatchWindow::LogOn() { recorder_.LogOn(); }
void WirewatchWindow::LogOff() { recorder_.LogOff(); }

void WirewatchWindow::Send() {
  std::array<std::string, 8> data;
  for (size_t i = 0; i < 8; ++i) data[i] = s(send_data_[i]);
  std::string bad;
  if (recorder_.Send(s(host_), s(port_), s(send_device_), s(send_type_), data, &bad)) return;
  QLineEdit* field = bad == "Device"            ? send_device_
                     : bad == "Type"            ? send_type_
                     : bad == "Controller port" ? port_
                                                : nullptr;
  if (bad.size() == 2 && bad[0] == 'D') field = send_data_[size_t(bad[1] - '0')];
  if (field && field->isVisible()) field->setFocus();
}

void WirewatchWindow::ClearList() {
  recorder_.ClearList();
  model_->Sync();
}

void WirewatchWindow::Convert() { decimal_->setText(QString::number(BinaryToByte(s(binary_)))); }

void WirewatchWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (shown_once_) return;
  shown_once_ = true;
  guarded([this] {
    ServerOn();
    ShowState();
  });
}

void WirewatchWindow::closeEvent(QCloseEvent* event) {
  timer_->stop();
  recorder_.Close();
  model_->Sync();
  closed_ = true;
  ShowState();
  QWidget::closeEvent(event);
}

}  // namespace kovo
