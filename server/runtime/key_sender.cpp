#include "key_sender.h"

#include "win1252.h"

namespace kovo {

namespace {

using keys::Key;

// The code point of one byte of the 8-bit code page.
char32_t code_point(uint8_t byte) {
  const std::string u = AnsiToUtf8(std::string_view(reinterpret_cast<const char*>(&byte), 1));
  const auto b = [&](size_t i) { return char32_t(uint8_t(u[i])); };
  if (u.size() == 1) return b(0);
  if (u.size() == 2) return ((b(0) & 0x1f) << 6) | (b(1) & 0x3f);
  return ((b(0) & 0x0f) << 12) | ((b(1) & 0x3f) << 6) | (b(2) & 0x3f);
}

// The special key of a byte, when it is one.
std::optional<Key> special_key(uint8_t b) {
  if (b >= 240 && b <= 249) return Key(uint8_t(Key::Home) + (b - 240));
  if (b >= 224 && b <= 239) return Key(uint8_t(Key::Kp0) + (b - 224));
  if (b >= 129 && b <= 140) return Key(uint8_t(Key::F1) + (b - 129));
  switch (b) {
    case 8: return Key::Backspace;
    case 9: return Key::Tab;
    case 13: return Key::Enter;
    case 19: return Key::Pause;
    case 27: return Key::Escape;
    case 32: return Key::Space;
    default: return std::nullopt;
  }
}

bool is_character(uint8_t b) { return (b >= 33 && b <= 128) || (b >= 141 && b <= 223); }

std::string quoted(std::string_view ansi) {
  std::string s = "\"";
  s += AnsiToUtf8(ansi);
  s += '"';
  return s;
}

// Joins texts by appending (a text in front of a temporary upsets GCC 12's -Wrestrict).
template <class... T>
std::string cat(const T&... parts) {
  std::string s;
  (s += ... += parts);
  return s;
}

}  // namespace

TSendkeys::TSendkeys(Opener open, TextFn log, TextFn report)
    : open_(std::move(open)), log_(std::move(log)), report_(std::move(report)) {}

TSendkeys::~TSendkeys() = default;

keys::Keyboard* TSendkeys::keyboard() {
  if (keyboard_) return keyboard_.get();
  std::string why;
  keyboard_ = open_ ? open_(why) : nullptr;
  if (!keyboard_) {
    if (!unavailable_logged_) log_(cat("Keys: ", why, "; key outputs type nothing"));
    unavailable_logged_ = true;
    return nullptr;
  }
  unavailable_logged_ = false;
  return keyboard_.get();
}

void TSendkeys::check_lost() {
  if (keyboard_ && !keyboard_->connected()) {
    keyboard_.reset();
    log_("Keys: the X display was lost; it is opened again at the next key output");
  }
}

void TSendkeys::SendKeysTo(std::string_view window_title, std::string_view text) {
  keys::Keyboard* kb = keyboard();
  if (!kb) return;
  kb->refresh_layout();
  const keys::WindowId window = kb->find_window(AnsiToUtf8(window_title));
  if (!window) {
    check_lost();
    report_(cat("no window titled ", quoted(window_title), ", keys not typed"));
    return;
  }
  if (!kb->activate(window, kFocusWaitMs)) {
    check_lost();
    report_(cat("the window ", quoted(window_title), " did not take the focus, keys not typed"));
    return;
  }
  SendKeys(*kb, text);
  kb->flush();
  check_lost();
}

void TSendkeys::SendKeys(keys::Keyboard& kb, std::string_view text) {
  bool held = false;  // a modifier pressed by the text is down
  bool down[3] = {false, false, false};
  std::string missing;
  for (const char ch : text) {
    const uint8_t b = uint8_t(ch);
    if (b >= 250) {
      const int k = b - 250;
      const Key key = k / 2 == 0 ? Key::Shift : k / 2 == 1 ? Key::Control : Key::Alt;
      const bool press = k % 2 == 0;
      kb.modifier(key, press);
      down[k / 2] = press;
      held = press;
      continue;
    }
    std::optional<keys::Chord> chord;
    if (const auto key = special_key(b)) chord = kb.chord(*key);
    else if (is_character(b)) chord = kb.chord(code_point(b));
    if (!chord) {
      if (is_character(b)) missing += ch;
      continue;
    }
    // While the text holds a modifier, keys go without the levels of the layout (so
    // Ctrl and "A" give Ctrl+a).
    kb.tap(*chord, !held);
  }
  // Nothing the text pressed stays down after it.
  const Key mods[3] = {Key::Shift, Key::Control, Key::Alt};
  for (int i = 0; i < 3; ++i)
    if (down[i]) kb.modifier(mods[i], false);
  if (!missing.empty())
    report_(cat("the keyboard layout has no key for ", quoted(missing), ", not typed"));
}

}  // namespace kovo
