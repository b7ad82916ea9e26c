#pragma once
// Opening things with the desktop's own applications: a document (its default
// application, e.g. the text editor for ".ini" and ".txt"), a folder (the file browser),
// a web address (the browser). Windows take a Desktop&; tests pass the recording fake
// in testing/recording_desktop.h. Paths are the file system's bytes.
#include <functional>
#include <string>

namespace kovo {

class Desktop {
 public:
  virtual ~Desktop() = default;
  // Each returns false when nothing could be opened.
  virtual bool open_document(const std::string& path) = 0;
  virtual bool open_folder(const std::string& path) = 0;
  virtual bool open_web_address(const std::string& address) = 0;
  // As open_document; and when what was started for the document gives up later (the
  // desktop has no application for its type), `gave_up` is called on the main thread.
  // A desktop that knows everything at once keeps this default.
  virtual bool open_document_watched(const std::string& path, std::function<void()> gave_up) {
    return open_document(path);
  }
};

// The real desktop, through QDesktopServices. A watched document opens through xdg-open
// where it is installed, watched until it ends, so that its failure is known.
class QtDesktop : public Desktop {
 public:
  bool open_document(const std::string& path) override;
  // A folder that does not exist is refused rather than handed to the file browser.
  bool open_folder(const std::string& path) override;
  // Only absolute addresses with a scheme (http, https, file, mailto...).
  bool open_web_address(const std::string& address) override;
  bool open_document_watched(const std::string& path, std::function<void()> gave_up) override;
};

}  // namespace kovo
