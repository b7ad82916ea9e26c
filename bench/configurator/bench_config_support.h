#pragma once
// The configurator benchmarks run its windows with no one at the desktop.
#include <optional>
#include <string>
#include <string_view>

#include "desktop.h"
#include "user_dialogs.h"

namespace kovo::bench {

// File dialogs count as cancelled; each benchmark says how message boxes answer.
class NoFileDialogs : public kovo::UserDialogs {
 public:
  std::optional<std::string> open_file_name(std::string_view, std::string_view) override {
    return std::nullopt;
  }
  std::optional<std::string> save_file_name(std::string_view, std::string_view) override {
    return std::nullopt;
  }
};

class NoDesktop : public kovo::Desktop {
 public:
  bool open_document(const std::string&) override { return false; }
  bool open_folder(const std::string&) override { return false; }
  bool open_web_address(const std::string&) override { return false; }
};

}  // namespace kovo::bench
