#include "config_devices_window.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <ctime>

#include "dialog_guard.h"
#include "theme.h"
#include "text_rewrite.h"
#include "card_models.h"
#include "loaded_script.h"
#include "user_dialogs.h"

namespace kovo {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

QListWidget* fixed_list() {
  auto* l = new QListWidget;
  l->setFont(b612_mono_font(9));
  return l;
}

QLabel* plain_label(const QString& text = {}) {
  auto* l = new QLabel(text);
  l->setTextFormat(Qt::PlainText);  // names come from cards and files
  return l;
}

}  // namespace

ConfigDevicesWindow::ConfigDevicesWindow(std::string settings_path, std::string script_path,
                                         const tlnodo& tree, std::vector<ConnectedCard> cards,
                                         UserDialogs& dialogs, QWidget* parent)
    : QDialog(parent), settings_path_(std::move(settings_path)),
      script_path_(std::move(script_path)), tree_(tree), cards_(std::move(cards)),
      dialogs_(dialogs) {
  setWindowTitle("KOVO Config Devices");
  setObjectName("config_devices");
  connected_ = fixed_list();
  definitions_ = fixed_list();
  variables_ = fixed_list();
  variables_->setSelectionMode(QAbstractItemView::NoSelection);
  config_label_ = plain_label();
  script_label_ = plain_label();
  panel_name_ = plain_label();
  panel_number_ = plain_label();
  idx_edit_ = new QLineEdit;
  idx_edit_->setMaxLength(3);
  ncards_edit_ = new QLineEdit;
  ncards_edit_->setMaxLength(3);
  ok_ = new QPushButton("OK");
  link_ = new QPushButton("LINK");
  clear_ = new QPushButton("Clear all IDX");
  save_ = new QPushButton("Save && Exit");
  cancel_ = new QPushButton("Cancel && Exit");
  defaults_ = new QCheckBox("Default entry for each tipe of device");

  auto* paths = new QGridLayout;
  paths->addWidget(new QLabel("Config file name :"), 0, 0);
  paths->addWidget(config_label_, 0, 1);
  paths->addWidget(new QLabel("Script file name :"), 1, 0);
  paths->addWidget(script_label_, 1, 1);
  paths->setColumnStretch(1, 1);

  auto head = [](const QString& text) {
    auto* l = new QLabel(text);
    l->setFont(b612_mono_font(9));
    return l;
  };

  auto* left = new QVBoxLayout;
  left->addWidget(new QLabel("Devices Connected"));
  left->addWidget(head(qs(PadChars("Device Name", 18) + PadChars("Device Number", 16) + "Type  " + PadChars("Dev.IDX", 10) + "#Cards")));
  left->addWidget(connected_, 1);
  left->addWidget(new QLabel("* Select Device  you want to link with defined in Script"));
  auto* panel = new QGridLayout;
  panel->addWidget(new QLabel("Device Name"), 0, 0);
  panel->addWidget(new QLabel("Device Number"), 0, 1);
  panel->addWidget(new QLabel("Script Device IDX"), 0, 2);
  panel->addWidget(new QLabel("#Cards"), 0, 3);
  panel->addWidget(panel_name_, 1, 0);
  panel->addWidget(panel_number_, 1, 1);
  panel->addWidget(idx_edit_, 1, 2);
  panel->addWidget(ncards_edit_, 1, 3);
  panel->addWidget(ok_, 1, 4);
  left->addLayout(panel);

  auto* right = new QVBoxLayout;
  right->addWidget(new QLabel("Script Device IDX Detected"));
  right->addWidget(head(qs(PadChars("Type", 8) + PadChars("Dev.IDX", 10) + PadChars("#Cards", 7) + PadChars("Status", 12) + "Script Name ")));
  right->addWidget(definitions_, 1);
  right->addWidget(new QLabel("* Select script definition to link"));

  auto* lists = new QHBoxLayout;
  lists->addLayout(left, 1);
  auto* middle = new QVBoxLayout;
  middle->addStretch(1);
  middle->addWidget(link_);
  middle->addStretch(1);
  lists->addLayout(middle);
  lists->addLayout(right, 1);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(defaults_);
  buttons->addStretch(1);
  buttons->addWidget(clear_);
  buttons->addWidget(save_);
  buttons->addWidget(cancel_);

  auto* top = new QVBoxLayout(this);
  top->addLayout(paths);
  top->addLayout(lists, 2);
  top->addWidget(new QLabel("All Device IDXs Definitions in Script"));
  top->addWidget(variables_, 1);
  top->addLayout(buttons);
  resize(1000, 640);

  auto guarded = [this](auto fn) { return [this, fn] { GuardedSlot(dialogs_, [this, fn] { (this->*fn)(); }); }; };
  connect(connected_, &QListWidget::currentRowChanged, this, [this](int row) {
    GuardedSlot(dialogs_, [this, row] {
      if (row >= 0) ShowCard(row);
      UpdateLink();
    });
  });
  connect(definitions_, &QListWidget::currentRowChanged, this,
          [this](int) { GuardedSlot(dialogs_, [this] { UpdateLink(); }); });
  connect(link_, &QPushButton::clicked, this, guarded(&ConfigDevicesWindow::Link));
  connect(ok_, &QPushButton::clicked, this, guarded(&ConfigDevicesWindow::EditOk));
  connect(clear_, &QPushButton::clicked, this, guarded(&ConfigDevicesWindow::ClearAll));
  connect(save_, &QPushButton::clicked, this, guarded(&ConfigDevicesWindow::SaveAndExit));
  connect(cancel_, &QPushButton::clicked, this, [this] {
    GuardedSlot(dialogs_, [this] {
      if (ConfirmYesNo(dialogs_)) reject();
    });
  });
}

void ConfigDevicesWindow::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  GuardedSlot(dialogs_, [this] { Activate(); });
}

void ConfigDevicesWindow::Activate() {
  ClearPanel();
  link_->setEnabled(false);
  config_label_->setText(qs(settings_path_));
  script_label_->setText(qs(script_path_));
  table_.Build(tree_);
  FillConnected();
  FillDefinitions();
  variables_->clear();
  for (const auto& line : table_.variable_lines()) variables_->addItem(qs(line));
  if (table_.overflow())
    dialogs_.message_box("KOVO",
                         "The script defines more than " + std::to_string(DefinitionTable::kMaxRecords) +
                             " card definitions; only the first " +
                             std::to_string(DefinitionTable::kMaxRecords) + " are listed.",
                         BoxIcon::Warning, BoxButtons::Ok, BoxAnswer::Ok);
}

void ConfigDevicesWindow::FillConnected() {
  const int row = connected_->currentRow();
  const QSignalBlocker block(connected_);
  connected_->clear();
  for (const auto& c : cards_) connected_->addItem(qs(ConnectedLine(c)));
  if (row >= 0 && row < connected_->count()) connected_->setCurrentRow(row);
}

void ConfigDevicesWindow::FillDefinitions() {
  const int row = definitions_->currentRow();
  const QSignalBlocker block(definitions_);
  definitions_->clear();
  for (const auto& d : table_.records()) definitions_->addItem(qs(DefinitionLine(d, cards_)));
  if (row >= 0 && row < definitions_->count()) definitions_->setCurrentRow(row);
}

void ConfigDevicesWindow::ClearPanel() {
  panel_name_->clear();
  panel_number_->clear();
  idx_edit_->clear();
  ncards_edit_->clear();
  ncards_edit_->setVisible(false);
}

void ConfigDevicesWindow::ShowCard(int row) {
  if (row < 0 || size_t(row) >= cards_.size()) return;
  const ConnectedCard& c = cards_[size_t(row)];
  panel_name_->setText(qs(EntryName(c)));
  panel_number_->setText(QString::number(c.device));
  idx_edit_->setText(QString::number(c.idx));
  ncards_edit_->setText(QString::number(c.ncards));
  ncards_edit_->setVisible(c.tipo == MODEL_BRANCHBOX);
}

void ConfigDevicesWindow::UpdateLink() {
  const int card = connected_->currentRow(), def = definitions_->currentRow();
  const bool allowed = card >= 0 && def >= 0 && size_t(card) < cards_.size() &&
                       size_t(def) < table_.records().size() &&
                       CardKindCode(cards_[size_t(card)]) == table_.records()[size_t(def)].n0;
  link_->setEnabled(allowed);
}

void ConfigDevicesWindow::RefreshAfterEdit(int row) {
  FillConnected();
  FillDefinitions();
  connected_->setCurrentRow(row);
  ClearPanel();
  ShowCard(row);
  UpdateLink();
}

void ConfigDevicesWindow::Link() {
  const int card = connected_->currentRow(), def = definitions_->currentRow();
  if (card < 0 || def < 0 || size_t(card) >= cards_.size() || size_t(def) >= table_.records().size())
    return;
  LinkCard(cards_[size_t(card)], table_.records()[size_t(def)]);
  RefreshAfterEdit(card);
  // The pair is linked: LINK waits for the next selection in either list.
  link_->setEnabled(false);
}

void ConfigDevicesWindow::EditOk() {
  const int card = connected_->currentRow();
  if (card < 0 || size_t(card) >= cards_.size()) return;
  int32_t idx = 0;
  uint16_t n = 0;
  if (auto why = CheckCardEdit(idx_edit_->text().toStdString(), ncards_edit_->text().toStdString(),
                               &idx, &n)) {
    ShowError(dialogs_, *why);
    return;
  }
  cards_[size_t(card)].idx = idx;
  cards_[size_t(card)].ncards = n;
  RefreshAfterEdit(card);
}

void ConfigDevicesWindow::ClearAll() {
  if (!ConfirmYesNo(dialogs_)) return;
  link_->setEnabled(false);
  ClearAllIdx(cards_);
  FillConnected();
  FillDefinitions();
  ClearPanel();
}

void ConfigDevicesWindow::SaveAndExit() {
  if (!ConfirmYesNo(dialogs_)) return;
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const FileOutcome written = WriteDeviceLines(settings_path_, cards_, defaults_->isChecked(),
                                               kKovoVersionLabel, AutoconfigStamp(local));
  if (!written.ok) {
    ShowError(dialogs_, "The card lines were not written: " + written.message);
    return;
  }
  saved_ = true;
  accept();
}

void RunConfigDevicesDialog(QWidget* parent, const std::string& settings_path,
                            const std::string& script_path, const tlnodo& tree,
                            std::vector<ConnectedCard> cards, UserDialogs& dialogs) {
  ConfigDevicesWindow w(settings_path, script_path, tree, std::move(cards), dialogs, parent);
  w.exec();
}

}  // namespace kovo
