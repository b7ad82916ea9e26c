#pragma once
// Finding and starting the sibling programs (config_kovo, kovomonitor, kovo_compiler,
// the CAN tools, outside tools). Several versions of the system may lie side by side:
// a program is looked for in the program folder and in each subfolder of its
// "Auxiliares" folder, and the newest copy that carries the program marker wins.
// Programs start detached, with an argument list (never a shell line) and their own
// folder as working folder, so that they outlive the server.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kovo {

using LauncherLog = std::function<void(const std::string&)>;

// A started program that its caller watches: a pidfd, which polls readable once the
// program has ended. Move-only; closing it does not touch the program.
class ProcessHandle {
 public:
  ProcessHandle() = default;
  // Watches the process `pid`; a process that is gone already reads as ended.
  explicit ProcessHandle(int64_t pid);
  ~ProcessHandle();
  ProcessHandle(ProcessHandle&& other) noexcept;
  ProcessHandle& operator=(ProcessHandle&& other) noexcept;
  ProcessHandle(const ProcessHandle&) = delete;
  ProcessHandle& operator=(const ProcessHandle&) = delete;

  int64_t pid() const { return pid_; }
  // The pidfd for a poll loop; -1 when the process had ended before it could be opened.
  int fd() const { return fd_; }
  // Polls without waiting.
  bool running() const;
  // Waits up to `timeout_ms` for the end; true when the program has ended.
  bool wait_ended(int timeout_ms) const;

 private:
  int64_t pid_ = 0;
  int fd_ = -1;
};

// The newest copy of `name` that carries the program marker: `program_folder` + name,
// then `program_folder` + "Auxiliares/<each subfolder>/" + name. Copies that cannot be
// read or are not executable are logged and skipped. Without a marked copy the newest
// unmarked one is returned after an "OLD version" warning; empty when none exists.
// `program_folder` ends with "/".
std::string FindSiblingProgram(const std::string& name, const std::string& program_folder,
                               const LauncherLog& log);

class Launcher {
 public:
  Launcher(std::string program_folder, LauncherLog log)
      : folder_(std::move(program_folder)), log_(std::move(log)) {}

  std::string FindSiblingProgram(const std::string& name) const {
    return kovo::FindSiblingProgram(name, folder_, log_);
  }
  // Finds and starts `name`; every failure is a log line and gives nothing.
  std::optional<ProcessHandle> LaunchProgram(const std::string& name,
                                             const std::vector<std::string>& arguments) const;
  // LaunchProgram, keeping no handle. True when the program started.
  bool LaunchAndForget(const std::string& name, const std::vector<std::string>& arguments) const;

  const std::string& program_folder() const { return folder_; }

 private:
  std::string folder_;
  LauncherLog log_;
};

}  // namespace kovo
