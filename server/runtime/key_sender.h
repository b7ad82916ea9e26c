#pragma once
// The keystroke sender (TSendkeys): a key text, in the byte code that the settings'
// key lines decode to, typed into the window named by the WINDOW setting. Keys go only
// to that window: when it is missing or does not take the focus within 100 ms nothing
// is typed. The display is opened at the first send; without one, key outputs log once
// and type nothing, and a lost display is opened again at the next send.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "keys.h"

namespace kovo {

class TSendkeys {
 public:
  using Opener = std::function<std::unique_ptr<keys::Keyboard>(std::string& why)>;
  using TextFn = std::function<void(const std::string&)>;

  // `log` takes the once-only lines; `report` a failed send (the caller rate-limits it).
  TSendkeys(Opener open, TextFn log, TextFn report);
  ~TSendkeys();

  // Finds the window (title in the 8-bit code page), activates it and types `text`.
  void SendKeysTo(std::string_view window_title, std::string_view text);

  static constexpr int kFocusWaitMs = 100;

 private:
  keys::Keyboard* keyboard();
  // Types the bytes; the modifiers the text pressed are released at its end.
  void SendKeys(keys::Keyboard& kb, std::string_view text);
  void check_lost();

  Opener open_;
  TextFn log_;
  TextFn report_;
  std::unique_ptr<keys::Keyboard> keyboard_;
  bool unavailable_logged_ = false;
};

}  // namespace kovo
