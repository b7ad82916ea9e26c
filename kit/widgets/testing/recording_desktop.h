#pragma once
// A Desktop for tests: records what would have been opened and answers `result`.
#include <string>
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

 private:
  bool record(Kind kind, const std::string& target) {
    opened.push_back({kind, target});
    return result;
  }
};

}  // namespace kovo::test
