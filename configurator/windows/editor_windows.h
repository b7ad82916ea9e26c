#pragma once
// Plugs the editor windows into a session: a double click on a variable opens the
// variable editor, on a command line the command-line editor, both modal over `parent`.
class QWidget;

namespace kovo {

class ConfigSession;

void install_editors(ConfigSession& session, QWidget* parent);

}  // namespace kovo
