#include "editor_windows.h"

#include <QTreeView>

#include "command_editor_window.h"
#include "offsets_window.h"
#include "session.h"
#include "variable_editor_window.h"

namespace kovo {
namespace {

// A renumbered or renamed variable changes the texts of lines elsewhere in the tree.
void repaint_tree(QWidget* parent) {
  if (!parent) return;
  if (auto* view = parent->findChild<QTreeView*>()) view->viewport()->update();
}

}  // namespace

void install_editors(ConfigSession& session, QWidget* parent) {
  session.edit_variable = [&session, parent](ScriptNode& node) {
    VariableEditor model(session.tree(), session.var_names(), session.lang());
    model.open(node);
    VariableEditorWindow window(model, &session.lang(), parent);
    if (parent) window.move(parent->mapToGlobal(QPoint(200, 20)));
    window.pick_offset = [&session, &window]() -> std::optional<OffsetChoice> {
      OffsetsCatalogue catalogue;
      catalogue.load_file(data_file_path(session.program_folder(),
                                         select_language_files(session.lengua()).catalogue));
      OffsetsWindow offsets(catalogue, session.lang(), &window);
      offsets.move(window.mapToGlobal(QPoint(-105, -5)));
      offsets.exec();
      return offsets.choice();
    };
    window.exec();
    repaint_tree(parent);
  };
  session.edit_command = [&session, parent](ScriptNode& node) {
    CommandEditor model(session.tree(), session.var_names(), session.lang());
    model.open(node);
    CommandEditorWindow window(model, session.lang(), parent);
    window.exec();
  };
}

}  // namespace kovo
