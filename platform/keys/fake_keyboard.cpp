#include "fake_keyboard.h"

#include <array>

namespace kovo::keys {

namespace {

// Keycodes of the fake layout: 1..255 are characters' base keys (the byte of the
// unshifted character), 1000 + n the named keys.
constexpr uint32_t kNamed = 1000;
constexpr std::array<const char*, 47> kNames = {
    "BackSpace", "Tab", "Return", "Pause", "Escape", "space", "Shift", "Control", "Alt",
    "Home", "End", "Up", "Down", "Left", "Right", "Prior", "Next", "Insert", "Delete",
    "KP0", "KP1", "KP2", "KP3", "KP4", "KP5", "KP6", "KP7", "KP8", "KP9",
    "KP*", "KP+", "KP,", "KP-", "KP.", "KP/",
    "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12"};
constexpr const char* kShifted = ")!@#$%^&*(";
constexpr uint32_t kAltGrM = 'm' + 256;  // "µ" is AltGr+m

std::string name_of(uint32_t keycode) {
  if (keycode >= kNamed) return kNames[keycode - kNamed];
  if (keycode == kAltGrM) return "m";
  return std::string(1, char(keycode));
}

}  // namespace

WindowId FakeKeyboard::find_window(const std::string& title) {
  auto it = windows.find(title);
  return it == windows.end() ? 0 : it->second;
}

bool FakeKeyboard::activate(WindowId window, int) {
  activated = window;
  return focus_ok;
}

std::optional<Chord> FakeKeyboard::chord(Key key) {
  Chord c;
  c.keycode = kNamed + uint32_t(key);
  c.numlock = key >= Key::Kp0 && key <= Key::Kp9;
  return c;
}

std::optional<Chord> FakeKeyboard::chord(char32_t ch) {
  Chord c;
  if ((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == ',' || ch == '.' ||
      ch == '/' || ch == '\\') {
    c.keycode = uint32_t(ch);
  } else if (ch >= 'A' && ch <= 'Z') {
    c.keycode = uint32_t(ch - 'A' + 'a');
    c.shift = true;
  } else if (ch == '<' || ch == '>') {
    c.keycode = ch == '<' ? ',' : '.';
    c.shift = true;
  } else if (ch == 0xb5) {
    c.keycode = kAltGrM;
    c.altgr = true;
  } else {
    for (int d = 0; d < 10; ++d)
      if (ch == char32_t(kShifted[d])) {
        c.keycode = uint32_t('0' + d);
        c.shift = true;
        return c;
      }
    return std::nullopt;
  }
  return c;
}

void FakeKeyboard::modifier(Key key, bool down) {
  std::string e = down ? "+" : "-";
  events.push_back(e += name_of(kNamed + uint32_t(key)));
}

void FakeKeyboard::tap(const Chord& c, bool add_levels) {
  if (c.numlock) events.push_back("NumLock");
  if (add_levels && c.shift) events.push_back("+Shift");
  if (add_levels && c.altgr) events.push_back("+AltGr");
  const std::string name = name_of(c.keycode);
  events.push_back("+" + name);
  events.push_back("-" + name);
  if (add_levels && c.altgr) events.push_back("-AltGr");
  if (add_levels && c.shift) events.push_back("-Shift");
  if (c.numlock) events.push_back("NumLock");
}

}  // namespace kovo::keys
