#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <filesystem>

#include "image_checks.h"
#include "temp_folder.h"
#include "theme.h"

#include "recording_dialogs.h"
#include "widget_dialogs.h"

namespace kovo {
namespace {

TEST(WidgetDialogs, WithoutADisplayBoxesTakeTheirDefaultAndLog) {
  ASSERT_FALSE(WidgetDialogs::can_show());
  std::vector<std::string> log;
  WidgetDialogs dialogs(nullptr, [&log](const std::string& line) { log.push_back(line); });
  const struct {
    BoxButtons buttons;
    BoxAnswer default_answer;
  } cases[] = {{BoxButtons::Ok, BoxAnswer::Ok},
               {BoxButtons::YesNo, BoxAnswer::No},
               {BoxButtons::OkCancel, BoxAnswer::Cancel},
               {BoxButtons::YesNoCancel, BoxAnswer::Yes}};
  for (const auto& c : cases)
    EXPECT_EQ(dialogs.message_box("Save", "Save changes?", BoxIcon::Question, c.buttons,
                                  c.default_answer),
              c.default_answer);
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0], "Save: Save changes?");
  EXPECT_EQ(dialogs.open_file_name(".vxs", "kovo.vxs"), std::nullopt);
  EXPECT_EQ(dialogs.save_file({"Save", {{"Text", {".txt"}}}, "/tmp", "kovo"}), std::nullopt);
}

TEST(WidgetDialogs, BoxesOfferTheButtonsAndDefaultAsked) {
  using SB = QMessageBox::StandardButton;
  const struct {
    BoxButtons buttons;
    BoxAnswer default_answer;
    std::vector<SB> offered;
    SB default_button, escape;
  } cases[] = {
      {BoxButtons::Ok, BoxAnswer::Ok, {QMessageBox::Ok}, QMessageBox::Ok, QMessageBox::Ok},
      {BoxButtons::YesNo, BoxAnswer::No, {QMessageBox::Yes, QMessageBox::No}, QMessageBox::No,
       QMessageBox::No},
      {BoxButtons::OkCancel, BoxAnswer::Ok, {QMessageBox::Ok, QMessageBox::Cancel},
       QMessageBox::Ok, QMessageBox::Cancel},
      {BoxButtons::YesNoCancel, BoxAnswer::Yes,
       {QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel}, QMessageBox::Yes,
       QMessageBox::Cancel},
  };
  for (const auto& c : cases) {
    auto box = make_message_box(nullptr, "Caption", "Line one\r\nline two", BoxIcon::Warning,
                                c.buttons, c.default_answer);
    EXPECT_EQ(box->buttons().size(), qsizetype(c.offered.size()));
    for (SB b : c.offered) EXPECT_NE(box->button(b), nullptr);
    EXPECT_EQ(box->defaultButton(), box->button(c.default_button));
    EXPECT_EQ(box->escapeButton(), box->button(c.escape));
    EXPECT_EQ(box->text(), "Line one\nline two");
    EXPECT_EQ(box->icon(), QMessageBox::Warning);
    EXPECT_EQ(answer_of(c.default_button), c.default_answer);
  }
}

// Runs a modal dialog, playing `act` on it once it shows; a dialog that opens another
// modal window (which nobody would answer) is closed after a while and fails the test.
template <typename Dialog, typename Act>
int run_modal(Dialog& dialog, Act act) {
  bool extra_window = false;
  QTimer::singleShot(0, &dialog, [&] { act(); });
  QTimer guard;
  QObject::connect(&guard, &QTimer::timeout, [&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* other = qobject_cast<QDialog*>(w);
      if (other && other != &dialog && other->isVisible()) {
        extra_window = true;
        other->reject();
      }
    }
    if (extra_window) dialog.reject();
  });
  guard.start(2000);
  const int result = dialog.exec();
  EXPECT_FALSE(extra_window) << "a second modal window opened";
  return result;
}

TEST(WidgetDialogs, KeysAnswerWithTheDefaultOrTheEscapeButton) {
  const struct {
    BoxButtons buttons;
    BoxAnswer default_answer;
    Qt::Key key;
    BoxAnswer answer;
  } cases[] = {
      {BoxButtons::YesNo, BoxAnswer::Yes, Qt::Key_Return, BoxAnswer::Yes},
      {BoxButtons::YesNo, BoxAnswer::Yes, Qt::Key_Escape, BoxAnswer::No},
      {BoxButtons::YesNoCancel, BoxAnswer::No, Qt::Key_Return, BoxAnswer::No},
      {BoxButtons::YesNoCancel, BoxAnswer::No, Qt::Key_Escape, BoxAnswer::Cancel},
      {BoxButtons::Ok, BoxAnswer::Ok, Qt::Key_Escape, BoxAnswer::Ok},
  };
  for (const auto& c : cases) {
    auto box = make_message_box(nullptr, "Save", "Save changes?", BoxIcon::Question, c.buttons,
                                c.default_answer);
    QMessageBox* b = box.get();
    EXPECT_EQ(answer_of(run_modal(*b, [b, &c] { QTest::keyClick(b, c.key); })), c.answer)
        << int(c.buttons) << " key " << c.key;
  }
}

TEST(WidgetDialogs, SaveDialogAddsTheExtensionAndLeavesTheOverwriteQuestionToTheCaller) {
  const test::TempFolder folder;
  folder.write("kovo.txt", "old");
  const FileRequest request{"Export", {{"Text", {".txt"}}}, folder.path().string(), "kovo"};
  auto dialog = make_file_dialog(nullptr, request, true);
  QFileDialog* d = dialog.get();
  ASSERT_EQ(run_modal(*d, [d] { static_cast<QDialog*>(d)->accept(); }), QDialog::Accepted);
  ASSERT_EQ(d->selectedFiles().size(), 1);
  EXPECT_EQ(d->selectedFiles().front().toStdString(), folder.file("kovo.txt"));
  EXPECT_EQ(d->nameFilters(), QStringList{"Text (*.txt)"});
}

TEST(WidgetDialogs, SaveDialogNeverTakesTheProgramItsPresetNamesWithoutSuffix) {
  // Beside the server program "kovo", a listing preset to "kovo" once picked the program.
  const test::TempFolder folder;
  const std::string program = folder.write("kovo", std::string(4096, '\x7f'));
  std::filesystem::permissions(program, std::filesystem::perms(0755));
  for (const char* preset : {"kovo", "kovo.txt"}) {
    SCOPED_TRACE(preset);
    const FileRequest request{"Export", {{"Text", {".txt"}}}, folder.path().string(), preset};
    auto dialog = make_file_dialog(nullptr, request, true);
    QFileDialog* d = dialog.get();
    d->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(d));
    ASSERT_EQ(run_modal(*d, [d] { static_cast<QDialog*>(d)->accept(); }), QDialog::Accepted);
    ASSERT_EQ(d->selectedFiles().size(), 1);
    EXPECT_EQ(d->selectedFiles().front().toStdString(), folder.file("kovo.txt"));
  }
}

// The names the dialog's list shows, once they are the expected ones (the folder is read
// and filtered by other threads) or after a generous wait.
QStringList listed_names(QFileDialog& dialog, const QStringList& expected) {
  auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
  QStringList names;
  for (int tries = 0; view && tries < 500; ++tries) {
    names.clear();
    const QModelIndex root = view->rootIndex();
    for (int row = 0; row < view->model()->rowCount(root); ++row)
      names << view->model()->index(row, kNameColumn, root).data().toString();
    names.sort();
    if (names == expected) break;
    QTest::qWait(10);
  }
  return names;
}

// Typing "*" once saved a file literally named "*.txt": a name with "*" or "?" filters
// the list instead, and the dialog stays open for the name.
TEST(WidgetDialogs, ANameWithWildcardsFiltersTheSaveDialogsList) {
  const test::TempFolder folder;
  folder.write("gear.txt", "");
  folder.write("lamps.txt", "");
  folder.write("gear.vxs", "");
  const FileRequest request{"Export", {{"Text", {".txt"}}, {"All", {"*"}}}, folder.path().string(), ""};
  const struct {
    QString typed, filter;
    QStringList listed;
  } cases[] = {
      {"gear*", "gear*", {"gear.txt", "gear.vxs"}},
      {"?amps.*", "?amps.*", {"lamps.txt"}},
      {"*", "*", {"gear.txt", "gear.vxs", "lamps.txt"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed.toStdString());
    auto dialog = make_file_dialog(nullptr, request, true);
    QFileDialog* d = dialog.get();
    d->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(d));
    auto* edit = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(edit, nullptr);
    edit->setText(c.typed);
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_TRUE(d->isVisible());
    EXPECT_NE(d->result(), QDialog::Accepted);
    EXPECT_EQ(d->selectedNameFilter(), c.filter);
    EXPECT_EQ(edit->text(), QString());
    EXPECT_EQ(listed_names(*d, c.listed), c.listed);
    EXPECT_FALSE(std::filesystem::exists(folder.file(c.typed.toStdString() + ".txt")));
    // A plain name is still saved.
    edit->setText(QStringLiteral("new"));
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(d->result(), QDialog::Accepted);
    ASSERT_EQ(d->selectedFiles().size(), 1);
    EXPECT_EQ(d->selectedFiles().front().toStdString(), folder.file("new.txt"));
  }
}

// A name the save check refuses (what a save never replaces) leaves the dialog open, so
// the user chooses another name at once instead of starting the save again.
TEST(WidgetDialogs, ASaveDialogStaysOpenForANameItsCheckRefuses) {
  const test::TempFolder folder;
  const FileRequest request{"Save", {{"Compiled script", {".vxs"}}}, folder.path().string(), ""};
  std::vector<std::string> judged;
  auto dialog = make_file_dialog(nullptr, request, true, [&](const std::string& path) {
    judged.push_back(path);
    return path != folder.file("kovo.vxs");
  });
  QFileDialog* d = dialog.get();
  d->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(d));
  auto* edit = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  ASSERT_NE(edit, nullptr);
  edit->setText(QStringLiteral("kovo"));
  QTest::keyClick(edit, Qt::Key_Return);
  EXPECT_TRUE(d->isVisible());
  EXPECT_NE(d->result(), QDialog::Accepted);
  edit->setText(QStringLiteral("panel"));
  QTest::keyClick(edit, Qt::Key_Return);
  EXPECT_EQ(d->result(), QDialog::Accepted);
  EXPECT_FALSE(d->isVisible());
  EXPECT_EQ(judged, (std::vector<std::string>{folder.file("kovo.vxs"), folder.file("panel.vxs")}));
}

// A file dialog's detail view over a folder of its own. Qt's dialog keeps its columns in
// the user's settings: they are kept in the folder instead, so each test starts from none.
class FileDialogDetail : public ::testing::Test {
 protected:
  FileDialogDetail() {
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       QString::fromStdString(folder.path().string()));
  }
  ~FileDialogDetail() override {
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
  }

  // Shows `dialog` at its own size in detail view and gives the view and the name cell of
  // the file `name`, once its row shows a date.
  std::pair<QTreeView*, QModelIndex> show_row(QFileDialog& dialog, const QString& name) {
    dialog.setViewMode(QFileDialog::Detail);
    dialog.show();
    if (!QTest::qWaitForWindowExposed(&dialog)) return {};
    auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    if (view == nullptr) return {};
    const QAbstractItemModel& model = *view->model();
    QModelIndex file;
    const bool shown = QTest::qWaitFor([&] {
      for (int row = 0; row < model.rowCount(view->rootIndex()); ++row)
        if (model.index(row, kNameColumn, view->rootIndex()).data() == name)
          file = model.index(row, kNameColumn, view->rootIndex());
      return file.isValid() && !file.siblingAtColumn(kDateColumn).data().toString().isEmpty();
    }, 10000);
    return {view, shown ? file : QModelIndex()};
  }

  const test::TempFolder folder;
};

TEST_F(FileDialogDetail, SizeStaysClearOfTheDate) {
  const Theme theme(*qApp);  // the programs' look: its items draw text to the cell's edge
  folder.write("cockpit.txt", std::string(876, 'x'));
  const FileRequest request{"Script", {{"Text", {".txt"}}}, folder.path().string(), ""};
  auto dialog = make_file_dialog(nullptr, request, false);
  const auto [view, file] = show_row(*dialog, QStringLiteral("cockpit.txt"));
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(file.isValid());
  view->clearSelection();
  view->setCurrentIndex(QModelIndex());

  // Where the size's last stroke and the date's first one are drawn, in the file's row.
  const QImage image = view->viewport()->grab().toImage();
  const QRect size_cell = view->visualRect(file.siblingAtColumn(kSizeColumn));
  const QRect date_cell = view->visualRect(file.siblingAtColumn(kDateColumn));
  ASSERT_EQ(size_cell.right() + 1, date_cell.left());
  const QRgb background = image.pixel(date_cell.right() - 1, date_cell.top());
  const auto inked = [&](int x) {
    for (int y = size_cell.top(); y <= size_cell.bottom(); ++y)
      if (test::brightness_gap(image.pixel(x, y), background) >= 40) return true;
    return false;
  };
  int size_end = -1, date_start = -1;
  for (int x = size_cell.left(); x <= size_cell.right(); ++x)
    if (inked(x)) size_end = x;
  for (int x = date_cell.right(); x >= date_cell.left(); --x)
    if (inked(x)) date_start = x;
  ASSERT_GE(size_end, 0) << "no size drawn";
  ASSERT_GE(date_start, 0) << "no date drawn";
  EXPECT_GE(date_start - size_end - 1, view->fontMetrics().horizontalAdvance(QLatin1Char('M')) - 1)
      << file.siblingAtColumn(kSizeColumn).data().toString().toStdString() << " | "
      << file.siblingAtColumn(kDateColumn).data().toString().toStdString();
  dialog->hide();
}

TEST_F(FileDialogDetail, ColumnsHoldTheirTexts) {
  folder.write("cockpit.vxs", std::string(8796, 'x'));  // "8.59 KiB", a type nobody knows
  for (const bool save : {false, true}) {
    SCOPED_TRACE(save ? "save" : "open");
    const FileRequest request{"Script", {{"Scripts", {".vxs"}}}, folder.path().string(), ""};
    auto dialog = make_file_dialog(nullptr, request, save);
    const auto [view, file] = show_row(*dialog, QStringLiteral("cockpit.vxs"));
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(file.isValid());

    const QHeaderView& header = *view->header();
    EXPECT_TRUE(header.isSectionHidden(kTypeColumn)) << "the type only says \"unknown\"";
    const QFontMetrics metrics = view->fontMetrics();
    for (const int column : {kNameColumn, kSizeColumn, kDateColumn}) {
      const QString text = file.siblingAtColumn(column).data().toString();
      SCOPED_TRACE(text.toStdString());
      EXPECT_FALSE(header.isSectionHidden(column));
      // The text, the room for the icon on names and a gap before the next column.
      const int needed = metrics.horizontalAdvance(text) + (column == kNameColumn ? 24 : 0) + 12;
      EXPECT_GE(header.sectionSize(column), needed);
      EXPECT_EQ(view->visualRect(file.siblingAtColumn(column)).width(), header.sectionSize(column));
    }
    // All visible columns fit the view at the dialog's own size: nothing to scroll to.
    EXPECT_LE(header.length(), view->viewport()->width());
    dialog->hide();
  }
}

TEST(WidgetDialogs, CoreTextIsUtf8OrTheAnsiCodePage) {
  EXPECT_EQ(text_from_core("caf\xC3\xA9"), QString::fromUtf8("caf\xC3\xA9"));
  EXPECT_EQ(text_from_core("caf\xE9"), QString::fromUtf8("caf\xC3\xA9"));
  EXPECT_EQ(text_from_core("\x80 5"), QString::fromUtf8("\xE2\x82\xAC 5"));
  // A code-page line ("tuber\xEDa") around a UTF-8 path keeps both readable.
  EXPECT_EQ(text_from_core("tuber\xED" "a /se\xC3\xB1" "ales/x.vxs"),
            QString::fromUtf8("tuber\xC3\xAD" "a /se\xC3\xB1" "ales/x.vxs"));
}

TEST(WidgetDialogs, FileDialogFiltersAndStart) {
  EXPECT_EQ(file_dialog_filter({}), "");
  EXPECT_EQ(file_dialog_filter({{"", {".vxs"}}}), "*.vxs");
  EXPECT_EQ(file_dialog_filter({{"Scripts", {".vxs", ".vxc"}}, {"All files", {}}}),
            "Scripts (*.vxs *.vxc);;All files (*)");
  const struct {
    const char *folder, *preset, *start;
  } cases[] = {
      {"", "kovo.vxs", "kovo.vxs"},
      {"/home/pilot/scripts", "kovo.vxs", "/home/pilot/scripts/kovo.vxs"},
      {"/home/pilot/scripts", "", "/home/pilot/scripts"},
      {"/home/pilot/scripts", "/etc/kovo.ini", "/etc/kovo.ini"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(file_dialog_start({"", {}, c.folder, c.preset}), QString(c.start)) << c.preset;
}

TEST(UserDialogs, FullFileCallsFallBackToTheShortOnes) {
  // A test's override of a short call answers the full form too.
  struct Scripted : test::RecordingDialogs<> {
    std::optional<std::string> save_file_name(std::string_view filter,
                                              std::string_view preset) override {
      return std::string(filter) + "|" + std::string(preset);
    }
  } dialogs;
  const FileRequest request{"Export", {{"All", {}}, {"Text", {".txt"}}}, "/tmp", "kovo"};
  EXPECT_EQ(dialogs.save_file(request), ".txt|kovo");
  ASSERT_TRUE(dialogs.save_request);
  EXPECT_EQ(dialogs.save_request->start_folder, "/tmp");
  dialogs.open_answer = "/tmp/a.vxs";
  EXPECT_EQ(dialogs.open_file({"", {{"", {".vxs"}}}, "", "a.vxs"}), "/tmp/a.vxs");
  EXPECT_EQ(dialogs.open_preset, "a.vxs");

  HeadlessDialogs headless{nullptr};
  EXPECT_EQ(headless.open_file(request), std::nullopt);
  EXPECT_EQ(headless.message_box("c", "t", BoxIcon::Question, BoxButtons::YesNoCancel,
                                 BoxAnswer::Cancel),
            BoxAnswer::Cancel);
}

}  // namespace
}  // namespace kovo
