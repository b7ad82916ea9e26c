#include "main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QScreen>
#include <QShortcut>
#include <QStatusBar>
#include <QTreeView>
#include <QVBoxLayout>
#include <exception>

#include "about_window.h"
#include "captions.h"
#include "desktop.h"
#include "encode_progress_window.h"
#include "script_tree_model.h"
#include "theme.h"
#include "theme_colors.h"
#include "themed_panel.h"
#include "user_dialogs.h"
#include "widget_dialogs.h"

namespace kovo {

namespace {

// The file label shows a long path shortened in its middle.
class ElidedLabel : public QLabel {
 public:
  using QLabel::QLabel;
  void set_full_text(const QString& text) {
    full_ = text;
    setToolTip(text);
    update_text();
  }
  QString full_text() const { return full_; }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QLabel::resizeEvent(event);
    update_text();
  }

 private:
  void update_text() { setText(fontMetrics().elidedText(full_, Qt::ElideMiddle, width())); }
  QString full_;
};

}  // namespace

ConfigMainWindow::ConfigMainWindow(ConfigSession& session, UserDialogs& dialogs, Desktop& desktop,
                                   QWidget* parent)
    : QMainWindow(parent), session_(session), dialogs_(dialogs), desktop_(desktop) {
  setWindowTitle(QStringLiteral("Config_KOVO"));
  setMinimumSize(640, 480);

  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  // Header: title, current file, compile button.
  auto* header = new QWidget(central);
  header->setFixedHeight(44);
  header->setAutoFillBackground(true);
  set_colors(*header, QColor::fromRgb(colors::HeaderBar), QColor::fromRgb(colors::NormalText));
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(10, 4, 10, 4);
  auto* title = new QLabel(QStringLiteral("CONFIG KOVO"), header);
  title->setFont(b612_font(12, true));
  row->addWidget(title);
  row->addSpacing(20);
  file_caption_ = new QLabel(header);
  row->addWidget(file_caption_);
  file_name_ = new ElidedLabel(header);
  file_name_->setMinimumWidth(80);
  file_name_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  row->addWidget(file_name_, 1);
  compile_button_ = new ThemedPanel(header);
  compile_button_->setFixedSize(100, 30);
  compile_button_->set_color(QColor::fromRgb(colors::PrimaryButtonFace));
  compile_button_->set_font_color(QColor::fromRgb(colors::PrimaryButtonText));
  connect(compile_button_, &ThemedPanel::clicked, this, [this] {
    run([this] {
      if (on_compiler_run) on_compiler_run();
    });
  });
  row->addWidget(compile_button_);
  layout->addWidget(header);

  // The tree.
  model_ = new ScriptTreeModel(session_, this);
  tree_ = new QTreeView(central);
  tree_->setModel(model_);
  tree_->setHeaderHidden(true);
  tree_->setIndentation(20);
  tree_->setUniformRowHeights(true);
  tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tree_->setExpandsOnDoubleClick(false);
  tree_->setMouseTracking(true);  // hot tracking
  tree_->setContextMenuPolicy(Qt::PreventContextMenu);
  tree_->viewport()->installEventFilter(this);
  layout->addWidget(tree_, 1);
  setCentralWidget(central);

  connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current) { session_.select(model_->node(current)); });
  connect(tree_, &QTreeView::doubleClicked, this, [this](const QModelIndex& index) {
    run([this, index] {
      session_.select(model_->node(index));
      if (session_.edit_node()) refresh_state();
    });
  });
  connect(model_, &ScriptTreeModel::expand_requested, this,
          [this](const QModelIndex& index) { tree_->expandRecursively(index); });
  connect(model_, &ScriptTreeModel::select_requested, this, [this](const QModelIndex& index) {
    if (index.isValid())
      tree_->setCurrentIndex(index);
    else
      tree_->selectionModel()->clearCurrentIndex();
  });

  auto* status = new QStatusBar(this);
  status->setFixedHeight(24);
  status->setSizeGripEnabled(false);
  auto* status_text = new QLabel(QString::fromLatin1(kStatusLine), status);
  set_colors(*status_text, QColor::fromRgb(colors::HeaderBar),
             QColor::fromRgb(colors::SecondaryText));
  status->addWidget(status_text);
  setStatusBar(status);

  progress_ = new EncodeProgressWindow(this);
  session_.export_progress = progress_->progress();
  session_.open_document = [this](const std::string& path, std::function<void()> gave_up) {
    return desktop_.open_document_watched(path, std::move(gave_up));
  };

  build_menus();
  build_popup();
  auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this);
  connect(help, &QShortcut::activated, this, [this] { run([this] { session_.help(); }); });

  resize(640, 460 + menuBar()->sizeHint().height());
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
  apply_captions();
  refresh_state();
}

ConfigMainWindow::~ConfigMainWindow() {
  session_.export_progress = {};
  session_.open_document = {};
}

void ConfigMainWindow::run(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& e) {
    dialogs_.message_box(session_.lang()[msg::kBoxCaption], e.what(), BoxIcon::Error,
                         BoxButtons::Ok, BoxAnswer::Ok);
  } catch (...) {
    dialogs_.message_box(session_.lang()[msg::kBoxCaption], "Unexpected error", BoxIcon::Error,
                         BoxButtons::Ok, BoxAnswer::Ok);
  }
  refresh_state();
}

QMenu* ConfigMainWindow::add_menu(const std::string& control) {
  QMenu* m = menuBar()->addMenu(QString());
  menus_[control] = m;
  return m;
}

QAction* ConfigMainWindow::add_action(QMenu* menu, const std::string& control,
                                      std::function<void()> handler) {
  QAction* a = menu->addAction(QString());
  actions_[control] = a;
  connect(a, &QAction::triggered, this, [this, handler = std::move(handler)] { run(handler); });
  return a;
}

void ConfigMainWindow::build_menus() {
  auto& s = session_;
  auto later = [](std::function<void()>& slot) {
    return [&slot] {
      if (slot) slot();
    };
  };

  QMenu* file = add_menu("menu.file");
  add_action(file, "file.new", [&s] { s.nuevo(); });
  add_action(file, "file.open", [&s] { s.open_with_dialog(); });
  add_action(file, "file.save", [&s] { s.save_project(); });
  add_action(file, "file.save_as", [&s] { s.save_project_as(); });
  file->addSeparator();
  add_action(file, "file.export_txt", [&s] { s.export_listing(); });
  add_action(file, "file.export_ascii", [&s] { s.export_dump(); });
  add_action(file, "file.export_encoded", [&s] { s.export_encoded_file(); });
  file->addSeparator();
  add_action(file, "file.import_txt", later(on_import_txt));
  add_action(file, "file.import_ascii", [&s] { s.import_dump(); });
  file->addSeparator();
  add_action(file, "file.exit", [this] { close(); });

  QMenu* edit = add_menu("menu.edit");
  add_action(edit, "edit.insert_variable", [&s] { s.insert_variable(); });
  add_action(edit, "edit.new_variable", [&s] { s.crear_nuevo_nodo(); });
  edit->addSeparator();
  add_action(edit, "edit.insert_command", [&s] { s.insert_command(); });
  add_action(edit, "edit.new_command", [&s] { s.nuevo_comando_menu(); });
  edit->addSeparator();
  add_action(edit, "edit.delete", [&s] { s.delete_node(); });
  add_action(edit, "edit.copy", [&s] { s.copy(); });
  add_action(edit, "edit.paste", [&s] { s.paste_variable(); });
  connect(edit, &QMenu::aboutToShow, this, [this] { update_edit_items(); });

  QMenu* view = add_menu("menu.view");
  add_action(view, "view.expand", [this] { tree_->expandAll(); });
  add_action(view, "view.collapse", [this] { tree_->collapseAll(); });

  QMenu* language = add_menu("menu.language");
  add_action(language, "language.spanish", [this] {
    if (session_.switch_language(kLanguageSpanish)) apply_captions();
  });
  add_action(language, "language.english", [this] {
    if (session_.switch_language(kLanguageEnglish)) apply_captions();
  });

  QMenu* compiler = add_menu("menu.compiler");
  add_action(compiler, "compiler.files", later(on_compiler_files));
  add_action(compiler, "compiler.run", later(on_compiler_run));
  QMenu* batch = add_menu("menu.batch");
  add_action(batch, "batch.files", later(on_batch_files));
  add_action(batch, "batch.run", later(on_batch_run));
  QMenu* utilities = add_menu("menu.utilities");
  add_action(utilities, "utilities.versions", [&s] { s.convert_version3(); });

  QMenu* help = add_menu("menu.help");
  add_action(help, "help.help", [&s] { s.help(); });
  add_action(help, "help.script_language", [&s] { s.script_language_help(); });
  add_action(help, "help.about", [this] { show_about(); });
}

void ConfigMainWindow::build_popup() {
  auto& s = session_;
  popup_ = new QMenu(this);
  add_action(popup_, "popup.insert_variable", [&s] { s.insert_variable(); });
  add_action(popup_, "popup.new_variable", [&s] { s.crear_nuevo_nodo(); });
  popup_->addSeparator();
  add_action(popup_, "popup.insert_command", [&s] { s.insert_command(); });
  add_action(popup_, "popup.new_command", [&s] { s.nuevo_comando_popup(); });
  popup_->addSeparator();
  add_action(popup_, "popup.delete", [&s] { s.delete_node(); });
  add_action(popup_, "popup.copy", [&s] { s.copy(); });
  add_action(popup_, "popup.paste", [&s] { s.paste_variable(); });
}

QAction* ConfigMainWindow::action(const std::string& control) const {
  const auto it = actions_.find(control);
  return it == actions_.end() ? nullptr : it->second;
}

QMenu* ConfigMainWindow::menu(const std::string& control) const {
  const auto it = menus_.find(control);
  return it == menus_.end() ? nullptr : it->second;
}

void ConfigMainWindow::start(const std::vector<std::string>& arguments) {
  run([&] {
    // Every box of the start (a language file that cannot be read, a file that is not
    // there) comes over captions, and Qt's own buttons, in the chosen language.
    session_.read_settings();
    qt_texts_.set_spanish(session_.lengua() == kLanguageSpanish);
    session_.load_language();
    apply_captions();
    session_.open_start_file(arguments);
  });
}

void ConfigMainWindow::apply_captions() {
  qt_texts_.set_spanish(session_.lengua() == kLanguageSpanish);
  const LanguageStrings& lang = session_.lang();
  for (const CaptionItem& item : caption_table()) {
    const QString text = text_from_core(caption_text(item, lang));
    const std::string control(item.control);
    if (QMenu* m = menu(control)) {
      m->setTitle(text);
    } else if (QAction* a = action(control)) {
      a->setText(text);
    } else if (control == "header.file_label") {
      file_caption_->setText(text);
    } else if (control == "header.compile_button") {
      compile_button_->set_caption(text);
    } else if (control == "progress.window") {
      progress_->setWindowTitle(text);
    }
  }
  // New captions are measured again.
  ApplyMenuTheme(*menuBar());
  ApplyMenuTheme(*popup_);
}

void ConfigMainWindow::update_edit_items() {
  const EditMenuState s = session_.update_edit_menu();
  for (const char* prefix : {"edit.", "popup."}) {
    const std::string p(prefix);
    action(p + "insert_variable")->setEnabled(s.insert_variable);
    action(p + "new_variable")->setEnabled(s.new_variable);
    action(p + "insert_command")->setEnabled(s.insert_command);
    action(p + "new_command")->setEnabled(s.new_command);
    action(p + "delete")->setEnabled(s.remove);
    action(p + "copy")->setEnabled(s.copy);
    action(p + "paste")->setEnabled(s.paste);
  }
}

void ConfigMainWindow::refresh_state() {
  action("file.save")->setEnabled(session_.save_enabled());
  static_cast<ElidedLabel*>(file_name_)->set_full_text(text_from_core(session_.file_label()));
}

void ConfigMainWindow::select_node(ScriptNode* node) {
  session_.select(node);
  const QModelIndex index = model_->index_of(node);
  if (index.isValid()) tree_->setCurrentIndex(index);
}

void ConfigMainWindow::show_popup(const QPoint& global_position) {
  update_edit_items();
  popup_->popup(global_position);
}

void ConfigMainWindow::show_about() {
  AboutWindow about(this);
  about.setWindowTitle(text_from_core(session_.lang()[145]));
  about.exec();
}

bool ConfigMainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == tree_->viewport() && event->type() == QEvent::MouseButtonRelease) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() == Qt::RightButton) {
      show_popup(mouse->globalPosition().toPoint());
      return true;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

void ConfigMainWindow::closeEvent(QCloseEvent* event) {
  bool may_close = false;
  run([&] { may_close = session_.close_requested(); });
  if (may_close)
    event->accept();
  else
    event->ignore();
}

}  // namespace kovo
