#pragma once
// Pieces the two card windows (I/O map, special panel) build alike.
#include <QColor>
#include <functional>

class QCloseEvent;
class QLabel;
class QVBoxLayout;
class QWidget;

namespace kovo::monitor {

// The raised, bold heading at the top of a card window; the window sets its text.
QLabel* AddCardHeading(QWidget& window, QVBoxLayout& layout);

// Both the caption and the edited text of `w` in colour `c`.
void SetTextColour(QWidget* w, const QColor& c);

// Accepts the close and tells the owner; nothing the owner throws may leave the event.
void AcceptCardClose(QCloseEvent* event, const std::function<void()>& closed);

}  // namespace kovo::monitor
