#pragma once
// The server's version caption: the main window shows it, the presence line, the card
// list and the settings dialogs' autoconfig block carry it.
#include <string_view>

namespace kovo {

inline constexpr std::string_view kKovoVersionLabel = "Ver 9.0 B4";

}  // namespace kovo
