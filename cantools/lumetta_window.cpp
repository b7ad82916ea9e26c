#include "lumetta_window.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QSlider>
#include <QVBoxLayout>

#include "dimmer_tool.h"
#include "help_pages.h"
#include "status_lamp.h"
#include "theme.h"
#include "theme_colors.h"
#include "themed_panel.h"
#include "tool_window_parts.h"

namespace kovo {

namespace {
QString q(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

LumettaWindow::LumettaWindow(DimmerTool& tool, DocumentOpener& documents, QWidget* parent)
    : QWidget(parent), tool_(tool) {
  setWindowTitle(QStringLiteral("CANBus Lumetta"));
  setObjectName(QStringLiteral("CANLumetta"));
  BindToolHelp(*this, documents, "CANLumetta");
  auto* root = new QVBoxLayout(this);

  AddToolTitleBar(*this, *root, QStringLiteral("CANBus LUMETTA"), QStringLiteral("ver 1.1 B1"));

  auto* conn = new QGroupBox(QStringLiteral("CANBus controller"), this);
  auto* cg = new QGridLayout(conn);
  auto edit = [&](const std::string& text, const char* name, const char* label, int col) {
    auto* e = new QLineEdit(q(text), conn);
    e->setObjectName(QString::fromLatin1(name));
    cg->addWidget(new QLabel(QString::fromLatin1(label), conn), 0, col);
    cg->addWidget(e, 1, col);
    return e;
  };
  host_ = edit(tool_.host, "EditHost", "Controller IP", 0);
  port_ = edit(tool_.port, "EditPuerto", "Controller port", 1);
  server_ = edit(tool_.server_port, "EditServidor", "Server port", 2);
  net_ = edit(tool_.net, "EditRed", "Net", 3);
  lamp_ = new ThemedPanel(conn);
  lamp_->setObjectName(QStringLiteral("ServerLamp"));
  lamp_->setMinimumWidth(60);
  connect_ = button(QStringLiteral("Connect"), "Connect", &LumettaWindow::ConnectButton);
  cg->addWidget(connect_, 1, 4);
  cg->addWidget(lamp_, 1, 5);
  cg->addWidget(button(QStringLiteral("Search"), "Search", &LumettaWindow::Search), 1, 6);
  root->addWidget(conn);

  auto* body = new QHBoxLayout;
  auto* modules = new QGroupBox(QStringLiteral("Modules"), this);
  auto* mv = new QVBoxLayout(modules);
  list_ = new QListWidget(modules);
  list_->setObjectName(QStringLiteral("ListDevices"));
  list_->setMaximumWidth(140);
  mv->addWidget(list_);
  connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
    if (updating_) return;
    guarded([&] { tool_.SelectLine(row); });
  });
  body->addWidget(modules);

  auto* channels = new QGroupBox(QStringLiteral("Channels"), this);
  auto* chg = new QGridLayout(channels);
  chg->addWidget(new QLabel(QStringLiteral("Power"), channels), 0, 1);
  chg->addWidget(new QLabel(QStringLiteral("Limit"), channels), 0, 3);
  chg->addWidget(new QLabel(QStringLiteral("In module"), channels), 0, 5);
  for (int i = 0; i < 3; ++i) {
    const int row = i + 1;
    chg->addWidget(new QLabel(QString(QChar('A' + i)), channels), row, 0);
    auto slider = [&](const QString& name, int tag, int col) {
      auto* s = new QSlider(Qt::Horizontal, channels);
      s->setObjectName(name);
      s->setRange(0, 255);
      s->setMinimumWidth(160);
      chg->addWidget(s, row, col);
      connect(s, &QSlider::valueChanged, this, [this, tag](int v) {
        if (updating_) return;
        guarded([&] { tool_.TrackChange(tag, v); });
      });
      return s;
    };
    auto value_edit = [&](const QString& name, int col) {
      auto* e = new QLineEdit(channels);
      e->setObjectName(name);
      e->setReadOnly(true);
      e->setMaximumWidth(48);
      chg->addWidget(e, row, col);
      return e;
    };
    pot_[size_t(i)] = slider(QStringLiteral("TrackPot%1").arg(i + 1), i + 1, 1);
    pot_edit_[size_t(i)] = value_edit(QStringLiteral("EditPot%1").arg(i + 1), 2);
    lim_[size_t(i)] = slider(QStringLiteral("TrackLim%1").arg(i + 1), 11 + i, 3);
    lim_edit_[size_t(i)] = value_edit(QStringLiteral("EditLim%1").arg(i + 1), 4);
    auto* bar = new QProgressBar(channels);
    bar->setObjectName(QStringLiteral("BarMod%1").arg(i + 1));
    bar->setRange(0, 255);
    bar->setFormat(QStringLiteral("%v"));
    chg->addWidget(bar, row, 5);
    bar_[size_t(i)] = bar;
  }
  auto* actions = new QHBoxLayout;
  actions->addWidget(button(QStringLiteral("Read from module"), "Read", &LumettaWindow::Read));
  actions->addWidget(button(QStringLiteral("Save limits"), "Save", &LumettaWindow::Save));
  actions->addStretch(1);
  chg->addLayout(actions, 4, 0, 1, 6);
  body->addWidget(channels, 1);
  root->addLayout(body, 1);

  auto* bottom = new QHBoxLayout;
  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("Status"));
  bottom->addWidget(status_, 1);
  bottom->addWidget(button(QStringLiteral("Exit"), "Exit", &LumettaWindow::Exit));
  root->addLayout(bottom);

  tool_.changed = [this] { Refresh(); };
  Refresh();
}

LumettaWindow::~LumettaWindow() { tool_.changed = nullptr; }

ThemedPanel* LumettaWindow::button(const QString& caption, const char* name,
                                   void (LumettaWindow::*slot)()) {
  auto* b = new ThemedPanel(caption, this);
  b->setObjectName(QString::fromLatin1(name));
  b->setMinimumWidth(std::max(70, b->sizeHint().width() + 16));
  connect(b, &ThemedPanel::clicked, this, [this, slot] { guarded([&] { (this->*slot)(); }); });
  return b;
}

void LumettaWindow::Refresh() {
  updating_ = true;
  const Dimmer* d = tool_.selected_dimmer();
  for (size_t i = 0; i < 3; ++i) {
    pot_[i]->setEnabled(d != nullptr);
    lim_[i]->setEnabled(d != nullptr);
    pot_[i]->setValue(d ? d->pot[i] : 0);
    lim_[i]->setValue(d ? d->lim[i] : 0);
    pot_edit_[i]->setText(d ? QString::number(d->pot[i]) : QString());
    lim_edit_[i]->setText(d ? QString::number(d->lim[i]) : QString());
    bar_[i]->setValue(tool_.bars()[i]);
  }
  const auto& modules = tool_.modules();
  bool same = list_->count() == int(modules.size());
  for (int i = 0; same && i < list_->count(); ++i)
    same = list_->item(i)->text() == QString::number(modules[size_t(i)]->device + 5000);
  if (!same) {
    list_->clear();
    for (const CanNode* n : modules) list_->addItem(QString::number(n->device + 5000));
  }
  list_->setCurrentRow(tool_.selected_line());
  PaintStatusPanel(*lamp_, tool_.lamp());
  connect_->set_caption(tool_.connected() ? QStringLiteral("Disconnect") : QStringLiteral("Connect"));
  ShowToolStatus(*status_, tool_.status(), tool_.status_error());
  updating_ = false;
}

void LumettaWindow::TakeFields() {
  tool_.host = host_->text().toStdString();
  tool_.port = port_->text().toStdString();
  tool_.server_port = server_->text().toStdString();
  tool_.net = net_->text().toStdString();
}

void LumettaWindow::ConnectButton() {
  TakeFields();
  tool_.ConnectButton();
}
void LumettaWindow::Search() {
  TakeFields();
  tool_.Search();
}
void LumettaWindow::Read() { tool_.ReadFromModule(); }
void LumettaWindow::Save() { tool_.SaveLimits(); }
void LumettaWindow::Exit() { close(); }

void LumettaWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (shown_once_) return;
  shown_once_ = true;
  guarded([&] {
    TakeFields();
    tool_.FirstShow();
  });
}

}  // namespace kovo
