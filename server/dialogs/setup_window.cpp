#include "setup_window.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <filesystem>

#include "dialog_guard.h"
#include "help_pages.h"
#include "user_dialogs.h"

namespace kovo {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

struct Group {
  const char* title;
  std::vector<int> codes;
  const char* note = nullptr;
};

}  // namespace

SetupWindow::SetupWindow(std::string settings_path, const ServerSettings& current,
                         UserDialogs& dialogs, QWidget* parent)
    : QDialog(parent), settings_path_(std::move(settings_path)), current_(current),
      dialogs_(dialogs) {
  setWindowTitle("KOVO: Setup");
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setObjectName("setup");

  const Group groups[] = {
      {"  General", {24, 23, 18, 20, 8, 26}},
      {"  FSuipc", {19, 9}},
      {"  Sound", {21, 22}},
      {"  KOVO Server", {33, 34, 6, 7, 11, 10}},
      {"  KOVPClients", {25, 12, 13, 14, 15, 16, 17}},
      {"  CANBus", {27, 28, 29, 30, 31, 32}},
      {"  VirtualDevices", {1, 2, 3, 4, 5}, "-Esperimental Beta Version -"},
      {"  VJoy", {35}},
  };
  // Three columns of groups.
  const int column_of[] = {0, 0, 0, 1, 1, 2, 2, 2};
  auto* grid = new QGridLayout;
  int rows[3] = {0, 0, 0};
  for (size_t g = 0; g < std::size(groups); ++g) {
    auto* box = new QGroupBox(groups[g].title);
    auto* form = new QFormLayout(box);
    if (groups[g].note) form->addRow(new QLabel(groups[g].note));
    for (int code : groups[g].codes) {
      const SetupKey& k = kSetupKeys[size_t(code - 1)];
      if (k.control == SetupControl::Edit || k.control == SetupControl::ScriptFile) {
        auto* e = new QLineEdit;
        e->setMinimumWidth(k.control == SetupControl::ScriptFile ? 200 : 130);
        e->setObjectName(QString::fromLatin1(k.written.data(), int(k.written.size())));
        edits_[size_t(code - 1)] = e;
        if (k.control == SetupControl::ScriptFile) {
          e->setReadOnly(true);
          picker_ = new QToolButton;
          picker_->setText("...");
          picker_->setToolTip("Choose the script file");
          auto* row = new QHBoxLayout;
          row->addWidget(e);
          row->addWidget(picker_);
          form->addRow(QString::fromLatin1(k.label.data(), int(k.label.size())), row);
        } else {
          form->addRow(QString::fromLatin1(k.label.data(), int(k.label.size())), e);
        }
      } else {
        auto* c = new QCheckBox;
        c->setObjectName(QString::fromLatin1(k.written.data(), int(k.written.size())));
        checks_[size_t(code - 1)] = c;
        form->addRow(QString::fromLatin1(k.label.data(), int(k.label.size())), c);
      }
    }
    grid->addWidget(box, rows[column_of[g]]++, column_of[g]);
  }
  for (int c = 0; c < 3; ++c) grid->setRowStretch(std::max({rows[0], rows[1], rows[2]}), 1);

  cancel_ = new QPushButton("Cancel");
  save_ = new QPushButton("Save && Exit");
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(cancel_);
  buttons->addWidget(save_);
  auto* top = new QVBoxLayout(this);
  top->addLayout(grid);
  top->addLayout(buttons);

  connect(cancel_, &QPushButton::clicked, this, [this] {
    GuardedSlot(dialogs_, [this] {
      doc_.reset();
      reject();
    });
  });
  connect(save_, &QPushButton::clicked, this, [this] { GuardedSlot(dialogs_, [this] { Save(); }); });
  connect(picker_, &QToolButton::clicked, this,
          [this] { GuardedSlot(dialogs_, [this] { PickScript(); }); });
  // "Server IP" is for a server that does not bind every address.
  connect(check(33), &QCheckBox::toggled, this, [this](bool local) { edit(34)->setEnabled(!local); });
}

void SetupWindow::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  GuardedSlot(dialogs_, [this] { Load(); });
}

void SetupWindow::Load() {
  std::string error;
  doc_ = SetupDocument::Load(settings_path_, &error);
  if (!doc_) {
    ShowError(dialogs_, "Cannot read the settings file: " + error);
    save_->setEnabled(false);
    return;
  }
  save_->setEnabled(true);
  const SetupFields f = doc_->Fill(MissingKeyFields(current_));
  for (int code = 1; code <= kSetupKeyCount; ++code) {
    if (QLineEdit* e = edit(code)) e->setText(qs(f[size_t(code - 1)].text));
    if (QCheckBox* c = check(code)) c->setChecked(f[size_t(code - 1)].checked);
  }
  edit(34)->setEnabled(!check(33)->isChecked());
}

SetupFields SetupWindow::Fields() const {
  SetupFields f;
  for (int code = 1; code <= kSetupKeyCount; ++code) {
    if (QLineEdit* e = edit(code)) f[size_t(code - 1)].text = e->text().toStdString();
    if (QCheckBox* c = check(code)) f[size_t(code - 1)].checked = c->isChecked();
  }
  return f;
}

void SetupWindow::Save() {
  if (!doc_) return;
  SetupDocument doc = *doc_;
  doc.Apply(Fields());
  const FileOutcome saved = doc.Save();
  if (!saved.ok) {
    ShowError(dialogs_, "The settings were not saved: " + saved.message);
    return;
  }
  doc_.reset();
  accept();
}

void SetupWindow::PickScript() {
  // The picker starts where the script that this value names would be found.
  SettingsReader resolver([](const std::string&) {});
  const std::string script = resolver.ResolveScriptPath(edit(26)->text().toStdString(), settings_path_);
  FileRequest request;
  request.caption = "Script File";
  request.filters = {{"KOVO script .VXS", {".vxs"}},
                     {"KOVO script group .LST", {".lst"}},
                     {"KOVO script cod. .VXC", {".vxc"}},
                     {"KOVO script text .TXT", {".txt"}}};
  request.start_folder = std::filesystem::path(script).parent_path().string();
  const auto picked = dialogs_.open_file(request);
  if (!picked) return;
  edit(26)->setText(qs(ScriptFileValue(*picked, settings_path_)));
}

bool RunSetupDialog(QWidget* parent, const std::string& settings_path,
                    const ServerSettings& current, UserDialogs& dialogs,
                    DocumentOpener* documents) {
  SetupWindow w(settings_path, current, dialogs, parent);
  if (documents) documents->BindHelpKey(w, "kovo");
  if (parent) {
    w.adjustSize();
    w.move(parent->geometry().center() - w.rect().center());
  }
  return w.exec() == QDialog::Accepted;
}

}  // namespace kovo
