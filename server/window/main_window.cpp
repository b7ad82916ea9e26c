#include "main_window.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMetaObject>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>
#include <exception>

#include "log_feed.h"
#include "runtime_log.h"
#include "server_runtime.h"
#include "status_lamp.h"
#include "theme.h"
#include "theme_colors.h"
#include "themed_panel.h"
#include "version.h"
#include "tray.h"

namespace kovo {

namespace {

constexpr int kRefreshMs = 250;

QString q(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

QLabel* label(const QString& text, QRgb color, QWidget* parent = nullptr) {
  auto* l = new QLabel(text, parent);
  set_colors(*l, colors::GroupPanel, color);
  return l;
}

// A bold caption: the window's title, the script line's and the panels' and groups' titles.
QLabel* title_label(const QString& text, int points, QRgb background, QRgb color) {
  auto* l = new QLabel(text);
  l->setFont(b612_font(points, true));
  set_colors(*l, background, color);
  return l;
}

// A column flush with the edges of `owner`.
QVBoxLayout* flush_column(QWidget* owner, int spacing) {
  auto* column = new QVBoxLayout(owner);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(spacing);
  return column;
}

// The control named `name`, or null for a name the window does not have.
template <class Map>
typename Map::mapped_type find_or_null(const Map& map, const typename Map::key_type& name) {
  const auto it = map.find(name);
  return it == map.end() ? nullptr : it->second;
}

// The window's and the tray's icon: the accent "K" on the header colour.
QIcon kovo_icon() {
  QPixmap pixmap(32, 32);
  pixmap.fill(QColor(colors::HeaderBar));
  QPainter p(&pixmap);
  p.setPen(QColor(colors::Accent));
  p.setFont(b612_font(18, true));
  p.drawText(pixmap.rect(), Qt::AlignCenter, QStringLiteral("K"));
  return QIcon(pixmap);
}

}  // namespace

void MainWindow::Run(void (MainWindowLogic::*action)()) {
  try {
    (logic_.*action)();
  } catch (const std::exception& e) {
    log_.line(std::string("Error: ") + e.what());
  } catch (...) {
    log_.line("Error: unknown failure");
  }
}

MainWindow::MainWindow(MainWindowLogic& logic, RuntimeLog& log, TrayIcon& tray, QWidget* parent)
    : QWidget(parent), logic_(logic), log_(log), tray_(tray) {
  setWindowTitle(QStringLiteral("KOVO"));
  setWindowIcon(kovo_icon());
  set_colors(*this, colors::WindowBackground, colors::NormalText);

  auto* root = flush_column(this, 0);
  root->addWidget(BuildHeader());

  auto* body = new QHBoxLayout;
  body->setContentsMargins(8, 8, 8, 8);
  body->setSpacing(8);
  body->addWidget(BuildModules());

  auto* right = new QVBoxLayout;
  right->setSpacing(8);
  devices_ = new QListWidget;
  devices_->setFont(b612_mono_font(9));
  set_colors(*devices_, colors::ListBackground, colors::NormalText);
  devices_->viewport()->installEventFilter(this);
  devices_->setMinimumHeight(110);
  right->addWidget(ModulePanel(QStringLiteral("  Devices"), "", devices_), 2);

  log_view_ = new QPlainTextEdit;
  log_view_->setReadOnly(true);
  log_view_->setMaximumBlockCount(int(kLogViewLines));
  // Long lines (the warnings of a server kept on 127.0.0.1) wrap, so their end shows.
  log_view_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  log_view_->setFont(b612_mono_font(9));
  set_colors(*log_view_, colors::ListBackground, colors::MemoText);
  log_view_->viewport()->installEventFilter(this);
  right->addWidget(ModulePanel(QStringLiteral("  LOG"), "", log_view_), 5);
  body->addLayout(right, 1);
  root->addLayout(body, 1);

  // The script line.
  auto* file_bar = new QWidget;
  set_colors(*file_bar, colors::HeaderBar, colors::SecondaryText);
  auto* file_row = new QHBoxLayout(file_bar);
  file_row->setContentsMargins(10, 4, 10, 4);
  auto* file_caption = title_label(QStringLiteral("FILE"), 9, colors::HeaderBar, colors::Accent);
  script_line_ = new QLabel;
  script_line_->setObjectName(QStringLiteral("scriptLine"));
  set_colors(*script_line_, colors::HeaderBar, colors::NormalText);
  script_line_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  file_row->addWidget(file_caption);
  file_row->addWidget(script_line_, 1);
  root->addWidget(file_bar);
  root->addWidget(BuildButtons());

  // The tray: its menu, and a left click that brings the window back.
  tray_menu_ = new QMenu(this);
  tray_menu_->addAction(QStringLiteral("Maximize"), this, [this] { Run(&MainWindowLogic::FromTray); });
  tray_menu_->addAction(QStringLiteral("Reload"), this, [this] { Run(&MainWindowLogic::TrayReload); });
  tray_menu_->addAction(QStringLiteral("End program"), this, [this] { Run(&MainWindowLogic::Exit); });
  apply_menu_theme(*tray_menu_);
  tray_.set_icon(windowIcon());
  tray_.set_tool_tip(QStringLiteral("KOVO"));
  tray_.set_menu(tray_menu_);
  tray_.set_left_click([this] { Run(&MainWindowLogic::FromTray); });
  logic_.on_presence = [this](MainWindowLogic::Presence p) { ApplyPresence(p); };

  auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this);
  connect(help, &QShortcut::activated, this, [this] { Run(&MainWindowLogic::Help); });

  // Log lines come from any thread; they are shown in batches on this one.
  feed_ = std::make_shared<LogFeed>([this] {
    QMetaObject::invokeMethod(this, [this] { TakeLogLines(); }, Qt::QueuedConnection);
  });
  log.add_observer([feed = feed_](const std::string& line) { feed->Push(line); });
  logic_.runtime().set_change_observer([this] { ScheduleRefresh(); });

  ui_timer_ = new QTimer(this);
  connect(ui_timer_, &QTimer::timeout, this, [this] {
    if (isVisible()) Refresh();
  });
  ui_timer_->start(kRefreshMs);

  Show(logic_.snapshot());
  adjustSize();
  resize(size().expandedTo(QSize(1000, 700)));
  // The window may shrink a little in width, never in height.
  setMinimumSize(width() - 40, height());
  apply_dark_title_bar(this);
}

MainWindow::~MainWindow() {
  logic_.runtime().set_change_observer(nullptr);
  logic_.on_presence = nullptr;
  tray_.set_left_click(nullptr);
  tray_.set_menu(nullptr);
  tray_.hide();
  feed_->Detach();
}

QWidget* MainWindow::BuildHeader() {
  auto* header = new QWidget;
  set_colors(*header, colors::HeaderBar, colors::NormalText);
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(12, 6, 8, 6);
  auto* title = title_label(QStringLiteral("KOVO"), 18, colors::HeaderBar, colors::Accent);
  auto* version = new QLabel(QString::fromUtf8(kKovoVersionLabel.data(), qsizetype(kKovoVersionLabel.size())));
  version->setObjectName(QStringLiteral("versionCaption"));
  set_colors(*version, colors::HeaderBar, colors::SecondaryText);
  row->addWidget(title);
  row->addSpacing(12);
  row->addWidget(version, 0, Qt::AlignBottom);
  row->addStretch(1);
  auto* help = AddButton(QStringLiteral("Help"), &MainWindowLogic::Help);
  help->setFixedWidth(80);
  row->addWidget(help);
  return header;
}

QLabel* MainWindow::AddValue(const std::string& name) {
  QLabel* v = label(QString(), colors::NormalText);
  v->setObjectName(q(name));
  v->setTextInteractionFlags(Qt::TextSelectableByMouse);
  values_[name] = v;
  return v;
}

QWidget* MainWindow::ModulePanel(const QString& title, const std::string& lamp_name, QWidget* body) {
  auto* panel = new QWidget;
  set_colors(*panel, colors::GroupPanel, colors::NormalText);
  auto* column = flush_column(panel, 0);

  auto* strip = new QWidget;
  set_colors(*strip, colors::GroupTitleStrip, colors::GroupTitleText);
  auto* row = new QHBoxLayout(strip);
  row->setContentsMargins(6, 3, 6, 3);
  row->addWidget(title_label(title, 9, colors::GroupTitleStrip, colors::GroupTitleText), 1);
  if (!lamp_name.empty()) {
    auto* lamp = new ThemedPanel;
    lamp->setObjectName(q("lamp_" + lamp_name));
    lamp->setFont(b612_font(8, true));
    lamp->setFixedSize(54, 18);
    paint_status_panel(*lamp, LampOff);
    lamps_[lamp_name] = lamp;
    row->addWidget(lamp);
  }
  column->addWidget(strip);
  auto* holder = new QVBoxLayout;
  holder->setContentsMargins(8, 6, 8, 8);
  holder->addWidget(body);
  column->addLayout(holder, 1);
  return panel;
}

QWidget* MainWindow::BuildModules() {
  auto* column_widget = new QWidget;
  column_widget->setFixedWidth(360);
  set_colors(*column_widget, colors::WindowBackground, colors::NormalText);
  auto* column = flush_column(column_widget, 8);

  // One grid per panel: captions in the secondary colour, values beside them.
  const auto grid = [this](std::initializer_list<std::pair<const char*, std::vector<std::string>>> rows) {
    auto* w = new QWidget;
    set_colors(*w, colors::GroupPanel, colors::NormalText);
    auto* g = new QGridLayout(w);
    g->setContentsMargins(0, 0, 0, 0);
    g->setHorizontalSpacing(10);
    g->setVerticalSpacing(2);
    int r = 0;
    for (const auto& [caption, names] : rows) {
      g->addWidget(label(QString::fromUtf8(caption), colors::SecondaryText), r, 0);
      int c = 1;
      for (const auto& n : names) g->addWidget(AddValue(n), r, c++);
      ++r;
    }
    g->setColumnStretch(3, 1);
    return w;
  };

  column->addWidget(ModulePanel(QStringLiteral("  «Vardos» Module"), "cards",
                                grid({{"Device ver.", {"cardVersion", "cardDisabled"}},
                                      {"Status", {"cardStatus"}}})));
  column->addWidget(ModulePanel(QStringLiteral("  «FSUIPC» Module"), "sim",
                                grid({{"Status", {"simStatus"}},
                                      {"Version", {"simVersion"}},
                                      {"Simulator", {"simName"}}})));
  column->addWidget(ModulePanel(QStringLiteral("  «KOVP» SERVER"), "kovp",
                                grid({{"Host", {"kovpHost"}},
                                      {"Port", {"kovpPort"}},
                                      {"Clients", {"kovpClients"}}})));
  column->addWidget(ModulePanel(QStringLiteral("  «KOVP» Client Modules"), "clients",
                                grid({{"#0", {"link0Host", "link0Port", "link0Status"}},
                                      {"#1", {"link1Host", "link1Port", "link1Status"}}})));
  column->addWidget(ModulePanel(QStringLiteral("  «CANBus» Module"), "can",
                                grid({{"Host", {"canHost"}},
                                      {"Rx port", {"canRport"}},
                                      {"Port", {"canPort"}},
                                      {"Net", {"canNet"}},
                                      {"Status", {"canStatus"}}})));
  column->addStretch(1);
  return column_widget;
}

ThemedPanel* MainWindow::AddButton(const QString& caption, void (MainWindowLogic::*action)(),
                                   bool primary) {
  auto* b = new ThemedPanel(caption);
  b->setObjectName(caption);
  b->setMinimumSize(104, 26);
  b->setCursor(Qt::PointingHandCursor);
  if (primary) {
    b->set_color(QColor(colors::PrimaryButtonFace));
    b->set_font_color(QColor(colors::PrimaryButtonText));
  } else {
    b->set_color(QColor(colors::EditBackground));
    b->set_font_color(QColor(colors::SecondaryButtonText));
  }
  connect(b, &ThemedPanel::clicked, this, [this, action] { Run(action); });
  buttons_[caption] = b;
  return b;
}

QWidget* MainWindow::BuildButtons() {
  auto* bar = new QWidget;
  set_colors(*bar, colors::HeaderBar, colors::NormalText);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(8, 6, 8, 8);
  row->setSpacing(14);
  using Entry = std::pair<const char*, void (MainWindowLogic::*)()>;
  const auto group = [&](const char* title, std::initializer_list<Entry> entries, int columns) {
    auto* box = new QWidget;
    set_colors(*box, colors::HeaderBar, colors::NormalText);
    auto* v = flush_column(box, 3);
    v->addWidget(
        title_label(QString::fromUtf8(title), 8, colors::HeaderBar, colors::GroupTitleText));
    auto* g = new QGridLayout;
    g->setSpacing(4);
    int i = 0;
    for (const auto& [caption, action] : entries) {
      g->addWidget(AddButton(QString::fromUtf8(caption), action,
                             action == &MainWindowLogic::Reload),
                   i / columns, i % columns);
      ++i;
    }
    v->addLayout(g);
    row->addWidget(box);
  };
  group("SCRIPT",
        {{"Reload", &MainWindowLogic::Reload},
         {"Edit Script", &MainWindowLogic::EditScript},
         {"Empty Script", &MainWindowLogic::EmptyScript},
         {"Script Dir.", &MainWindowLogic::ScriptDir}},
        2);
  group("SETUP",
        {{"Setup", &MainWindowLogic::Setup},
         {"Config Devices", &MainWindowLogic::ConfigDevices},
         {"Multi-Scripts", &MainWindowLogic::MultiScripts},
         {"Edit .INI", &MainWindowLogic::EditIni}},
        2);
  group("TOOLS",
        {{"CANBus Cfg.", &MainWindowLogic::CanBusConfig},
         {"KOVO Monitor", &MainWindowLogic::KovoMonitor},
         {"KOVPConsole", &MainWindowLogic::KovpConsole},
         {"Hubdeck", &MainWindowLogic::Hubdeck},
         {"Wirewatch", &MainWindowLogic::Wirewatch},
         {"Card Tools", &MainWindowLogic::CardTools}},
        3);
  row->addStretch(1);
  auto* right = new QVBoxLayout;
  right->setSpacing(4);
  right->addStretch(1);
  right->addWidget(AddButton(QStringLiteral("Tray"), &MainWindowLogic::ToTray));
  right->addWidget(AddButton(QStringLiteral("Exit"), &MainWindowLogic::Exit));
  row->addLayout(right);
  return bar;
}

ThemedPanel* MainWindow::button(const QString& caption) const {
  return find_or_null(buttons_, caption);
}

ThemedPanel* MainWindow::lamp(const std::string& name) const { return find_or_null(lamps_, name); }

QLabel* MainWindow::value(const std::string& name) const { return find_or_null(values_, name); }

// ---- state ----

void MainWindow::ScheduleRefresh() {
  if (refresh_posted_) return;
  refresh_posted_ = true;
  QMetaObject::invokeMethod(this, [this] {
    refresh_posted_ = false;
    Refresh();
  }, Qt::QueuedConnection);
}

void MainWindow::Refresh() {
  try {
    if (logic_.Refresh() || first_show_) Show(logic_.snapshot());
  } catch (const std::exception& e) {
    log_.line(std::string("Error: ") + e.what());
  }
}

void MainWindow::RefreshNow() {
  TakeLogLines();
  logic_.Refresh();
  Show(logic_.snapshot());
}

void MainWindow::Show(const StatusSnapshot& s) {
  first_show_ = false;
  const auto set = [this](const std::string& name, const std::string& text) {
    QLabel* l = values_.at(name);
    const QString t = q(text);
    if (l->text() != t) l->setText(t);
  };
  const auto colour = [this](const std::string& name, Lamp state) {
    QLabel* l = values_.at(name);
    const QColor c = status_text_color(int(state));
    if (l->palette().color(QPalette::WindowText) != c) set_colors(*l, colors::GroupPanel, c.rgba());
  };
  const auto paint = [this](const std::string& name, Lamp state) {
    paint_status_panel(*lamps_.at(name), int(state));
  };
  const LampStates lamps = ComputeLamps(s);

  set("cardVersion", s.card_version);
  set("cardDisabled", s.cards_disabled ? "Disabled" : "");
  set("cardStatus", s.card_status);
  paint("cards", lamps.cards);
  colour("cardStatus", lamps.cards);

  set("simStatus", s.sim_status);
  set("simVersion", s.sim_version);
  set("simName", s.sim_name);
  paint("sim", lamps.sim);
  colour("simStatus", lamps.sim);

  set("kovpHost", s.kovp_host);
  set("kovpPort", s.kovp_port);
  set("kovpClients", std::to_string(s.clients));
  paint("kovp", lamps.kovp);

  for (size_t i = 0; i < 2; ++i) {
    const std::string n = "link" + std::to_string(i);
    set(n + "Host", s.links[i].host);
    set(n + "Port", s.links[i].port);
    set(n + "Status", s.links[i].status);
    colour(n + "Status", lamps.client_labels[i]);
  }
  paint("clients", lamps.clients);

  set("canHost", s.can_host);
  set("canRport", s.can_rport);
  set("canPort", s.can_port);
  set("canNet", s.can_net);
  set("canStatus", s.can_status);
  paint("can", lamps.can);
  colour("canStatus", lamps.can);

  QStringList cards;
  for (const auto& c : s.cards) cards << q(c);
  QStringList shown;
  for (int i = 0; i < devices_->count(); ++i) shown << devices_->item(i)->text();
  if (shown != cards) {
    devices_->clear();
    devices_->addItems(cards);
  }

  const QString script = q(s.script_line);
  if (script_line_->text() != script) script_line_->setText(script);

  for (const char* caption : {"Reload", "Empty Script", "Config Devices", "Multi-Scripts"})
    buttons_.at(QString::fromUtf8(caption))->setEnabled(!s.slave);
}

void MainWindow::TakeLogLines() {
  const std::vector<std::string> lines = feed_->Take();
  if (lines.empty()) return;
  QString text;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) text += QLatin1Char('\n');
    text += q(lines[i]);
  }
  log_view_->appendPlainText(text);
}

void MainWindow::ApplyPresence(MainWindowLogic::Presence p) {
  if (p == MainWindowLogic::Presence::InTray) hide_to_tray(*this, tray_);
  else restore_from_tray(*this, tray_);
}

// ---- events ----

void MainWindow::closeEvent(QCloseEvent* event) {
  Run(&MainWindowLogic::Exit);
  event->accept();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonDblClick) {
    if (watched == log_view_->viewport()) {
      log_view_->clear();
      return true;
    }
    if (watched == devices_->viewport()) {
      Run(&MainWindowLogic::ConfigDevices);
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace kovo
