#pragma once
// Every handler of the dialogs' windows runs through this: an exception never leaves a
// slot (Qt would abort); it becomes a message box.
#include <exception>
#include <string>

#include "user_dialogs.h"

namespace kovo {

template <class F>
void GuardedSlot(UserDialogs& dialogs, F&& body) noexcept {
  try {
    body();
  } catch (const std::exception& e) {
    try {
      dialogs.message_box("KOVO", std::string("Error: ") + e.what(), BoxIcon::Error,
                          BoxButtons::Ok, BoxAnswer::Ok);
    } catch (...) {
    }
  } catch (...) {
    try {
      dialogs.message_box("KOVO", "Error", BoxIcon::Error, BoxButtons::Ok, BoxAnswer::Ok);
    } catch (...) {
    }
  }
}

// The question every closing button asks.
inline bool ConfirmYesNo(UserDialogs& dialogs) {
  return dialogs.message_box("KOVO", "Are you sure ?", BoxIcon::Question, BoxButtons::YesNo,
                             BoxAnswer::No) == BoxAnswer::Yes;
}

inline void ShowError(UserDialogs& dialogs, const std::string& text) {
  dialogs.message_box("KOVO", text, BoxIcon::Error, BoxButtons::Ok, BoxAnswer::Ok);
}

}  // namespace kovo
