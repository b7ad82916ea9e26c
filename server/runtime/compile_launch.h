#pragma once
// Compiling a script source (.txt, or a .lst list of sources) with kovo_compiler before
// loading it. The compiler runs as a child process while the main thread goes on with
// its event loop; the server takes the result when the compiler has ended.
#include <QEventLoop>
#include <QObject>
#include <QProcess>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace kovo {

class UserDialogs;

// True when the path's extension is .TXT or .LST in any case.
bool IsScriptSource(const std::string& path);

// The compiler's command: `exe` run in `folder` with the arguments None, source, output
// (the source with extension .vxs) and the log file (`program_folder`/kovo.log).
struct CompileCommand {
  std::string exe;
  std::string source;
  std::string output;
  std::string log_file;
  std::string folder;
};

// Logs the launch lines and builds the command for `script_path`.
CompileCommand PrepareCompile(const std::string& script_path, const std::string& program_folder,
                              const std::function<void(const std::string&)>& log);

// How the compiler's process ended.
struct CompilerEnd {
  bool started = true;   // false: it could not be started at all
  bool crashed = false;  // ended by a signal
  int exit_code = 0;
  std::string error;     // the system's text for a crash
  std::string failure;   // what the job itself found wrong (a refused source, a compiler
                         // stopped), logged as it is; else empty
};

// Reads the outcome and logs it: the compiled file's path, or nullopt for a failed
// compile. A compiler that cannot be started, crashes, is stopped, or ends with a
// non-zero exit code is a failed compile, as is a log file left behind.
std::optional<std::string> FinishCompile(const CompileCommand& command, const CompilerEnd& end,
                                         const std::function<void(const std::string&)>& log,
                                         UserDialogs& dialogs);

// The temporary files that a compile writing `output` leaves when it is ended midway:
// "<output>.tmp-XXXXXX" beside it and, for a list, "Config_kovo.tmp.tmp-XXXXXX" there
// too. Only those changed since `since` go, so another writer's older file stays.
void RemoveCompileTemporaries(const std::string& output, bool list,
                              std::filesystem::file_time_type since);

// One compile at a time, in the background. Main thread only.
class CompileJob : public QObject {
 public:
  using LogFn = std::function<void(const std::string&)>;

  // The server answers no request until the compile has ended, and a script compiles
  // in well under a second: a compiler still running after this is stuck.
  static constexpr std::chrono::milliseconds kDefaultTimeLimit = std::chrono::minutes(3);

  CompileJob();
  // Ends a compiler that still runs.
  ~CompileJob() override;
  CompileJob(const CompileJob&) = delete;
  CompileJob& operator=(const CompileJob&) = delete;

  // Starts the compile of `script_path`. `done` runs later on the main thread, never
  // inside Start, once the compiler has ended and its result is kept (result()).
  // A source that is not a regular file is refused without starting the compiler; a
  // compiler still running after the time limit is stopped: both are failed compiles.
  void Start(const std::string& script_path, const std::string& program_folder, LogFn log,
             UserDialogs& dialogs, std::function<void()> done);
  // Ends the compiler (even a stopped one) and forgets the job: `done` does not run and
  // no result is kept. The compiler's half-written output does not stay behind.
  void Cancel();
  bool running() const { return running_; }
  // How long a compile may run; a compile that runs now is given that long from now.
  void set_time_limit(std::chrono::milliseconds limit);

  // A result is kept from the end of a compile until it is taken.
  bool has_result() const { return has_result_; }
  // The compiled file's path, nullopt after a failed compile; the result is gone after.
  std::optional<std::string> TakeResult();

 private:
  void Finish(const CompilerEnd& end);
  void TimeUp();
  // Ends the running compiler and removes what it left half-written.
  void StopCompiler();
  void RemoveLeftTemporaries();

  bool running_ = false;
  std::unique_ptr<QProcess> process_;  // null while a refusal waits to be reported
  QTimer limit_timer_;
  std::chrono::milliseconds time_limit_ = kDefaultTimeLimit;
  uint64_t serial_ = 0;  // of the latest Start or Cancel
  CompileCommand command_;
  std::filesystem::file_time_type started_at_;
  LogFn log_;
  UserDialogs* dialogs_ = nullptr;
  std::function<void()> done_;
  bool has_result_ = false;
  std::optional<std::string> result_;
};

// The whole compile, waiting for its end in a local event loop (tests, tools).
// On success `script_path` becomes the output and the result is true.
bool CompileScriptSource(std::string& script_path, const std::string& program_folder,
                         const std::function<void(const std::string&)>& log,
                         UserDialogs& dialogs);

}  // namespace kovo
