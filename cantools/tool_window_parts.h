#pragma once
// Pieces the two CAN tool windows build alike.

#include <QString>

#include <exception>
#include <string>

class QLabel;
class QVBoxLayout;
class QWidget;

namespace kovo {

class DocumentOpener;

// Runs a slot's body; a slot never lets an exception escape, the tools show their own failures.
template <class F>
void guarded(F f) {
  try {
    f();
  } catch (const std::exception&) {
  }
}

// The dark title bar: the tool's name on the left, its version (object name "version") right.
void AddToolTitleBar(QWidget& owner, QVBoxLayout& root, const QString& title,
                     const QString& version);

// F1 in `window` opens the tool's help `page`. A page that cannot open is written to
// standard error too, where the CAN tools log, unless the program gave the opener a log.
void BindToolHelp(QWidget& window, DocumentOpener& documents, const std::string& page);

// The status line: secondary text, or the error colour when the tool reports a failure.
void ShowToolStatus(QLabel& status, const std::string& text, bool error);

}  // namespace kovo
