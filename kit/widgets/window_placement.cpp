#include "window_placement.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QMargins>
#include <QScreen>
#include <QWidget>

namespace kovo {
namespace {

constexpr const char* kKeeperName = "KovoOnScreenKeeper";

QMargins margins_of(const QWidget& window) {
  const QRect f = window.frameGeometry();
  const QRect g = window.geometry();
  return QMargins(g.left() - f.left(), g.top() - f.top(), f.right() - g.right(),
                  f.bottom() - g.bottom());
}

// Placed by code (move or setGeometry), and a dialog or a window over a parent.
bool placed_over_parent(const QWidget& w) {
  if (!w.isWindow() || !w.testAttribute(Qt::WA_Moved)) return false;
  switch (w.windowType()) {
    case Qt::Dialog:
      return true;
    case Qt::Window:
    case Qt::Tool:
      return w.parentWidget() != nullptr;
    default:  // pop-ups, tool tips and splash screens place themselves
      return false;
  }
}

class OnScreenKeeper : public QObject {
 public:
  explicit OnScreenKeeper(QObject* parent) : QObject(parent) {
    setObjectName(QLatin1String(kKeeperName));
  }

 protected:
  // The show event comes before the window is mapped: moved now, it never shows astray.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
      auto* w = static_cast<QWidget*>(watched);
      if (placed_over_parent(*w)) KeepOnScreen(*w);
    }
    return false;
  }
};

}  // namespace

QRect FitInside(QRect frame, const QRect& area) {
  if (area.isEmpty()) return frame;
  if (frame.right() > area.right()) frame.moveRight(area.right());
  if (frame.bottom() > area.bottom()) frame.moveBottom(area.bottom());
  // Last, so that they win for a frame larger than the area.
  if (frame.left() < area.left()) frame.moveLeft(area.left());
  if (frame.top() < area.top()) frame.moveTop(area.top());
  return frame;
}

void KeepOnScreen(QWidget& window) {
  if (!window.isWindow()) return;
  const QWidget* parent = window.parentWidget() ? window.parentWidget()->window() : nullptr;
  // Frames of one program's windows are alike: the opener's, else the active window's.
  QMargins margins = margins_of(window);
  const QWidget* like = parent != nullptr ? parent : QApplication::activeWindow();
  if (margins.isNull() && like != nullptr && like != &window) margins = margins_of(*like);
  // A top-level window's position is that of its frame.
  const QRect frame(window.pos(), window.size().grownBy(margins));

  QScreen* screen = QGuiApplication::screenAt(frame.center());
  if (screen == nullptr && parent != nullptr) screen = parent->screen();
  if (screen == nullptr) screen = window.screen();
  if (screen == nullptr) return;
  const QRect fitted = FitInside(frame, screen->availableGeometry());
  if (fitted.topLeft() != frame.topLeft()) window.move(fitted.topLeft());
}

void KeepWindowsOnScreen(QApplication& app) {
  if (app.findChild<QObject*>(QLatin1String(kKeeperName), Qt::FindDirectChildrenOnly)) return;
  app.installEventFilter(new OnScreenKeeper(&app));  // the application owns it
}

}  // namespace kovo
