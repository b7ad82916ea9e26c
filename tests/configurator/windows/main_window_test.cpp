// config_kovo's main window under the offscreen platform, driven with QTest: the pop-up
// menu and the edit menu, double click, the language switch, files through the menus,
// the command line, closing with unsaved work.
#include <gtest/gtest.h>

#include <QAction>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QProgressBar>
#include <QTest>
#include <QTreeView>
#include <filesystem>
#include <functional>

#include "captions.h"
#include "compiled_file.h"
#include "compiler.h"
#include "encode_progress_window.h"
#include "main_window.h"
#include "recording_dialogs.h"
#include "script_tree_model.h"
#include "temp_folder.h"
#include "testing/recording_desktop.h"
#include "themed_panel.h"

namespace kovo::test {
namespace {

namespace fs = std::filesystem;

// The variables that examples/cockpit.txt declares.
constexpr int kExampleVariables = 9;

// Dialogs that also let a test look at the windows while a box is up.
class WatchedDialogs : public RecordingDialogs<> {
 public:
  std::function<void()> on_box;
  BoxAnswer message_box(std::string_view caption, std::string_view text, BoxIcon icon,
                        BoxButtons buttons, BoxAnswer default_answer) override {
    if (on_box) on_box();
    return RecordingDialogs<>::message_box(caption, text, icon, buttons, default_answer);
  }
};

// The text Qt gives a box's OK button in the language installed now.
QString ok_button_text() {
  QMessageBox box;
  box.setStandardButtons(QMessageBox::Ok);
  return box.button(QMessageBox::Ok)->text();
}

class MainWindowTest : public ::testing::Test {
 protected:
  // A program folder with both language files, or none.
  explicit MainWindowTest(bool with_languages = true) {
    if (with_languages)
      for (const char* f : {"Config_kovo_eng.lng", "Config_kovo_spa.lng"})
        fs::copy_file(fs::path(KOVO_LANG_DIR) / f, folder.path() / f);
  }

  void open_window(const std::vector<std::string>& arguments = {}) {
    session = std::make_unique<ConfigSession>(folder.path().string() + "/", dialogs);
    window = std::make_unique<ConfigMainWindow>(*session, dialogs, desktop);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->start(arguments);
  }

  // The example cockpit compiled, as a file in the folder.
  std::string example_script(const std::string& name = "cockpit.vxs") {
    ScriptTree tree;
    VarNames names;
    LanguageStrings lang;
    ScriptCompiler compiler(tree, names, lang);
    compiler.compile_script(std::string(KOVO_EXAMPLES) + "/cockpit.txt");
    EXPECT_FALSE(compiler.compile_failed());
    return folder.write(name, compiled_script_bytes(tree));
  }

  QTreeView& view() { return *window->tree_view(); }
  ScriptTreeModel& model() { return *window->model(); }
  QModelIndex row(std::initializer_list<int> path) {
    QModelIndex i;
    for (int r : path) i = model().index(r, 0, i);
    return i;
  }
  QPoint centre_of(const QModelIndex& index) {
    view().scrollTo(index);
    return view().visualRect(index).center();
  }
  void right_click(const QModelIndex& index) {
    window->popup_menu()->hide();
    QTest::mouseClick(view().viewport(), Qt::RightButton, {}, centre_of(index));
  }
  bool enabled(const std::string& control) { return window->action(control)->isEnabled(); }
  QString text(const std::string& control) { return window->action(control)->text(); }

  TempFolder folder;
  WatchedDialogs dialogs;
  RecordingDesktop desktop;
  std::unique_ptr<ConfigSession> session;
  std::unique_ptr<ConfigMainWindow> window;
};

TEST_F(MainWindowTest, RightClickOpensThePopUpWithTheItemsTheNodeAllows) {
  open_window({example_script()});
  ASSERT_EQ(model().rowCount(), kExampleVariables);

  right_click(row({0}));
  EXPECT_TRUE(window->popup_menu()->isVisible());
  EXPECT_EQ(session->selected(), model().node(row({0})));
  EXPECT_TRUE(enabled("popup.copy"));
  EXPECT_FALSE(enabled("popup.insert_command"));
  EXPECT_FALSE(enabled("popup.paste"));
  window->action("popup.copy")->trigger();

  // On a line: no variable may be inserted; "New command" on an IF goes one level down.
  view().expandAll();
  right_click(row({0, 0}));
  EXPECT_FALSE(enabled("popup.insert_variable"));
  EXPECT_TRUE(enabled("popup.new_command"));
  EXPECT_FALSE(enabled("popup.paste"));
  window->action("popup.new_command")->trigger();
  EXPECT_EQ(model().rowCount(row({0, 0})), 2);
  EXPECT_EQ(session->selected(), model().node(row({0, 0, 1})));
  EXPECT_TRUE(view().isExpanded(row({0, 0})));
  window->action("popup.delete")->trigger();  // a placeholder goes without a question
  EXPECT_EQ(model().rowCount(row({0, 0})), 1);

  // Paste before the third variable takes the first free number.
  right_click(row({2}));
  EXPECT_TRUE(enabled("popup.paste"));
  window->action("popup.paste")->trigger();
  EXPECT_EQ(model().rowCount(), kExampleVariables + 1);
  EXPECT_TRUE(model().data(row({2}), Qt::DisplayRole).toString().startsWith("Var 0004"));
  EXPECT_EQ(model().rowCount(row({2})), 2);
  EXPECT_TRUE(enabled("file.save"));
  window->popup_menu()->hide();
}

TEST_F(MainWindowTest, TheEditMenuFollowsTheSelection) {
  open_window();
  QMenu* edit = window->menu("menu.edit");
  emit edit->aboutToShow();
  EXPECT_TRUE(enabled("edit.new_variable"));
  EXPECT_FALSE(enabled("edit.new_command"));
  EXPECT_FALSE(enabled("edit.delete"));

  window->action("edit.new_variable")->trigger();
  EXPECT_EQ(model().rowCount(), 1);
  EXPECT_EQ(view().currentIndex(), row({0}));
  emit edit->aboutToShow();
  EXPECT_FALSE(enabled("edit.new_command")) << "no line under an unconfirmed variable";
  EXPECT_TRUE(enabled("edit.delete"));
  EXPECT_FALSE(enabled("file.save")) << "an empty node is no change";
}

TEST_F(MainWindowTest, DoubleClickRunsTheNodesEditor) {
  open_window({example_script()});
  std::vector<std::string> edited;
  session->edit_variable = [&](ScriptNode& n) { edited.push_back("var " + n.var.nombre); };
  session->edit_command = [&](ScriptNode& n) { edited.push_back("line " + n.parent->var.nombre); };
  view().expandAll();
  for (const QModelIndex& index : {row({1}), row({0, 1})}) {
    const QPoint at = centre_of(index);
    QTest::mouseClick(view().viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(view().viewport(), Qt::LeftButton, {}, at);
  }
  EXPECT_EQ(edited, (std::vector<std::string>{"var WARMUP", "line MASTER"}));
  EXPECT_TRUE(session->modified());
  EXPECT_TRUE(enabled("file.save"));
}

TEST_F(MainWindowTest, LanguageSwitchRewritesTheSettingsAndEveryCaption) {
  const std::string batch = "/scripts/panel a.txt\r\n\r\n/scripts/caf\xe9.txt\r\n";
  folder.write("Config_kovo.ini", "2\r\n" + batch);
  open_window();
  EXPECT_EQ(window->menu("menu.file")->title(), "&File");
  EXPECT_EQ(window->compile_button()->caption(), "Compiler");

  window->action("language.spanish")->trigger();
  EXPECT_EQ(read_bytes(folder.file("Config_kovo.ini")), "1\r\n" + batch);
  EXPECT_EQ(window->menu("menu.file")->title(), "&Ficheros");
  EXPECT_EQ(text("file.open"), "Abrir...");
  EXPECT_EQ(text("popup.copy"), "Copiar");
  EXPECT_EQ(text("help.about"), "Acerca de KOVO");
  EXPECT_EQ(text("language.spanish"), QString::fromUtf8("Español"));
  EXPECT_EQ(window->file_caption()->text(), "Fichero :");
  EXPECT_EQ(window->compile_button()->caption(), "Compilador");
  EXPECT_EQ(window->progress_window()->windowTitle(), "Codificando...");
  // Qt's own texts follow: the buttons of a question and the file dialog's labels.
  const auto yes_button = [] {
    QMessageBox box;
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    return box.button(QMessageBox::Yes)->text();
  };
  const auto file_dialog_label = [] {
    QFileDialog dialog;
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    return dialog.labelText(QFileDialog::LookIn);
  };
  EXPECT_EQ(yes_button(), QString::fromUtf8("&S\xC3\xAD"));
  EXPECT_EQ(file_dialog_label(), QStringLiteral("Ver en:"));

  window->action("language.english")->trigger();
  EXPECT_EQ(read_bytes(folder.file("Config_kovo.ini")), "2\r\n" + batch);
  EXPECT_EQ(text("file.open"), "Open...");
  EXPECT_EQ(yes_button(), "&Yes");
  EXPECT_EQ(file_dialog_label(), "Look in:");
  EXPECT_TRUE(dialogs.boxes.empty());

  window->action("help.help")->trigger();
  ASSERT_EQ(desktop.opened.size(), 1u);
  EXPECT_EQ(desktop.opened[0].target, folder.path().string() + "/help/en/config_kovo.html");
}

TEST_F(MainWindowTest, F1OpensTheHelpPageOfTheLanguage) {
  open_window();
  for (const char* language : {"language.english", "language.spanish"}) {
    window->action(language)->trigger();
    QTest::keyClick(window.get(), Qt::Key_F1);
  }
  const std::string help = folder.path().string() + "/help/";
  ASSERT_EQ(desktop.opened.size(), 2u);
  EXPECT_EQ(desktop.opened[0].target, help + "en/config_kovo.html");
  EXPECT_EQ(desktop.opened[1].target, help + "es/config_kovo.html");
}

TEST_F(MainWindowTest, AtStartAMissingFileIsSaidOverSpanishMenusAndButtons) {
  folder.write("Config_kovo.ini", "1\r\n");
  const std::string english_ok = ok_button_text().toStdString();
  std::string menu_at_box, ok_at_box;
  dialogs.on_box = [&] {
    menu_at_box = window->menu("menu.file")->title().toStdString();
    ok_at_box = ok_button_text().toStdString();
  };
  open_window({folder.file("none.vxs")});
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_NE(dialogs.boxes[0].text.find(folder.file("none.vxs")), std::string::npos);
  EXPECT_EQ(menu_at_box, "&Ficheros");
  EXPECT_NE(ok_at_box, english_ok);
  EXPECT_EQ(ok_at_box, ok_button_text().toStdString()) << "the same as once the start is over";
}

TEST_F(MainWindowTest, HelpMenuOpensTheScriptLanguageReferenceOfTheLanguage) {
  struct Case {
    const char* language;
    const char* caption;
    const char* page;
  };
  open_window();
  for (const Case& c : {Case{"language.spanish", "Referencia del lenguaje de script", "/help/es/"},
                        Case{"language.english", "Script language reference", "/help/en/"}}) {
    SCOPED_TRACE(c.language);
    window->action(c.language)->trigger();
    QAction* reference = window->action("help.script_language");
    ASSERT_NE(reference, nullptr);
    EXPECT_TRUE(window->menu("menu.help")->actions().contains(reference));
    EXPECT_EQ(reference->text(), c.caption);
    desktop.opened.clear();
    reference->trigger();
    ASSERT_EQ(desktop.opened.size(), 1u);
    EXPECT_EQ(desktop.opened[0].target,
              folder.path().string() + c.page + "script_language.html");
  }
}

TEST_F(MainWindowTest, AListingNothingOpensIsReportedInTheLanguageWithItsPlace) {
  struct Case {
    const char* language;
    const char* says;
  };
  open_window();
  desktop.result = false;  // no application for text files
  for (const Case& c : {Case{"language.english", "no application could be found to open it"},
                        Case{"language.spanish", "no se ha encontrado ninguna aplicaci\xF3n"}}) {
    SCOPED_TRACE(c.language);
    window->action(c.language)->trigger();
    const std::string listing = folder.file(std::string(c.language) + ".txt");
    dialogs.save_answer = listing;
    dialogs.boxes.clear();
    desktop.opened.clear();
    window->action("file.export_txt")->trigger();
    ASSERT_EQ(desktop.opened.size(), 1u);
    EXPECT_EQ(desktop.opened[0].target, listing);
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].icon, BoxIcon::Warning);
    EXPECT_NE(dialogs.boxes[0].text.find(c.says), std::string::npos) << dialogs.boxes[0].text;
    EXPECT_NE(dialogs.boxes[0].text.find(listing), std::string::npos);
  }
}

class MainWindowWithoutLanguages : public MainWindowTest {
 protected:
  MainWindowWithoutLanguages() : MainWindowTest(false) {}
};

TEST_F(MainWindowWithoutLanguages, KeepTheEnglishCaptionsAndSaySoOnce) {
  open_window();
  EXPECT_EQ(window->menu("menu.edit")->title(), "&Edit");
  EXPECT_EQ(text("edit.paste"), "Paste");
  window->action("language.spanish")->trigger();
  EXPECT_EQ(text("edit.paste"), "Paste");
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0].caption, "Config_KOVO");
}

TEST_F(MainWindowTest, OpenAndSaveThroughTheMenusKeepEveryByte) {
  open_window();
  const std::string script = example_script();
  dialogs.open_answer = script;
  window->action("file.open")->trigger();
  EXPECT_EQ(model().rowCount(), kExampleVariables);
  EXPECT_EQ(window->file_label()->toolTip().toStdString(), script);
  EXPECT_FALSE(enabled("file.save"));

  dialogs.save_answer = folder.file("copy.vxs");
  window->action("file.save_as")->trigger();
  EXPECT_EQ(read_bytes(folder.file("copy.vxs")), read_bytes(script));
  EXPECT_EQ(window->file_label()->toolTip().toStdString(), folder.file("copy.vxs"));

  // The enciphered export shows its progress window while it runs.
  dialogs.save_answer = folder.file("hidden.vxc");
  window->action("file.export_encoded")->trigger();
  EXPECT_EQ(window->progress_window()->bar()->maximum(), session->tree().node_count());
  EXPECT_FALSE(window->progress_window()->isVisible());
  EXPECT_TRUE(fs::exists(folder.file("hidden.vxc")));
}

TEST_F(MainWindowTest, CommandLinePathWithABlankIsJoinedAndOpened) {
  const std::string script = example_script("my cockpit.vxs");
  open_window({folder.path().string() + "/my", "cockpit.vxs"});
  EXPECT_EQ(model().rowCount(), kExampleVariables);
  EXPECT_EQ(window->file_label()->toolTip().toStdString(), script);
}

TEST_F(MainWindowTest, ClosingWithUnsavedWorkWaitsForTheAnswer) {
  const std::string script = example_script();
  open_window({script});
  view().setCurrentIndex(row({0}));
  window->action("edit.copy")->trigger();
  window->action("edit.paste")->trigger();

  dialogs.answer = BoxAnswer::Cancel;
  EXPECT_FALSE(window->close());
  EXPECT_TRUE(window->isVisible());
  // A save that fails (a folder now stands where the file was) keeps the window open.
  fs::remove(script);
  fs::create_directory(script);
  dialogs.answer = BoxAnswer::Yes;
  EXPECT_FALSE(window->close());
  EXPECT_EQ(dialogs.boxes.back().icon, BoxIcon::Error);
  dialogs.answer = BoxAnswer::No;
  EXPECT_TRUE(window->close());
}

}  // namespace
}  // namespace kovo::test
