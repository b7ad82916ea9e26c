#include "editor_windows.h"

#include "command_editor_window.h"
#include "session.h"
#include "variable_editor_window.h"

namespace kovo {

void install_editors(ConfigSession& session, QWidget* parent) {
  session.edit_variable = [&session, parent](ScriptNode& node) {
    VariableEditor model(session.tree(), session.var_names(), session.lang());
    model.open(node);
    VariableEditorWindow window(model, parent);
    if (parent) window.move(parent->mapToGlobal(QPoint(200, 20)));
    window.exec();
  };
  session.edit_command = [&session, parent](ScriptNode& node) {
    CommandEditor model(session.tree(), session.var_names(), session.lang());
    model.open(node);
    CommandEditorWindow window(model, session.lang(), parent);
    window.exec();
  };
}

}  // namespace kovo
