#pragma once
// Windows that open over another are kept inside the available area of their screen.
// Code places them (centred over the parent, beside a button); a dialog wider than its
// parent then sticks out, and without a window manager nothing pulls the edge back.
//
//   kovo::KeepWindowsOnScreen(app);   // once; the Theme does it for the themed programs
//   kovo::KeepOnScreen(window);      // for a window without a parent, after placing it
#include <QRect>

class QApplication;
class QWidget;

namespace kovo {

// `frame` moved, never resized, so that it lies inside `area`. A frame larger than the
// area keeps its top-left corner inside, so that the title and the left edge show.
QRect FitInside(QRect frame, const QRect& area);

// Moves a top-level window so that its frame lies inside the available area of the
// screen it is on (its parent's when it is on none). Before the window has a frame of
// its own, the parent's frame margins stand in for it, or the active window's.
void KeepOnScreen(QWidget& window);

// From now on every dialog, and every window that opens over a parent, that code has
// placed is kept on screen each time it is shown. Windows that Qt places itself are left
// to Qt, which keeps them on screen already. Calling it again changes nothing.
void KeepWindowsOnScreen(QApplication& app);

}  // namespace kovo
