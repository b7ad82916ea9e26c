#pragma once
// A keyboard for tests: a small US layout (letters, digits, common symbols; "µ" on
// AltGr), windows the test names, and every key event kept as text such as "+Shift",
// "+a", "-a", "-Shift" (keys by their unshifted name, keypad keys as "KP0"...).
#include <map>
#include <string>
#include <vector>

#include "keys.h"

namespace kovo::keys {

class FakeKeyboard : public Keyboard {
 public:
  // Test side.
  void add_window(const std::string& title, WindowId id) { windows[title] = id; }
  std::map<std::string, WindowId> windows;
  bool focus_ok = true;     // activation gives the focus
  bool is_connected = true;
  WindowId activated = 0;
  std::vector<std::string> events;

  // Keyboard.
  bool connected() const override { return is_connected; }
  WindowId find_window(const std::string& title) override;
  bool activate(WindowId window, int wait_ms) override;
  void refresh_layout() override {}
  std::optional<Chord> chord(Key key) override;
  std::optional<Chord> chord(char32_t character) override;
  void modifier(Key key, bool down) override;
  void tap(const Chord& chord, bool add_levels) override;
  void flush() override {}
};

}  // namespace kovo::keys
