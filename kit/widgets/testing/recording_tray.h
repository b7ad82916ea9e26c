#pragma once
// A TrayIcon for tests: keeps what the window set, and click() plays a left click.
// `has_tray` false plays a desktop without a tray.
#include <functional>

#include "tray.h"

namespace kovo::test {

class RecordingTray : public TrayIcon {
 public:
  bool has_tray = true;
  bool is_shown = false;
  int shows = 0, hides = 0;
  QIcon icon;
  QString tool_tip;
  QMenu* menu = nullptr;
  std::function<void()> left_click;

  bool available() const override { return has_tray; }
  void show() override {
    is_shown = true;
    ++shows;
  }
  void hide() override {
    is_shown = false;
    ++hides;
  }
  bool shown() const override { return is_shown; }
  void set_icon(const QIcon& i) override { icon = i; }
  void set_tool_tip(const QString& tip) override { tool_tip = tip; }
  void set_menu(QMenu* m) override { menu = m; }
  void set_left_click(std::function<void()> handler) override { left_click = std::move(handler); }

  void click() {
    if (left_click) left_click();
  }
};

}  // namespace kovo::test
