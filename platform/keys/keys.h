#pragma once
// The keystroke layer: find a top-level window by its title, give it the focus, and type
// into it. The Linux backend is X11: the window by _NET_WM_NAME or WM_NAME, activation
// through _NET_ACTIVE_WINDOW where the window manager offers it, keys through XTest and
// characters through the XKB keymap (Shift and AltGr levels). Tests use the fake.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace kovo::keys {

enum class Key : uint8_t {
  Backspace, Tab, Enter, Pause, Escape, Space,
  Shift, Control, Alt,
  Home, End, Up, Down, Left, Right, PageUp, PageDown, Insert, Delete,
  Kp0, Kp1, Kp2, Kp3, Kp4, Kp5, Kp6, Kp7, Kp8, Kp9,
  KpMultiply, KpAdd, KpSeparator, KpSubtract, KpDecimal, KpDivide,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
};

// A key of the layout and the levels it needs.
struct Chord {
  uint32_t keycode = 0;
  bool shift = false;
  bool altgr = false;
  bool numlock = false;  // keypad digits: Num Lock must be on
  bool operator==(const Chord&) const = default;
};

using WindowId = unsigned long;  // 0: none

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // False once the display connection was lost; nothing works after that.
  virtual bool connected() const = 0;
  // The top-level window whose title is exactly `title` (UTF-8); 0 when none.
  virtual WindowId find_window(const std::string& title) = 0;
  // Restores or raises the window and gives it the focus; true once it has the focus,
  // waiting at most `wait_ms`.
  virtual bool activate(WindowId window, int wait_ms) = 0;
  // Reads the current layout; later lookups use it.
  virtual void refresh_layout() = 0;
  virtual std::optional<Chord> chord(Key key) = 0;
  // The key that types this character on the current layout; none when it lacks it.
  virtual std::optional<Chord> chord(char32_t character) = 0;
  // Presses or releases Shift, Control or Alt.
  virtual void modifier(Key key, bool down) = 0;
  // Presses and releases the chord's key; its Shift and AltGr only when
  // `add_levels`. Num Lock is switched on around a key that needs it.
  virtual void tap(const Chord& chord, bool add_levels) = 0;
  // Sends what is queued and waits until the display has taken it.
  virtual void flush() = 0;
};

// The X11 keyboard of $DISPLAY; null with the reason when there is no display or it
// lacks XTest or XKB. X errors never end the process.
std::unique_ptr<Keyboard> OpenX11Keyboard(std::string& why);

}  // namespace kovo::keys
