#include "multiple_scripts_window.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <filesystem>

#include "dialog_guard.h"
#include "theme.h"
#include "script_device_idx_window.h"
#include "text_rewrite.h"
#include "user_dialogs.h"

namespace kovo {

namespace {
QString qs(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

MultipleScriptsWindow::MultipleScriptsWindow(std::string settings_path, UserDialogs& dialogs,
                                             QWidget* parent)
    : QDialog(parent), logic_(std::move(settings_path)), dialogs_(dialogs) {
  setWindowTitle("Multiple Scripts");
  setObjectName("multiple_scripts");
  ask_device_number = [this](int32_t current) { return AskScriptDeviceIdx(devices_, current, dialogs_); };

  const QFont fixed = b612_mono_font(9);
  available_ = new QListWidget;
  loaded_ = new QListWidget;
  devices_ = new QListWidget;
  devices_->setFont(fixed);
  available_->setFont(fixed);
  loaded_->setFont(fixed);
  code_ = new QPlainTextEdit;
  code_->setReadOnly(true);
  code_->setFont(fixed);
  code_->setLineWrapMode(QPlainTextEdit::NoWrap);

  auto make = [this](const char* text) {
    auto* b = new QPushButton(text);
    b->setObjectName(text);
    return b;
  };
  QPushButton* view = make("View Code");
  QPushButton* load = make("Load Script");
  QPushButton* unload = make("Unload Script");
  edit_ = make("Edit");
  QPushButton* save = make("Save && Exit");
  QPushButton* single = make("Single Script");
  QPushButton* exit = make("Exit");

  auto* left = new QVBoxLayout;
  left->addWidget(new QLabel("Available Scripts"));
  left->addWidget(available_, 2);
  auto* row = new QHBoxLayout;
  row->addWidget(view);
  row->addWidget(load);
  row->addWidget(unload);
  left->addLayout(row);
  left->addWidget(new QLabel("Scripts Loaded"));
  left->addWidget(loaded_, 1);

  auto* right = new QVBoxLayout;
  right->addWidget(new QLabel("Script Devices"));
  auto* head = new QLabel(qs(PadChars("Script File", 23) + PadChars("Type", 10) + "Dev.IDX"));
  head->setFont(fixed);
  right->addWidget(head);
  right->addWidget(devices_, 1);
  auto* edit_row = new QHBoxLayout;
  edit_row->addStretch(1);
  edit_row->addWidget(edit_);
  right->addLayout(edit_row);
  right->addWidget(new QLabel("Script Code"));
  right->addWidget(code_, 2);

  auto* lists = new QHBoxLayout;
  lists->addLayout(left, 1);
  lists->addLayout(right, 2);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(save);
  buttons->addWidget(single);
  buttons->addWidget(exit);
  auto* top = new QVBoxLayout(this);
  top->addLayout(lists);
  top->addLayout(buttons);
  resize(900, 600);

  auto guarded = [this](void (MultipleScriptsWindow::*fn)()) {
    return [this, fn] { GuardedSlot(dialogs_, [this, fn] { (this->*fn)(); }); };
  };
  connect(available_, &QListWidget::currentRowChanged, this,
          [this](int r) { GuardedSlot(dialogs_, [this, r] { SelectAvailable(r); }); });
  connect(available_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
    GuardedSlot(dialogs_, [this, item] {
      SelectAvailable(available_->row(item));
      Load();
    });
  });
  connect(loaded_, &QListWidget::itemDoubleClicked, this, guarded(&MultipleScriptsWindow::Unload));
  connect(devices_, &QListWidget::currentRowChanged, this,
          [this](int r) { edit_->setEnabled(r >= 0); });
  connect(devices_, &QListWidget::itemDoubleClicked, this, guarded(&MultipleScriptsWindow::Edit));
  connect(view, &QPushButton::clicked, this, guarded(&MultipleScriptsWindow::ViewCode));
  connect(load, &QPushButton::clicked, this, guarded(&MultipleScriptsWindow::Load));
  connect(unload, &QPushButton::clicked, this, guarded(&MultipleScriptsWindow::Unload));
  connect(edit_, &QPushButton::clicked, this, guarded(&MultipleScriptsWindow::Edit));
  connect(save, &QPushButton::clicked, this, guarded(&MultipleScriptsWindow::SaveAndExit));
  connect(single, &QPushButton::clicked, this, guarded(&MultipleScriptsWindow::SingleScript));
  connect(exit, &QPushButton::clicked, this, [this] {
    GuardedSlot(dialogs_, [this] {
      if (ConfirmYesNo(dialogs_)) reject();
    });
  });
}

QPushButton* MultipleScriptsWindow::button(const QString& text) const {
  return findChild<QPushButton*>(text);
}

void MultipleScriptsWindow::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  GuardedSlot(dialogs_, [this] { Activate(); });
}

void MultipleScriptsWindow::Report(const DialogError& e) {
  if (e) ShowError(dialogs_, *e);
}

void MultipleScriptsWindow::Activate() {
  selected_ = -1;
  code_->clear();
  const DialogError e = logic_.Activate();
  FillLists();
  // Without the folder the lists stay empty; say where they were looked for.
  std::error_code ec;
  if (!std::filesystem::is_directory(logic_.scripts_folder(), ec))
    Report("Script folder not found: " + logic_.scripts_folder());
  Report(e);
}

void MultipleScriptsWindow::FillLists() {
  {
    const QSignalBlocker block(available_);
    available_->clear();
    for (const auto& a : logic_.available()) available_->addItem(qs(a.text()));
    if (selected_ >= 0 && selected_ < available_->count()) available_->setCurrentRow(selected_);
  }
  loaded_->clear();
  for (const auto& name : logic_.loaded()) loaded_->addItem(qs(name));
  devices_->clear();
  for (const auto& d : logic_.devices()) devices_->addItem(qs(ScriptDeviceLine(d)));
  edit_->setEnabled(false);
}

void MultipleScriptsWindow::SelectAvailable(int row) {
  if (row != selected_) code_->clear();
  selected_ = row;
}

void MultipleScriptsWindow::ViewCode() {
  if (selected_ < 0) return;
  std::vector<std::string> lines;
  if (const DialogError e = logic_.ReadSource(size_t(selected_), lines)) return Report(e);
  QString text;
  for (const auto& l : lines) text += qs(l) + '\n';
  code_->setPlainText(text);
  code_->moveCursor(QTextCursor::Start);
}

void MultipleScriptsWindow::Load() {
  if (selected_ < 0) return Report(std::string("Select a script first."));
  const DialogError e = logic_.LoadScript(size_t(selected_));
  FillLists();
  Report(e);
}

void MultipleScriptsWindow::Unload() {
  const int row = loaded_->currentRow();
  if (row < 0) return;
  const DialogError e = logic_.UnloadScript(size_t(row));
  FillLists();
  Report(e);
}

void MultipleScriptsWindow::Edit() {
  const int row = devices_->currentRow();
  if (row < 0 || size_t(row) >= logic_.devices().size()) return;
  const auto number = ask_device_number(logic_.devices()[size_t(row)].ndevice);
  if (!number) return;
  const DialogError e = logic_.EditDevice(size_t(row), *number);
  FillLists();
  Report(e);
}

void MultipleScriptsWindow::SaveAndExit() {
  if (!ConfirmYesNo(dialogs_)) return;
  if (const DialogError e = logic_.SaveAndExit()) return Report(e);
  accept();
}

void MultipleScriptsWindow::SingleScript() {
  if (!ConfirmYesNo(dialogs_)) return;
  if (const DialogError e = logic_.SingleScript()) return Report(e);
  accept();
}

void RunMultipleScriptsDialog(QWidget* parent, const std::string& settings_path, UserDialogs& dialogs) {
  MultipleScriptsWindow w(settings_path, dialogs, parent);
  if (parent) w.move(parent->geometry().topLeft());
  w.exec();
}

}  // namespace kovo
