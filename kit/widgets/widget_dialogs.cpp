#include "widget_dialogs.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QTreeView>

#include "win1252.h"

namespace kovo {
namespace {

QMessageBox::StandardButton button_of(BoxAnswer answer) {
  switch (answer) {
    case BoxAnswer::Ok: return QMessageBox::Ok;
    case BoxAnswer::Yes: return QMessageBox::Yes;
    case BoxAnswer::No: return QMessageBox::No;
    case BoxAnswer::Cancel: return QMessageBox::Cancel;
  }
  return QMessageBox::Ok;
}

QMessageBox::Icon icon_of(BoxIcon icon) {
  switch (icon) {
    case BoxIcon::None: return QMessageBox::NoIcon;
    case BoxIcon::Information: return QMessageBox::Information;
    case BoxIcon::Warning: return QMessageBox::Warning;
    case BoxIcon::Error: return QMessageBox::Critical;
    case BoxIcon::Question: return QMessageBox::Question;
  }
  return QMessageBox::NoIcon;
}

std::string path_to_core(const QString& path) { return QFile::encodeName(path).toStdString(); }

int size_column_margin(const QFontMetrics& metrics) {
  return metrics.horizontalAdvance(QLatin1Char('M'));
}

FileRequest short_request(std::string_view filter, std::string_view preset) {
  FileRequest request;
  if (!filter.empty()) request.filters.push_back({std::string(), {std::string(filter)}});
  request.preset = std::string(preset);
  return request;
}

// The size is right-aligned against the date, which starts at its column's left edge:
// the size keeps the width of an "M" clear on its right, whatever the style leaves.
class SizeColumnDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    QStyleOptionViewItem item(option);
    initStyleOption(&item, index);
    QStyle* style = item.widget ? item.widget->style() : QApplication::style();
    // The whole cell first (background, selection, focus), then the text inside the margin.
    const QString text = item.text;
    item.text.clear();
    style->drawControl(QStyle::CE_ItemViewItem, &item, painter, item.widget);
    item.text = text;
    item.rect.setRight(item.rect.right() - size_column_margin(item.fontMetrics));
    item.state &= ~QStyle::State_HasFocus;
    item.features &= ~QStyleOptionViewItem::HasDecoration;
    style->drawControl(QStyle::CE_ItemViewItem, &item, painter, item.widget);
  }
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const QSize size = QStyledItemDelegate::sizeHint(option, index);
    return {size.width() + size_column_margin(option.fontMetrics), size.height()};
  }
};

// Qt's own dialog sizes its columns for short sizes and two-digit years, so "8.59 KiB"
// runs into the type and dates are cut. The type says "unknown" for most of our files
// and goes; size and date get room for their longest texts, the name keeps the rest.
void give_columns_room(QFileDialog& dialog) {
  auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
  if (!view || !view->header() || view->header()->count() < 4) return;  // a native dialog
  QHeaderView& header = *view->header();
  const QFontMetrics metrics = view->fontMetrics();
  const QLocale locale = QLocale::system();
  const int padding = metrics.horizontalAdvance(QStringLiteral("MMM"));
  const int size_width =
      metrics.horizontalAdvance(locale.formattedDataSize((1LL << 40) - (1LL << 24)));
  const int date_width = metrics.horizontalAdvance(
      locale.toString(QDateTime(QDate(2028, 12, 28), QTime(23, 58)), QLocale::ShortFormat));
  view->setItemDelegateForColumn(kSizeColumn, new SizeColumnDelegate(view));
  header.setStretchLastSection(false);
  header.setSectionResizeMode(kNameColumn, QHeaderView::Stretch);
  header.resizeSection(kSizeColumn, size_width + padding);
  header.resizeSection(kDateColumn, date_width + padding);
  header.hideSection(kTypeColumn);
  // The header's menu shows which columns are on; its actions follow columns 1, 2, 3.
  const QList<QAction*> shown = header.actions();
  if (shown.size() >= kTypeColumn) shown[kTypeColumn - 1]->setChecked(false);
}

// The name chosen in `dialog`, given `extension` when it has none: Qt gives a typed name
// its suffix, but not a name picked from the list.
std::string chosen_name(const QFileDialog& dialog, const std::string& extension) {
  return with_extension(path_to_core(dialog.selectedFiles().front()), extension);
}

// A name typed with "*" or "?" filters the list, as users of file dialogs expect, rather
// than saving a file of that very name; a folder typed before it is opened. A name the
// save check refuses leaves the dialog open, so the user chooses another at once.
class FileDialog : public QFileDialog {
 public:
  using QFileDialog::QFileDialog;

  void set_save_check(SaveCheck check, std::string extension) {
    check_ = std::move(check);
    extension_ = std::move(extension);
  }

  void accept() override {
    if (acceptMode() == AcceptSave && filter_by_typed_pattern()) return;
    QFileDialog::accept();
  }

  void done(int result) override {
    if (result == Accepted && acceptMode() == AcceptSave && check_ && !selectedFiles().isEmpty()) {
      const std::string chosen = chosen_name(*this, extension_);
      try {
        if (!check_(chosen)) return;
      } catch (...) {
        return;  // nothing leaves a slot; the name is not taken
      }
    }
    QFileDialog::done(result);
  }

 private:
  bool filter_by_typed_pattern() {
    auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (!edit) return false;
    const QString typed = edit->text();
    const qsizetype slash = typed.lastIndexOf(u'/');
    const QString pattern = typed.mid(slash + 1);
    if (!pattern.contains(u'*') && !pattern.contains(u'?')) return false;
    if (slash >= 0) setDirectory(directory().absoluteFilePath(typed.left(slash + 1)));
    QStringList filters = nameFilters();
    filters.removeAll(pattern);
    filters.prepend(pattern);
    setNameFilters(filters);
    selectNameFilter(pattern);
    edit->clear();
    return true;
  }

  SaveCheck check_;
  std::string extension_;
};

// The extension a save dialog gives a name without one (".txt"), or empty.
std::string save_extension(const FileRequest& request) {
  std::string extension = first_extension(request);
  if (!extension.empty() && extension.front() != '.') extension.insert(0, 1, '.');
  return extension;
}

std::optional<std::string> run_file_dialog(QWidget* parent, const FileRequest& request,
                                           bool save, const SaveCheck& check = {}) {
  auto dialog = make_file_dialog(parent, request, save, check);
  if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return std::nullopt;
  return chosen_name(*dialog, save ? save_extension(request) : std::string());
}

}  // namespace

QString text_from_core(std::string_view text) {
  // A language line in the code page may carry a UTF-8 path: each keeps its own.
  QString out = IsValidUtf8(text) ? QString::fromUtf8(text.data(), qsizetype(text.size()))
                                  : QString::fromStdString(MixedToUtf8(text));
  out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return out;
}

std::unique_ptr<QMessageBox> make_message_box(QWidget* parent, std::string_view caption,
                                              std::string_view text, BoxIcon icon,
                                              BoxButtons buttons, BoxAnswer default_answer) {
  QMessageBox::StandardButtons set = QMessageBox::Ok;
  QMessageBox::StandardButton escape = QMessageBox::Ok;
  switch (buttons) {
    case BoxButtons::Ok: break;
    case BoxButtons::YesNo:
      set = QMessageBox::Yes | QMessageBox::No;
      escape = QMessageBox::No;
      break;
    case BoxButtons::OkCancel:
      set = QMessageBox::Ok | QMessageBox::Cancel;
      escape = QMessageBox::Cancel;
      break;
    case BoxButtons::YesNoCancel:
      set = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
      escape = QMessageBox::Cancel;
      break;
  }
  auto box = std::make_unique<QMessageBox>(icon_of(icon), text_from_core(caption),
                                           text_from_core(text), set, parent);
  const QMessageBox::StandardButton wanted = button_of(default_answer);
  if (set.testFlag(wanted)) box->setDefaultButton(wanted);
  box->setEscapeButton(escape);
  return box;
}

std::unique_ptr<QFileDialog> make_file_dialog(QWidget* parent, const FileRequest& request,
                                              bool save, SaveCheck check) {
  const std::string extension = save ? save_extension(request) : std::string();
  // A preset without the suffix would select a file of that bare name, shown although the
  // type list hides it and taken as it is: "kovo" for a listing beside the server program.
  FileRequest start = request;
  if (save && !start.preset.empty()) start.preset = with_extension(start.preset, extension);
  auto dialog = std::make_unique<FileDialog>(parent, text_from_core(request.caption),
                                             file_dialog_start(start),
                                             file_dialog_filter(request.filters));
  dialog->setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog->setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  if (save) {
    dialog->setOption(QFileDialog::DontConfirmOverwrite);
    if (!extension.empty()) dialog->setDefaultSuffix(text_from_core(extension.substr(1)));
    dialog->set_save_check(std::move(check), extension);
  }
  give_columns_room(*dialog);
  return dialog;
}

BoxAnswer answer_of(int standard_button) {
  switch (standard_button) {
    case QMessageBox::Yes: return BoxAnswer::Yes;
    case QMessageBox::No: return BoxAnswer::No;
    case QMessageBox::Cancel: return BoxAnswer::Cancel;
    default: return BoxAnswer::Ok;
  }
}

QString file_dialog_filter(const std::vector<FileFilter>& filters) {
  QStringList entries;
  for (const FileFilter& f : filters) {
    QStringList patterns;
    for (const std::string& ext : f.extensions)
      patterns << (ext.empty() || ext == "*" ? QStringLiteral("*")
                                             : QStringLiteral("*") + text_from_core(ext));
    if (patterns.isEmpty()) patterns << QStringLiteral("*");
    const QString list = patterns.join(u' ');
    entries << (f.label.empty() ? list
                                : text_from_core(f.label) + QStringLiteral(" (") + list + u')');
  }
  return entries.join(QStringLiteral(";;"));
}

QString file_dialog_start(const FileRequest& request) {
  const QString preset = QFile::decodeName(QByteArray::fromStdString(request.preset));
  const QString folder = QFile::decodeName(QByteArray::fromStdString(request.start_folder));
  if (folder.isEmpty() || QDir::isAbsolutePath(preset)) return preset;
  return preset.isEmpty() ? folder : QDir(folder).filePath(preset);
}

WidgetDialogs::WidgetDialogs(QWidget* parent, std::function<void(const std::string&)> log)
    : parent_(parent), log_(std::move(log)) {}

bool WidgetDialogs::can_show() {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return false;
  const QString platform = QGuiApplication::platformName();
  return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

BoxAnswer WidgetDialogs::message_box(std::string_view caption, std::string_view text,
                                     BoxIcon icon, BoxButtons buttons, BoxAnswer default_answer) {
  if (!can_show()) {
    if (log_) log_(std::string(caption) + ": " + std::string(text));
    return default_answer;
  }
  auto box = make_message_box(parent_, caption, text, icon, buttons, default_answer);
  const int chosen = box->exec();
  return answer_of(chosen);
}

std::optional<std::string> WidgetDialogs::open_file_name(std::string_view filter,
                                                         std::string_view preset) {
  return open_file(short_request(filter, preset));
}

std::optional<std::string> WidgetDialogs::save_file_name(std::string_view filter,
                                                         std::string_view preset) {
  return save_file(short_request(filter, preset));
}

std::optional<std::string> WidgetDialogs::open_file(const FileRequest& request) {
  if (!can_show()) return std::nullopt;
  return run_file_dialog(parent_, request, false);
}

std::optional<std::string> WidgetDialogs::save_file(const FileRequest& request) {
  if (!can_show()) return std::nullopt;
  return run_file_dialog(parent_, request, true, save_check_);
}

}  // namespace kovo
