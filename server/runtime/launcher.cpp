#include "launcher.h"

#include <QDateTime>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "program_marker.h"

namespace kovo {

namespace fs = std::filesystem;

// ---- ProcessHandle ----

ProcessHandle::ProcessHandle(int64_t pid) : pid_(pid) {
  fd_ = int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
}

ProcessHandle::~ProcessHandle() {
  if (fd_ >= 0) ::close(fd_);
}

ProcessHandle::ProcessHandle(ProcessHandle&& other) noexcept
    : pid_(other.pid_), fd_(other.fd_) {
  other.fd_ = -1;
}

ProcessHandle& ProcessHandle::operator=(ProcessHandle&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    pid_ = other.pid_;
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

bool ProcessHandle::running() const { return !wait_ended(0); }

bool ProcessHandle::wait_ended(int timeout_ms) const {
  if (fd_ < 0) return true;
  pollfd p{fd_, POLLIN, 0};
  int r;
  do r = ::poll(&p, 1, timeout_ms);
  while (r < 0 && errno == EINTR);
  return r > 0;
}

// ---- search ----

namespace {

struct Best {
  std::string path;
  fs::file_time_type time;
  // Strictly later only: of equal times the first found stays.
  void offer(const std::string& candidate, fs::file_time_type t) {
    if (path.empty() || t > time) {
      path = candidate;
      time = t;
    }
  }
};

}  // namespace

std::string FindSiblingProgram(const std::string& name, const std::string& program_folder,
                               const LauncherLog& log) {
  std::vector<std::string> candidates{program_folder + name};
  std::error_code ec;
  for (fs::directory_iterator it(program_folder + "Auxiliares", ec), end; !ec && it != end;
       it.increment(ec)) {
    std::error_code dir_ec;
    if (it->is_directory(dir_ec))
      candidates.push_back((it->path() / name).string());
  }

  Best marked, unmarked;
  for (const std::string& c : candidates) {
    std::error_code time_ec;
    const auto time = fs::last_write_time(c, time_ec);
    if (time_ec) continue;  // no such file
    // One bad copy must not stop the search, and a copy that could not be started must
    // not win over one that can.
    if (::access(c.c_str(), X_OK) != 0) {
      if (log) log("WARNING: " + c + " is not executable, skipped");
      continue;
    }
    bool has_marker = false;
    try {
      has_marker = HasVersionMarker(c);
    } catch (const std::system_error& e) {
      if (log) log("WARNING: " + c + " cannot be read (" + e.code().message() + "), skipped");
      continue;
    }
    (has_marker ? marked : unmarked).offer(c, time);
  }
  if (!marked.path.empty()) return marked.path;
  if (!unmarked.path.empty() && log)
    log("WARNING: " + unmarked.path + " is an OLD version (not KOVO 9). Reinstall KOVO 9.");
  return unmarked.path;
}

// ---- launch ----

std::optional<ProcessHandle> Launcher::LaunchProgram(
    const std::string& name, const std::vector<std::string>& arguments) const {
  const std::string path = kovo::FindSiblingProgram(name, folder_, log_);
  if (path.empty()) {
    if (log_) log_(name + " not found in " + folder_);
    return std::nullopt;
  }
  const QFileInfo info(QString::fromStdString(path));
  const QDateTime time = info.lastModified();
  if (log_)
    log_(time.isValid() ? "Launch " + path + "  (" +
                              time.toString(QStringLiteral("dd/MM/yyyy hh:mm")).toStdString() + ")"
                        : "Launch " + path);

  QStringList args;
  for (const auto& a : arguments) args << QString::fromStdString(a);
  QProcess process;
  process.setProgram(QString::fromStdString(path));
  process.setArguments(args);
  process.setWorkingDirectory(info.absolutePath());
  qint64 pid = 0;
  if (!process.startDetached(&pid)) {
    if (log_) log_("Cannot launch " + name + " (error " + process.errorString().toStdString() + ")");
    return std::nullopt;
  }
  return ProcessHandle(pid);
}

bool Launcher::LaunchAndForget(const std::string& name,
                               const std::vector<std::string>& arguments) const {
  return LaunchProgram(name, arguments).has_value();
}

}  // namespace kovo
