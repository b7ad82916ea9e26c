#include "variable_editor_window.h"

#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <exception>

#include "captions.h"
#include "editor_footer.h"
#include "editor_text.h"
#include "link_picker_window.h"
#include "widget_dialogs.h"

namespace kovo {
namespace {

struct BoxInfo {
  VarBox box;
  const char* control;  // its label's caption item
  int max_length;
  int group;  // 0 variable, 1 linked variable, 2 card
};
constexpr BoxInfo kBoxes[] = {
    {VarBox::Number, "vareditor.number", 4, 0},   {VarBox::Name, "vareditor.name", 14, 0},
    {VarBox::Desc, "vareditor.desc", 40, 0},      {VarBox::Value, "vareditor.value", 40, 0},
    {VarBox::Offset, "vareditor.offset", 20, 1},  {VarBox::Length, "vareditor.length", 2, 1},
    {VarBox::Device, "vareditor.device", 4, 2},   {VarBox::InOut, "vareditor.inout", 4, 2},
    {VarBox::Type, "vareditor.type", 2, 2},       {VarBox::Digit, "vareditor.digit", 3, 2},
    {VarBox::Numbers, "vareditor.numbers", 2, 2}, {VarBox::Aceleration, "vareditor.aceleration", 3, 2},
    {VarBox::PosL, "vareditor.posl", 4, 2},       {VarBox::PosC, "vareditor.posc", 5, 2},
    {VarBox::PosR, "vareditor.posr", 4, 2},
};

// The control's caption from the language entries, or its own when they give none.
QString caption(const char* control, const LanguageStrings* lang) {
  static const LanguageStrings none;
  const CaptionItem* item = find_caption(variable_editor_captions(), control);
  return item ? text_from_core(caption_text(*item, lang ? *lang : none)) : QString();
}

}  // namespace

VariableEditorWindow::VariableEditorWindow(VariableEditor& editor, const LanguageStrings* lang,
                                           QWidget* parent)
    : QDialog(parent), editor_(editor), lang_(lang) {
  setWindowTitle(caption("vareditor.window", lang_));
  auto* layout = new QVBoxLayout(this);
  groups_ = {new QGroupBox(caption("vareditor.group_variable", lang_), this),
             new QGroupBox(caption("vareditor.group_linked", lang_), this),
             new QGroupBox(caption("vareditor.group_card", lang_), this)};
  const auto& groups = groups_;
  QGridLayout* grids[3];
  int rows[3] = {0, 0, 0};
  for (int g = 0; g < 3; ++g) {
    grids[g] = new QGridLayout(groups[g]);
    layout->addWidget(groups[g]);
  }
  for (const BoxInfo& info : kBoxes) {
    const size_t i = size_t(info.box);
    labels_[i] = new QLabel(caption(info.control, lang_), groups[info.group]);
    boxes_[i] = new QLineEdit(groups[info.group]);
    boxes_[i]->setMaxLength(info.max_length);
    boxes_[i]->setObjectName(QString::fromLatin1(info.control));
    const int r = rows[info.group] / 2, c = (rows[info.group] % 2) * 2;
    grids[info.group]->addWidget(labels_[i], r, c);
    grids[info.group]->addWidget(boxes_[i], r, c + 1);
    ++rows[info.group];
    connect(boxes_[i], &QLineEdit::textEdited, this, [this, i](const QString& text) {
      editor_.box(VarBox(i)) = qt_to_ansi(text);
    });
  }
  const char* stepper[3] = {"Speed", "Steps", "MaxStps"};
  for (int k = 0; k < 3; ++k) {
    stepper_[size_t(k)] = new QLabel(QString::fromLatin1(stepper[k]), groups[2]);
    grids[2]->addWidget(stepper_[size_t(k)], 8, k);
  }
  static_ = new QCheckBox(caption("vareditor.static", lang_), groups[0]);
  grids[0]->addWidget(static_, rows[0] / 2 + 1, 0);
  connect(static_, &QCheckBox::toggled, this, [this](bool on) { editor_.set_static(on); });
  link_label_ = new QLabel(caption("vareditor.link", lang_), groups[0]);
  grids[0]->addWidget(link_label_, rows[0] / 2 + 1, 2);
  link_ = new QPushButton(groups[0]);
  grids[0]->addWidget(link_, rows[0] / 2 + 1, 3);
  connect(link_, &QPushButton::clicked, this, [this] { pick_link(); });
  boxes_[size_t(VarBox::Offset)]->installEventFilter(this);

  const EditorFooter footer = AddEditorFooter(this, layout);
  error_ = footer.error;
  ok_ = footer.ok;
  connect(ok_, &QPushButton::clicked, this, [this] { on_ok(); });
  refresh();
}

void VariableEditorWindow::refresh() {
  const VarLayout& l = editor_.layout();
  for (size_t i = 0; i < kVarBoxCount; ++i) {
    boxes_[i]->setEnabled(l.enabled[i]);
    labels_[i]->setEnabled(l.enabled[i]);
    boxes_[i]->setText(ansi_to_qt(editor_.box(VarBox(i))));
  }
  for (QLabel* s : stepper_) s->setVisible(l.stepper_captions);
  const QSignalBlocker block(static_);
  static_->setChecked(editor_.is_static());
  link_->setText(link_item_text(editor_.link(), lang_));
}

void VariableEditorWindow::choose_link(int32_t link) {
  editor_.set_link(link);
  error_->clear();
  refresh();
}

void VariableEditorWindow::pick_link() {
  LinkPickerWindow picker(editor_.link(), lang_, this);
  const QPoint at = link_->mapToGlobal(QPoint(-118, -8));
  picker.move(at);
  if (picker.exec() == QDialog::Accepted) choose_link(picker.chosen());
}

bool VariableEditorWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonDblClick && watched == boxes_[size_t(VarBox::Offset)] &&
      pick_offset && boxes_[size_t(VarBox::Offset)]->isEnabled()) {
    try {
      if (const auto choice = pick_offset()) take_offset(*choice);
    } catch (const std::exception& e) {
      error_->setText(QString::fromStdString(e.what()));
    }
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

void VariableEditorWindow::take_offset(const OffsetChoice& choice) {
  editor_.take_offset(choice.offset, choice.description, choice.length);
  refresh();
}

void VariableEditorWindow::on_ok() {
  try {
    if (editor_.accept()) {
      accept();
      return;
    }
    refresh();  // boxes the check upper-cased show it
    error_->setText(ansi_to_qt(editor_.error()));
  } catch (const std::exception& e) {
    error_->setText(QString::fromStdString(e.what()));
  }
}

}  // namespace kovo
