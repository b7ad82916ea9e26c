#pragma once
// A Desktop for tests: records what would have been opened and answers `result`. A
// watched document keeps its report, so that a test can play the application giving up.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "desktop.h"

namespace kovo::test {

class RecordingDesktop : public Desktop {
 public:
  enum class Kind { Document, Folder, WebAddress };
  struct Opened {
    Kind kind;
    std::string target;
    bool operator==(const Opened&) const = default;
  };

  std::vector<Opened> opened;
  bool result = true;

  bool open_document(const std::string& path) override { return record(Kind::Document, path); }
  bool open_folder(const std::string& path) override { return record(Kind::Folder, path); }
  bool open_web_address(const std::string& address) override {
    return record(Kind::WebAddress, address);
  }
  bool open_document_watched(const std::string& path, std::function<void()> gave_up) override {
    if (record(Kind::Document, path) && gave_up) watched_.push_back(std::move(gave_up));
    return result;
  }

  // What was started for each watched document gives up now.
  void give_up() {
    auto watched = std::move(watched_);
    watched_.clear();
    for (auto& gave_up : watched) gave_up();
  }

 private:
  bool record(Kind kind, const std::string& target) {
    opened.push_back({kind, target});
    return result;
  }
  std::vector<std::function<void()>> watched_;
};

}  // namespace kovo::test
