#pragma once
// Lending the CAN link to the CAN tools. A tool binds the same local UDP port as the
// server, so the server releases its link while one runs, watches the tools it started
// (one pidfd each, polled once a second) and takes the link back after the last one has
// ended. Main thread only.
#include <QTimer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "launcher.h"

namespace kovo {

class CardRuntime;

class CanTools {
 public:
  using LogFn = std::function<void(const std::string&)>;

  // Everything passed must outlive this object. Registers itself with `cards`, so that a
  // start while a tool runs leaves the link released.
  CanTools(CardRuntime& cards, const Launcher& launcher, LogFn log);
  ~CanTools();
  CanTools(const CanTools&) = delete;
  CanTools& operator=(const CanTools&) = delete;

  // Releases the link and starts `program` with the server's four CAN setting texts.
  void LaunchCanTool(const std::string& program, const std::string& caption);
  // "CANBus Cfg.": releases the link until the next start or reload and gives the
  // gateway's configuration page ("http://" + CANBUS_HOST) for the desktop to open.
  // Without a CAN host it logs so and gives nothing; the link stays as it is.
  std::string ReleaseForGatewayPage();
  // Takes the link back (see CardRuntime::take_back_can) and logs how it went.
  void EnableCanLink();
  // The tool watch: drops the handles of ended tools; after the last one, EnableCanLink.
  void WatchTools();

  // The arguments a tool gets: the four setting texts, split at blanks as a command
  // line would split them.
  std::vector<std::string> ToolArguments() const;
  size_t tools_running() const { return handles_.size(); }
  bool watch_active() const { return watch_ && watch_->isActive(); }

 private:
  CardRuntime& cards_;
  const Launcher& launcher_;
  LogFn log_;
  std::vector<ProcessHandle> handles_;
  std::unique_ptr<QTimer> watch_;  // made on first use
};

}  // namespace kovo
