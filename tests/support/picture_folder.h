#pragma once
// The folder of a test that draws a picture for docs/images. Under `make screenshots`
// (KOVO_SCREENSHOTS names where the pictures go) it is kovo-cockpit in the system's
// temporary folder, made anew and removed at the end: a picture that shows a path then
// shows one that reads as a user's program folder, the same from run to run and the
// same as the server dialogs' pictures. Otherwise it is a TempFolder of its own, as
// tests that run at once need.
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "temp_folder.h"

namespace kovo::test {

// Where `make screenshots` wants the pictures, or null outside it.
inline const char* screenshot_output() { return std::getenv("KOVO_SCREENSHOTS"); }

class PictureFolder {
 public:
  PictureFolder() {
    if (screenshot_output() == nullptr) {
      temp_.emplace();
      path_ = temp_->path();
      return;
    }
    path_ = std::filesystem::temp_directory_path() / "kovo-cockpit";
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~PictureFolder() {
    std::error_code ec;
    if (!temp_) std::filesystem::remove_all(path_, ec);
  }
  PictureFolder(const PictureFolder&) = delete;
  PictureFolder& operator=(const PictureFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string file(std::string_view name) const { return (path_ / name).string(); }

 private:
  std::optional<TempFolder> temp_;
  std::filesystem::path path_;
};

}  // namespace kovo::test
