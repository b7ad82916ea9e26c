#pragma once
// The real kovo program, started from the program folder on settings in a temporary
// folder; its standard output is its log.
#include <QCoreApplication>
#include <QHostAddress>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "free_port.h"
#include "qt_app_environment.h"
#include "temp_folder.h"

namespace kovo::test {

// A file of the build's program folder.
inline std::string bin(const char* name) { return std::string(KOVO_BIN_DIR) + "/" + name; }

// A program folder of the test's own in `dir`, holding kovo and kovo_compiler: the compile
// log and the card numbering table live in the program folder, so servers of tests that
// run at once must not share one. Calling it again reuses the folder.
inline std::string own_program_folder(const TempFolder& dir) {
  namespace fs = std::filesystem;
  const fs::path folder = dir.path() / "bin";
  fs::create_directories(folder);
  for (const char* name : {"kovo", "kovo_compiler"}) {
    if (fs::exists(folder / name)) continue;
    std::error_code ec;
    fs::create_hard_link(bin(name), folder / name, ec);
    if (ec) fs::copy_file(bin(name), folder / name);
  }
  return folder.string();
}

// QProcess wants an application object.
using QtApp = QtAppEnvironment<QCoreApplication>;

class KovoProcess {
 public:
  // `program` is the kovo to start; its folder is the program folder.
  explicit KovoProcess(std::vector<std::string> args,
                       std::vector<std::pair<std::string, std::string>> env = {},
                       std::string program = std::string(KOVO_BIN_DIR) + "/kovo") {
    QStringList list;
    for (const auto& a : args) list << QString::fromStdString(a);
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert("QT_QPA_PLATFORM", "offscreen");
    // The presence line stays on loopback unless the test names its own address.
    e.insert("KOVO_PRESENCE_ADDRESS", QString("127.0.0.1:%1").arg(free_port(false)));
    for (const auto& [k, v] : env) e.insert(QString::fromStdString(k), QString::fromStdString(v));
    process_.setProcessEnvironment(e);
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    process_.start(QString::fromStdString(program), list);
    started_ = process_.waitForStarted(10000);
  }
  ~KovoProcess() {
    if (process_.state() != QProcess::NotRunning) {
      process_.kill();
      process_.waitForFinished(10000);
    }
  }

  bool started() const { return started_; }

  // Reads output until a line equal to `line` appears after position `from`; the log
  // lines read so far stay in lines(). The time limit only ends a test that would hang.
  bool wait_for_line(const std::string& line, size_t from = 0, int limit_ms = 20000) {
    return wait_until([&] { return index_of(line, from) != npos; }, limit_ms);
  }
  // Same, for a line that begins with `prefix`.
  bool wait_for_prefix(const std::string& prefix, size_t from = 0, int limit_ms = 20000) {
    return wait_until(
        [&] {
          for (size_t i = from; i < lines_.size(); ++i)
            if (lines_[i].rfind(prefix, 0) == 0) return true;
          return false;
        },
        limit_ms);
  }

  // A process that is not running has id 0, and kill(0) would signal the whole test run.
  void signal(int sig) {
    const pid_t pid = pid_t(process_.processId());
    if (pid > 0) ::kill(pid, sig);
  }

  // Waits for the end; true when it ended by itself with exit code 0.
  bool wait_for_clean_exit(int limit_ms = 20000) {
    if (!process_.waitForFinished(limit_ms)) return false;
    read_available();
    return process_.exitStatus() == QProcess::NormalExit && process_.exitCode() == 0;
  }

  const std::vector<std::string>& lines() {
    read_available();
    return lines_;
  }
  std::string stderr_text() { return process_.readAllStandardError().toStdString(); }

  static constexpr size_t npos = size_t(-1);
  size_t index_of(const std::string& line, size_t from = 0) const {
    for (size_t i = from; i < lines_.size(); ++i)
      if (lines_[i] == line) return i;
    return npos;
  }

 private:
  template <class F>
  bool wait_until(F done, int limit_ms) {
    read_available();
    for (int waited = 0; !done(); waited += 50) {
      if (waited >= limit_ms || process_.state() == QProcess::NotRunning) {
        read_available();
        return done();
      }
      process_.waitForReadyRead(50);
      read_available();
    }
    return true;
  }
  void read_available() {
    partial_ += process_.readAllStandardOutput().toStdString();
    size_t nl;
    while ((nl = partial_.find('\n')) != std::string::npos) {
      lines_.push_back(partial_.substr(0, nl));
      partial_.erase(0, nl + 1);
    }
  }

  QProcess process_;
  bool started_ = false;
  std::string partial_;
  std::vector<std::string> lines_;
};

}  // namespace kovo::test
