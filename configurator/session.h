#pragma once
// The configurator's working state without any widget: the script tree with its records,
// the current file, the modified flag, the copied variable, the edit rules and which edit
// items are enabled, the file commands, and the language. The main window shows it and
// forwards its menus to it; a TreeObserver hears every change of the tree's shape.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "config_settings.h"
#include "enciphered_export.h"
#include "export_target.h"
#include "language.h"
#include "script_tree.h"
#include "text_forms.h"

namespace kovo {

class UserDialogs;

// Which edit items (edit menu and pop-up menu alike) can be chosen.
struct EditMenuState {
  bool insert_variable = true;
  bool new_variable = true;
  bool insert_command = true;
  bool new_command = true;
  bool remove = true;
  bool copy = false;
  bool paste = false;

  bool operator==(const EditMenuState&) const = default;
};

// Hears the tree change shape, in the order a view model needs: before and after.
class TreeObserver {
 public:
  virtual ~TreeObserver() = default;
  virtual void before_insert(ScriptNode* parent, size_t position) {}
  virtual void after_insert() {}
  virtual void before_remove(ScriptNode* node) {}
  virtual void after_remove() {}
  virtual void before_reset() {}
  virtual void after_reset() {}
  virtual void node_changed(ScriptNode* node) {}
  // Show `node` expanded with everything below it.
  virtual void expand_below(ScriptNode* node) {}
  virtual void selection_changed(ScriptNode* node) {}
};

// The name the current file has until a file is opened or saved.
inline constexpr const char* kDefaultScriptName = "kovo.vxs";
// The status line, also the listing's second heading line.
inline constexpr const char* kStatusLine = "Config_KOVO ver 5.4 B1";

class ConfigSession {
 public:
  // `program_folder` ends with a separator; boxes and file dialogs go to `dialogs`.
  ConfigSession(std::string program_folder, UserDialogs& dialogs);

  // ---- Start ----
  // Reads Config_kovo.ini and the language, then opens the file that the command-line
  // parameters name (joined by single blanks); one that is not there is reported and the
  // tree starts empty.
  void start(const std::vector<std::string>& arguments);
  // The same in its steps, for a window that captions itself in the chosen language
  // before the first box: read_settings (which gives lengua()), load_language, then
  // open_start_file.
  void read_settings();
  void open_start_file(const std::vector<std::string>& arguments);
  static std::string join_arguments(const std::vector<std::string>& arguments);

  // ---- Language ----
  // Loads the current language's table. A missing file gives the built-in English
  // entries and is reported once per run. False when the file could not be read.
  bool load_language();
  // The language menu: writes Config_kovo.ini with `lengua` (1 or 2) and the batch list,
  // then loads that language. A failed write is reported and changes nothing.
  bool switch_language(int lengua);
  int lengua() const { return settings_.lengua(); }
  const LanguageStrings& lang() const { return lang_; }
  ConfigSettings& settings() { return settings_; }

  // ---- Tree and selection ----
  ScriptTree& tree() { return tree_; }
  const VarNames& var_names() const { return names_; }
  VarNames& var_names() { return names_; }
  ScriptNode* selected() const { return tree_.selected(); }
  void select(ScriptNode* node);
  void set_observer(TreeObserver* observer) { observer_ = observer ? observer : &no_observer_; }

  // ---- Edit rules ----
  ScriptNode* crear_nuevo_nodo();   // "Nueva Variable"
  ScriptNode* insert_variable();    // "Insertar Variable"
  ScriptNode* insert_command();     // "Insertar Comando"
  ScriptNode* append_command();     // a line at the end of the selected line's branch
  ScriptNode* crea_rama_hijo();     // a line as the last child of the selected node
  ScriptNode* nuevo_comando_menu();   // "Nuevo Comando" of the edit menu
  ScriptNode* nuevo_comando_popup();  // "Nuevo comando" of the pop-up menu
  // "Eliminar": true when something was removed.
  bool delete_node();
  // "Copiar": remembers the selected variable (not a copy: later edits show in pastes).
  void copy();
  // "Pegar": true when a copy was inserted. Refused, with a message, when every number
  // from 1 to 9999 is taken.
  bool paste_variable();
  EditMenuState update_edit_menu() const;
  // The smallest number from 1 to 9999 no active variable uses; 0 when none is free.
  int first_free_var_number() const;
  // Double click: runs the node's editor, then marks the project modified and sets the
  // node's image again. Nothing happens without a node or without an editor.
  bool edit_node();
  // The editors, filled by the windows that edit records.
  std::function<void(ScriptNode&)> edit_variable;
  std::function<void(ScriptNode&)> edit_command;

  // ---- State ----
  bool modified() const { return modified_; }
  bool save_enabled() const { return save_enabled_; }
  const std::string& file_label() const { return file_label_; }
  const std::string& file_name() const { return file_name_; }
  const ScriptNode* copied_node() const { return copied_; }

  // ---- File commands ----
  // The question to save (Yes, No, Cancel): true when the caller may go on, which is
  // after No or after a save that succeeded.
  bool ask_save_changes();
  void clear_project();
  void nuevo();                              // "Nuevo"
  bool open_with_dialog();                   // "Abrir"
  bool open_file(const std::string& path);   // reads a compiled script into the tree
  bool save_project();                       // "Grabar"
  bool save_project_as();                    // "Grabar como"
  // A name chosen in a save dialog: what a save never replaces (a program, a folder) is
  // refused with its box, and false keeps the dialog open for another name.
  bool save_name_allowed(const std::string& path);
  // Writes the tree to `path` and shows that name as the current file: nothing is left
  // to save. A failed write is reported and changes nothing.
  bool graba(const std::string& path);
  void export_listing();                     // "Exportar a TXT"
  void export_dump();                        // "Exportar a ASCII"
  void export_encoded_file();                // "Exportar CODIFICADO"
  bool import_dump();                        // "Importar desde ASCII"
  // A compile's tree replaces the project: modified, "Grabar" disabled until an edit.
  void take_compiled(ScriptTree&& fresh, VarNames&& names);
  UserDialogs& dialogs() { return dialogs_; }
  const std::string& program_folder() const { return program_folder_; }
  void convert_version3();                   // "versiones"
  bool close_requested();                    // closing the window
  // "Ayuda" and F1: the help page of the current language, through `open_document`. A
  // page that is not there, or that nothing opens, is said in a box naming it.
  void help();
  // The script language's reference page of the current language, the same way.
  void script_language_help();
  // help/<es|en>/<page>.html in the program folder, by the current language.
  std::string help_path(std::string_view page = "config_kovo") const;

  // Opens documents with the desktop (help, written listings and dumps): false when
  // nothing could be started. `gave_up`, when given, is called later if what was started
  // could not show the document after all.
  std::function<bool(const std::string& path, std::function<void()> gave_up)> open_document;
  // The export's progress window.
  ExportProgress export_progress;

 private:
  ScriptNode* insert_new(ScriptNode* parent, size_t position, ScriptNode::Kind kind);
  bool save_as(const std::string& preset);
  // Opens a written listing or dump through `open_document`, or says where it is.
  OpenInEditor written_file_opener();
  void replace_tree(ScriptTree&& fresh, VarNames&& names);
  void open_help(const std::string& path);
  void mark_modified();
  void report(const std::string& text, int icon);

  std::string program_folder_;
  UserDialogs& dialogs_;
  ConfigSettings settings_;
  LanguageStrings lang_;
  ScriptTree tree_;
  VarNames names_;
  std::string file_label_ = kDefaultScriptName;
  std::string file_name_ = kDefaultScriptName;
  bool modified_ = false;
  bool save_enabled_ = false;
  ScriptNode* copied_ = nullptr;
  bool missing_language_reported_ = false;
  TreeObserver no_observer_;
  TreeObserver* observer_ = &no_observer_;
};

}  // namespace kovo
