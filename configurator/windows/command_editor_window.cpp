#include "command_editor_window.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>

#include "editor_footer.h"
#include "editor_text.h"

namespace kovo {
namespace {

using F = CmdField;

bool editable(F f) {
  return f == F::AssignSource1 || f == F::AssignSource2 || f == F::FnArg2 || f == F::FnArg3 ||
         f == F::FnArg4 || f == F::IfLeft || f == F::IfRight;
}

// The width an editable field needs to show kOperandTypedMax of the widest digit in its
// font without scrolling: the digits, what the line keeps around its text (margins, 2 px a
// side, the cursor, the font's overhang) and what the list box keeps around its line.
int operand_field_width(QComboBox& combo) {
  QLineEdit* line = combo.lineEdit();
  if (!line) return 0;
  combo.ensurePolished();
  line->ensurePolished();
  const QFontMetrics metrics(line->font());
  int digit = 0;
  for (char c = '0'; c <= '9'; ++c)
    digit = std::max(digit, metrics.horizontalAdvance(QLatin1Char(c)));
  const QMargins margins = line->textMargins();
  const int text = kOperandTypedMax * digit + margins.left() + margins.right() + 2 * 2 + 1 +
                   std::max(0, -metrics.minLeftBearing()) +
                   std::max(0, -metrics.minRightBearing());
  QStyleOptionComboBox option;
  option.initFrom(&combo);
  option.editable = true;
  option.rect = QRect(0, 0, 1000, combo.sizeHint().height());
  const QRect field = combo.style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                    QStyle::SC_ComboBoxEditField, &combo);
  return text + option.rect.width() - field.width();
}

}  // namespace

CommandEditorWindow::CommandEditorWindow(CommandEditor& editor, const LanguageStrings& lang,
                                         QWidget* parent)
    : QDialog(parent, Qt::Tool), editor_(editor) {
  setWindowTitle(entry_or(lang, 40, "Command"));
  resize(708, 327);
  auto* layout = new QVBoxLayout(this);
  for (size_t i = 0; i < kCmdFieldCount; ++i) {
    combos_[i] = new QComboBox(this);
    combos_[i]->setEditable(editable(F(i)));
    combos_[i]->setMinimumWidth(std::max(110, operand_field_width(*combos_[i])));
    combos_[i]->setObjectName(QStringLiteral("field%1").arg(i));
    // Keys reach the field through the list box or straight to its line.
    if (QLineEdit* line = combos_[i]->lineEdit()) {
      combos_[i]->installEventFilter(this);
      line->installEventFilter(this);
    }
  }

  auto* command = new QGroupBox(entry_or(lang, 41, " COMMAND   "), this);
  auto* crow = new QGridLayout(command);
  kind_ = new QComboBox(command);
  kind_->addItems({QString(), entry_or(lang, 48, "ASIGNACIÓN"), entry_or(lang, 49, "FUNCIÓN"),
                   entry_or(lang, 50, "CONDICIÓN  IF"), entry_or(lang, 51, "CONDICIÓN  ELSE"),
                   entry_or(lang, 59, "LLAMADA SUBRUTINA")});
  // Its list shows every kind whole: the style draws the items with room for a check mark,
  // which the list box's own width does not count.
  QAbstractItemView* kinds = kind_->view();
  kinds->setMinimumWidth(kinds->sizeHintForColumn(0) + 2 * kinds->frameWidth());
  comment_ = new QLineEdit(command);
  comment_->setMaxLength(int(kCommentsMax));
  crow->addWidget(new QLabel(entry_or(lang, 45, "Kind :"), command), 0, 0);
  crow->addWidget(kind_, 0, 1);
  crow->addWidget(new QLabel(entry_or(lang, 46, "Function :"), command), 0, 2);
  crow->addWidget(combos_[size_t(F::Function)], 0, 3);
  crow->addWidget(new QLabel(entry_or(lang, 47, "Comment :"), command), 1, 0);
  crow->addWidget(comment_, 1, 1, 1, 3);
  layout->addWidget(command);

  auto group = [&](int entry, const char* fallback, std::initializer_list<QWidget*> items) {
    auto* box = new QGroupBox(entry_or(lang, entry, fallback), this);
    auto* row = new QHBoxLayout(box);
    for (QWidget* w : items) {
      w->setParent(box);
      row->addWidget(w);
    }
    row->addStretch();
    layout->addWidget(box);
  };
  auto label = [](const char* text) { return new QLabel(QString::fromLatin1(text)); };
  group(42, " ASSIGNMENT   ", {label("VAR :"), combos_[size_t(F::AssignTarget)], label("="),
                              combos_[size_t(F::AssignSource1)], combos_[size_t(F::AssignOperator)],
                              combos_[size_t(F::AssignSource2)]});
  group(43, " FUNCTION   ", {label("VAR :"), combos_[size_t(F::FnTarget)], label(":"),
                            combos_[size_t(F::FnArg2)], combos_[size_t(F::FnArg3)],
                            combos_[size_t(F::FnArg4)]});
  group(44, " CONDITION   ", {label("IF"), combos_[size_t(F::IfLeft)], combos_[size_t(F::IfOperator)],
                             combos_[size_t(F::IfRight)]});

  const EditorFooter footer = AddEditorFooter(this, layout);
  error_ = footer.error;
  ok_ = footer.ok;

  connect(kind_, &QComboBox::activated, this, [this](int index) {
    editor_.choose_kind(index);
    refresh();
  });
  connect(combos_[size_t(F::Function)], &QComboBox::activated, this, [this](int index) {
    editor_.choose_function(index);
    refresh();
  });
  for (size_t i = 0; i < kCmdFieldCount; ++i) {
    if (F(i) == F::Function) continue;
    connect(combos_[i], &QComboBox::currentTextChanged, this, [this, i](const QString& text) {
      if (!refreshing_) editor_.field(F(i)).text = qt_to_ansi(text);
    });
  }
  connect(comment_, &QLineEdit::textEdited, this,
          [this](const QString& text) { editor_.comment() = qt_to_ansi(text); });
  connect(ok_, &QPushButton::clicked, this, [this] { on_ok(); });
  refresh();
}

void CommandEditorWindow::refresh() {
  refreshing_ = true;
  kind_->setCurrentIndex(editor_.kind());
  for (size_t i = 0; i < kCmdFieldCount; ++i) {
    QComboBox* c = combos_[i];
    const CmdFieldState& s = editor_.field(F(i));
    c->clear();
    for (const auto& item : s.items) c->addItem(ansi_to_qt(item));
    c->setEnabled(s.enabled);
    const QString text = ansi_to_qt(s.text);
    const int at = c->findText(text);
    if (at >= 0) c->setCurrentIndex(at);
    else if (c->isEditable()) c->setEditText(text);
    else c->setCurrentIndex(-1);
  }
  comment_->setText(ansi_to_qt(editor_.comment()));
  refreshing_ = false;
}

bool CommandEditorWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    QLineEdit* line = qobject_cast<QLineEdit*>(watched);
    if (auto* combo = qobject_cast<QComboBox*>(watched)) line = combo->lineEdit();
    const QString typed = static_cast<QKeyEvent*>(event)->text();
    // A setMaxLength would also cut the longer entries chosen from the list.
    if (line && !typed.isEmpty() && typed.at(0).isPrint() &&
        line->text().size() - line->selectedText().size() + typed.size() > kOperandTypedMax)
      return true;
  }
  return QDialog::eventFilter(watched, event);
}

void CommandEditorWindow::on_ok() {
  try {
    if (editor_.accept()) {
      accept();
      return;
    }
    error_->setText(ansi_to_qt(editor_.error()));
  } catch (const std::exception& e) {
    error_->setText(QString::fromStdString(e.what()));
  }
}

}  // namespace kovo
