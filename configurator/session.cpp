#include "session.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "captions.h"
#include "compiled_file.h"
#include "export_target.h"
#include "field_dump.h"
#include "listing.h"
#include "overwrite_check.h"
#include "user_dialogs.h"

namespace kovo {

namespace {

bool is_file(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

// Copies the lines under `from` below `to`, in order and as deep as they go.
void copy_command_children(const ScriptNode& from, ScriptNode& to) {
  for (const auto& child : from.children) {
    auto node = std::make_unique<ScriptNode>();
    node->kind = ScriptNode::Kind::Command;
    node->lin = child->lin;
    node->text = child->text;
    node->image = child->image;
    node->parent = &to;
    copy_command_children(*child, *node);
    to.children.push_back(std::move(node));
  }
}

// A file dialog's one type, named in the user's language as the compile dialogs name theirs.
FileRequest file_request(const LanguageStrings& lang, int type_entry, const char* extension,
                         const std::string& preset) {
  return FileRequest{{}, {{entry_text(&lang, type_entry), {extension}}}, {}, preset};
}

}  // namespace

ConfigSession::ConfigSession(std::string program_folder, UserDialogs& dialogs)
    : program_folder_(std::move(program_folder)), dialogs_(dialogs), settings_(program_folder_) {}

// ---- Start and language ----

std::string ConfigSession::join_arguments(const std::vector<std::string>& arguments) {
  std::string joined;
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (i) joined += ' ';
    joined += arguments[i];
  }
  return joined;
}

void ConfigSession::start(const std::vector<std::string>& arguments) {
  read_settings();
  load_language();
  open_start_file(arguments);
}

void ConfigSession::read_settings() {
  modified_ = false;
  save_enabled_ = false;
  copied_ = nullptr;
  file_label_ = file_name_ = kDefaultScriptName;
  settings_.read_settings_file();
}

void ConfigSession::open_start_file(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return;
  file_name_ = join_arguments(arguments);
  if (is_file(file_name_))
    open_file(file_name_);
  else
    report(lang_[msg::kFileNotFound] + "\r\n" + file_name_, static_cast<int>(BoxIcon::Warning));
}

bool ConfigSession::load_language() {
  const std::string path =
      data_file_path(program_folder_, select_language_files(settings_.lengua()).language);
  if (lang_.load_file(path)) return true;
  load_builtin_english(lang_);
  if (!missing_language_reported_) {
    missing_language_reported_ = true;
    dialogs_.message_box(lang_[msg::kBoxCaption],
                         "The language file " + path +
                             " cannot be read: the windows keep their English captions.",
                         BoxIcon::Warning, BoxButtons::Ok, BoxAnswer::Ok);
  }
  return false;
}

bool ConfigSession::switch_language(int lengua) {
  const FileOutcome out = settings_.save_language_choice(lengua == kLanguageSpanish ? "1" : "2");
  if (!out.ok) {
    report_write_error(dialogs_, lang_, out);
    return false;
  }
  load_language();
  return true;
}

void ConfigSession::report(const std::string& text, int icon) {
  dialogs_.message_box(lang_[msg::kBoxCaption], text, static_cast<BoxIcon>(icon), BoxButtons::Ok,
                       BoxAnswer::Ok);
}

// ---- Tree ----

void ConfigSession::select(ScriptNode* node) {
  tree_.select(node);
}

void ConfigSession::mark_modified() {
  modified_ = true;
  save_enabled_ = true;
}

ScriptNode* ConfigSession::insert_new(ScriptNode* parent, size_t position, ScriptNode::Kind kind) {
  auto node = std::make_unique<ScriptNode>();
  node->kind = kind;
  node->image = kind == ScriptNode::Kind::Variable ? 5 : 6;
  observer_->before_insert(parent, position);
  ScriptNode* raw = tree_.insert(parent, position, std::move(node));
  observer_->after_insert();
  return raw;
}

ScriptNode* ConfigSession::crear_nuevo_nodo() {
  ScriptNode* node = insert_new(nullptr, tree_.variables().size(), ScriptNode::Kind::Variable);
  tree_.select(node);
  observer_->selection_changed(node);
  return node;
}

ScriptNode* ConfigSession::insert_variable() {
  ScriptNode* sel = tree_.selected();
  if (!sel) return insert_new(nullptr, tree_.variables().size(), ScriptNode::Kind::Variable);
  if (!sel->is_variable()) return nullptr;
  return insert_new(nullptr, tree_.position(*sel), ScriptNode::Kind::Variable);
}

ScriptNode* ConfigSession::insert_command() {
  ScriptNode* sel = tree_.selected();
  if (!sel || sel->is_variable() || sel->lin.tipo == LINE_ELSE) return nullptr;
  ScriptNode* node = insert_new(sel->parent, tree_.position(*sel), ScriptNode::Kind::Command);
  observer_->expand_below(sel->parent);
  return node;
}

ScriptNode* ConfigSession::append_command() {
  ScriptNode* sel = tree_.selected();
  if (!sel || sel->is_variable()) return nullptr;
  ScriptNode* parent = sel->parent;
  ScriptNode* node = insert_new(parent, parent->children.size(), ScriptNode::Kind::Command);
  observer_->expand_below(parent);
  return node;
}

ScriptNode* ConfigSession::crea_rama_hijo() {
  ScriptNode* sel = tree_.selected();
  if (!sel || !sel->active()) return nullptr;
  ScriptNode* node = insert_new(sel, sel->children.size(), ScriptNode::Kind::Command);
  observer_->expand_below(sel);
  tree_.select(node);
  observer_->selection_changed(node);
  return node;
}

ScriptNode* ConfigSession::nuevo_comando_menu() {
  ScriptNode* sel = tree_.selected();
  if (!sel) return nullptr;
  return sel->is_variable() ? crea_rama_hijo() : append_command();
}

ScriptNode* ConfigSession::nuevo_comando_popup() {
  ScriptNode* sel = tree_.selected();
  if (!sel) return nullptr;
  if (sel->is_variable()) return crea_rama_hijo();
  if (sel->lin.activo && (sel->lin.tipo == LINE_IF || sel->lin.tipo == LINE_ELSE))
    return crea_rama_hijo();
  return append_command();
}

bool ConfigSession::delete_node() {
  ScriptNode* sel = tree_.selected();
  if (!sel) return false;
  auto confirmed = [&] {
    return dialogs_.message_box(lang_[msg::kBoxCaption], lang_[msg::kDeleteQuestion],
                                BoxIcon::Question, BoxButtons::YesNo,
                                BoxAnswer::No) == BoxAnswer::Yes;
  };
  auto remove = [&] {
    observer_->before_remove(sel);
    tree_.remove(sel);
    observer_->after_remove();
    observer_->selection_changed(tree_.selected());
  };
  if (sel->is_variable()) {
    if (sel->var.activo) {
      if (!confirmed()) return false;
      const int64_t number = AbsoluteVarNumber(sel->var.nvar);
      if (number < kVariableCount) names_.borra_varnom(static_cast<int>(number));
    }
    copied_ = nullptr;
    remove();
    mark_modified();
    return true;
  }
  if (!sel->lin.activo) {
    remove();
    mark_modified();
    return true;
  }
  mark_modified();
  const int32_t kind = sel->lin.tipo;
  if (kind == LINE_IF) {
    const auto& sibs = tree_.siblings(*sel);
    const size_t at = tree_.position(*sel);
    if (at + 1 < sibs.size() && sibs[at + 1]->lin.tipo == LINE_ELSE) {
      report(lang_[msg::kDeleteIfRefused], static_cast<int>(BoxIcon::Warning));
      return false;
    }
  }
  if ((kind == LINE_IF || kind == LINE_ELSE) && !sel->children.empty() && !confirmed())
    return false;
  remove();
  return true;
}

void ConfigSession::copy() {
  ScriptNode* sel = tree_.selected();
  if (sel && sel->is_variable()) copied_ = sel;
}

int ConfigSession::first_free_var_number() const {
  std::vector<bool> used(kVariableCount, false);
  for (const auto& v : tree_.variables()) {
    if (!v->var.activo) continue;
    const int64_t n = std::abs(static_cast<int64_t>(v->var.nvar));
    if (n < kVariableCount) used[static_cast<size_t>(n)] = true;
  }
  for (int n = 1; n < kVariableCount; ++n)
    if (!used[static_cast<size_t>(n)]) return n;
  return 0;
}

bool ConfigSession::paste_variable() {
  if (!copied_) return false;
  ScriptNode* sel = tree_.selected();
  if (sel && !sel->is_variable()) return false;
  const int n = first_free_var_number();
  if (n == 0) {
    // Number 0 would make a second variable 0 out of the copy.
    report(lang_[msg::kPasteNoNumber], static_cast<int>(BoxIcon::Warning));
    return false;
  }
  auto node = std::make_unique<ScriptNode>();
  node->kind = ScriptNode::Kind::Variable;
  node->text = copied_->text;
  node->image = copied_->image;
  node->var = copied_->var;
  if (node->var.activo) {
    node->var.nvar = copied_->var.nvar < 0 ? -n : n;
    node->var.nombre.clear();
    node->text = fit_field(cabecera_var(node->var), kCaptionMax);
  }
  copy_command_children(*copied_, *node);
  const size_t position = sel ? tree_.position(*sel) : tree_.variables().size();
  observer_->before_insert(nullptr, position);
  tree_.insert(nullptr, position, std::move(node));
  observer_->after_insert();
  mark_modified();
  return true;
}

EditMenuState ConfigSession::update_edit_menu() const {
  EditMenuState s;
  const ScriptNode* sel = tree_.selected();
  if (!sel) {
    s.insert_command = s.new_command = s.remove = false;
    s.paste = copied_ != nullptr;
  } else if (sel->is_variable()) {
    s.insert_command = false;
    s.copy = true;
    s.paste = copied_ != nullptr;
    if (!sel->var.activo) s.new_command = false;
  } else {
    s.insert_variable = false;
  }
  return s;
}

bool ConfigSession::edit_node() {
  ScriptNode* sel = tree_.selected();
  if (!sel) return false;
  auto& editor = sel->is_variable() ? edit_variable : edit_command;
  if (!editor) return false;
  editor(*sel);
  // Closing the editor counts as an edit, whether it was confirmed or not.
  mark_modified();
  if (sel->active()) {
    if (sel->is_variable()) {
      if (sel->var.link < kLinkCodeCount) sel->image = image_for_link(sel->var.link);
    } else {
      sel->image = image_for_line(sel->lin.tipo);
    }
  }
  observer_->node_changed(sel);
  return true;
}

// ---- Files ----

bool ConfigSession::ask_save_changes() {
  if (!modified_) return true;
  switch (dialogs_.message_box(lang_[msg::kBoxCaption], lang_[msg::kSaveQuestion],
                               BoxIcon::Question, BoxButtons::YesNoCancel, BoxAnswer::Yes)) {
    case BoxAnswer::Yes: return save_project();
    case BoxAnswer::No: return true;
    default: return false;
  }
}

void ConfigSession::replace_tree(ScriptTree&& fresh, VarNames&& names) {
  observer_->before_reset();
  copied_ = nullptr;
  tree_ = std::move(fresh);
  names_ = std::move(names);
  observer_->after_reset();
  observer_->selection_changed(tree_.selected());
}

void ConfigSession::clear_project() {
  modified_ = false;
  copied_ = nullptr;
  file_label_ = kDefaultScriptName;
  save_enabled_ = false;
  replace_tree(ScriptTree{}, VarNames{});
}

void ConfigSession::nuevo() {
  if (!ask_save_changes()) return;
  file_name_ = kDefaultScriptName;
  clear_project();
}

bool ConfigSession::open_with_dialog() {
  if (!ask_save_changes()) return false;
  const auto path = dialogs_.open_file(file_request(lang_, entry::kCompiledScriptType, ".vxs", file_label_));
  if (!path || path->empty()) return false;
  return open_file(*path);
}

bool ConfigSession::open_file(const std::string& path) {
  ScriptTree fresh;
  VarNames names;
  if (!open_project_file(path, fresh, names, dialogs_, lang_)) return false;
  replace_tree(std::move(fresh), std::move(names));
  file_label_ = file_name_ = path;
  modified_ = false;
  save_enabled_ = false;
  return true;
}

bool ConfigSession::graba(const std::string& path) {
  const FileOutcome out = kovo::graba(tree_, path);
  if (!out.ok) {
    // The tree and the modified flag stay: nothing is lost.
    report_write_error(dialogs_, lang_, out);
    return false;
  }
  file_label_ = path;
  modified_ = false;
  save_enabled_ = false;
  return true;
}

bool ConfigSession::save_as(const std::string& preset) {
  const auto path =
      choose_save_file(dialogs_, lang_, file_request(lang_, entry::kCompiledScriptType, ".vxs", preset));
  return path && graba(*path);
}

bool ConfigSession::save_name_allowed(const std::string& path) {
  // may_write shows the refusal of what is kept; other names are judged after the dialog.
  return save_target(path) != SaveTarget::Kept || may_write(dialogs_, lang_, path);
}

bool ConfigSession::save_project() {
  if (file_label_ != kDefaultScriptName) return graba(file_label_);
  return save_as(file_label_);
}

bool ConfigSession::save_project_as() { return save_as(file_label_); }

void ConfigSession::export_listing() {
  export_text_listing_command(tree_, kStatusLine, dialogs_, lang_, written_file_opener());
}

void ConfigSession::export_dump() {
  export_ascii_command(tree_, dialogs_, lang_, written_file_opener());
}

OpenInEditor ConfigSession::written_file_opener() {
  // Where nothing opens text files, the user learns where the file went.
  return [this](const std::string& path) {
    const auto not_opened = [this, path] { report_not_opened(dialogs_, lang_, path); };
    if (!open_document || !open_document(path, not_opened)) not_opened();
  };
}

void ConfigSession::export_encoded_file() {
  const auto path =
      choose_save_file(dialogs_, lang_, file_request(lang_, msg::kEncodedScriptType, ".vxc", {}));
  if (!path) return;
  const FileOutcome out = export_encoded(tree_, *path, export_key_base(), &export_progress);
  // The progress window goes away whether or not the file was written.
  if (export_progress.finish) export_progress.finish();
  if (!out.ok) report_write_error(dialogs_, lang_, out);
}

bool ConfigSession::import_dump() {
  if (!ask_save_changes()) return false;
  const auto path = dialogs_.open_file(file_request(lang_, entry::kTextFileType, ".txt", {}));
  if (!path || path->empty()) return false;
  ScriptTree fresh;
  VarNames names;
  if (!import_ascii(*path, fresh, names, dialogs_, lang_)) return false;
  file_label_ = kDefaultScriptName;
  replace_tree(std::move(fresh), std::move(names));
  modified_ = true;
  save_enabled_ = false;
  return true;
}

void ConfigSession::take_compiled(ScriptTree&& fresh, VarNames&& names) {
  file_label_ = kDefaultScriptName;
  replace_tree(std::move(fresh), std::move(names));
  modified_ = true;
  save_enabled_ = false;
}

void ConfigSession::convert_version3() { versiones(dialogs_, lang_); }

bool ConfigSession::close_requested() { return ask_save_changes(); }

std::string ConfigSession::help_path(std::string_view page) const {
  return program_folder_ + "help/" + (settings_.lengua() == kLanguageSpanish ? "es" : "en") +
         "/" + std::string(page) + ".html";
}

void ConfigSession::help() { open_help(help_path()); }

void ConfigSession::script_language_help() { open_help(help_path("script_language")); }

void ConfigSession::open_help(const std::string& path) {
  // Said at once, or when what was started gives up later.
  const auto not_opened = [this, path] {
    const std::string why = is_file(path)
                                ? entry_text(&lang_, entry::kHelpNotOpened)
                                : lang_[msg::kFileNotFound];
    report(why + "\r\n" + path, static_cast<int>(BoxIcon::Warning));
  };
  if (!open_document || !open_document(path, not_opened)) not_opened();
}

}  // namespace kovo
