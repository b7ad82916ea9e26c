#pragma once
// config_kovo's main window: header with the current file and the compile button, the
// script tree, the menus and the pop-up menu, the status line. It only shows the session
// and hands every command to it.
#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "qt_translations.h"
#include "session.h"

class QAction;
class QLabel;
class QMenu;
class QTreeView;

namespace kovo {

class Desktop;
class ScriptTreeModel;
class ThemedPanel;
class EncodeProgressWindow;
class UserDialogs;

class ConfigMainWindow : public QMainWindow {
  Q_OBJECT

 public:
  ConfigMainWindow(ConfigSession& session, UserDialogs& dialogs, Desktop& desktop,
                   QWidget* parent = nullptr);
  ~ConfigMainWindow() override;

  // The first activation: settings, language, captions and the file named on the
  // command line (parameters joined by single blanks).
  void start(const std::vector<std::string>& arguments);

  // Controls by the names of the caption table ("file.open", "popup.copy", "menu.edit").
  QAction* action(const std::string& control) const;
  QMenu* menu(const std::string& control) const;
  QMenu* popup_menu() const { return popup_; }
  QTreeView* tree_view() const { return tree_; }
  ScriptTreeModel* model() const { return model_; }
  QLabel* file_label() const { return file_name_; }
  QLabel* file_caption() const { return file_caption_; }
  ThemedPanel* compile_button() const { return compile_button_; }
  EncodeProgressWindow* progress_window() const { return progress_; }

  // Puts the language entries on every control (carga_lang's captions).
  void apply_captions();
  // Enables the edit items of the edit menu and the pop-up by the session's rules.
  void update_edit_items();
  // Shows the session's file name and the state of "Save".
  void refresh_state();
  // Selects a node in the view and in the session.
  void select_node(ScriptNode* node);

  // Handlers for the windows that later builds add (compile commands and the text
  // import); they do nothing until filled.
  std::function<void()> on_import_txt, on_compiler_files, on_compiler_run, on_batch_files,
      on_batch_run;

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QAction* add_action(QMenu* menu, const std::string& control, std::function<void()> handler);
  QMenu* add_menu(const std::string& control);
  void build_menus();
  void build_popup();
  void run(const std::function<void()>& handler);
  void show_popup(const QPoint& global_position);
  void show_about();

  ConfigSession& session_;
  UserDialogs& dialogs_;
  Desktop& desktop_;
  ScriptTreeModel* model_ = nullptr;
  QTreeView* tree_ = nullptr;
  QMenu* popup_ = nullptr;
  QLabel* file_caption_ = nullptr;
  QLabel* file_name_ = nullptr;
  ThemedPanel* compile_button_ = nullptr;
  EncodeProgressWindow* progress_ = nullptr;
  std::map<std::string, QAction*> actions_;
  std::map<std::string, QMenu*> menus_;
  QtTranslations qt_texts_;  // Qt's own buttons and file dialogs follow the language
};

}  // namespace kovo
