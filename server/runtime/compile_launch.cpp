#include "compile_launch.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "file_lookup.h"
#include "launcher.h"
#include "replace_file.h"
#include "text_file.h"
#include "user_dialogs.h"

namespace kovo {

namespace fs = std::filesystem;

namespace {

std::string upper_extension(const std::string& path) {
  std::string ext = fs::path(path).extension().string();
  for (char& c : ext)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return ext;
}

bool IsListSource(const std::string& path) { return upper_extension(path) == ".LST"; }

}  // namespace

bool IsScriptSource(const std::string& path) {
  const std::string ext = upper_extension(path);
  return ext == ".TXT" || ext == ".LST";
}

CompileCommand PrepareCompile(const std::string& script_path, const std::string& program_folder,
                              const std::function<void(const std::string&)>& log) {
  log("Launch Compiler, file :");
  const fs::path source = absolute_path(script_path).lexically_normal();
  fs::path output = source;
  output.replace_extension(".vxs");
  const fs::path log_file = fs::path(program_folder) / "kovo.log";
  log(source.string());
  const std::string sibling = FindSiblingProgram("kovo_compiler", program_folder, log);
  const fs::path exe = sibling.empty() ? fs::path(program_folder) / "kovo_compiler" : fs::path(sibling);
  log("Compiler: " + exe.string());

  return {exe.string(), source.string(), output.string(), log_file.string(), program_folder};
}

std::optional<std::string> FinishCompile(const CompileCommand& command, const CompilerEnd& end,
                                         const std::function<void(const std::string&)>& log,
                                         UserDialogs& dialogs) {
  // Whatever failed, the load that follows loads nothing: say so once, at the end.
  const auto failed = [&log] {
    log("* COMPILATION ERROR*");
    log("No script loaded: the server runs with an empty script until the next reload");
    return std::nullopt;
  };
  if (!end.started) {
    dialogs.message_box("Error", "Couldn't execute compiler", BoxIcon::Warning, BoxButtons::Ok,
                        BoxAnswer::Ok);
    log("Cannot Execute Compiler !!");
    return failed();
  }
  if (!end.failure.empty()) {
    log(end.failure);
    return failed();
  }
  if (end.crashed) {
    log("Compiler crashed (" + end.error + ") !!");
    return failed();
  }

  const fs::path log_file = command.log_file;
  std::error_code ec;
  if (fs::exists(log_file, ec)) {
    // Read without waiting: a named pipe in the log's place must not hold the server.
    std::string why;
    const std::string bytes = read_whole_file(log_file.string(), &why);
    if (!why.empty()) {
      log(why);
    } else {
      const auto lines = DecodeTextAuto(bytes);
      for (size_t i = 3; i < lines.size(); ++i) log(lines[i]);
    }
    return failed();
  }
  if (end.exit_code != 0) {
    log("Compiler ended with exit code " + std::to_string(end.exit_code) + " !!");
    return failed();
  }
  log("File compiled !");
  return command.output;
}

void RemoveCompileTemporaries(const std::string& output, bool list, fs::file_time_type since) {
  const fs::path out(output);
  std::vector<std::string> finals = {out.filename().string()};
  if (list) finals.push_back("Config_kovo.tmp");
  const fs::path folder = out.parent_path().empty() ? fs::path(".") : out.parent_path();
  std::error_code ec;
  std::vector<fs::path> doomed;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const bool ours = std::any_of(finals.begin(), finals.end(), [&](const std::string& f) {
      return IsTemporaryFileOf(name, f);
    });
    std::error_code e;
    if (!ours || !it->is_regular_file(e) || it->is_symlink(e)) continue;
    const auto changed = fs::last_write_time(it->path(), e);
    if (!e && changed >= since) doomed.push_back(it->path());
  }
  for (const fs::path& p : doomed) fs::remove(p, ec);
}

namespace {

// How long a compiler asked to end (SIGTERM) has to remove its temporary file and go
// before it is killed; it takes milliseconds.
constexpr int kStopGraceMs = 2000;

std::string duration_text(std::chrono::milliseconds d) {
  const auto ms = d.count();
  return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

}  // namespace

CompileJob::CompileJob() {
  limit_timer_.setSingleShot(true);
  QObject::connect(&limit_timer_, &QTimer::timeout, this, [this] { TimeUp(); });
}

CompileJob::~CompileJob() { Cancel(); }

void CompileJob::set_time_limit(std::chrono::milliseconds limit) {
  time_limit_ = limit;
  if (limit_timer_.isActive()) limit_timer_.start(limit);
}

void CompileJob::Start(const std::string& script_path, const std::string& program_folder,
                       LogFn log, UserDialogs& dialogs, std::function<void()> done) {
  Cancel();
  has_result_ = false;
  result_.reset();
  log_ = std::move(log);
  dialogs_ = &dialogs;
  done_ = std::move(done);
  command_ = PrepareCompile(script_path, program_folder, log_);
  // A little before now: a file system's clock may run behind this one's by its
  // timestamp granularity.
  started_at_ = fs::file_time_type::clock::now() - std::chrono::seconds(2);
  running_ = true;
  const uint64_t serial = ++serial_;

  // A source that cannot be read (a named pipe would hold the compiler for ever) is
  // refused here; the refusal is reported from the event loop, never inside Start.
  std::string refused;
  { const ReadableFile source(command_.source, &refused); }
  if (!refused.empty()) {
    QMetaObject::invokeMethod(
        this,
        [this, serial, refused] {
          if (serial == serial_) Finish({true, false, 0, {}, refused});
        },
        Qt::QueuedConnection);
    return;
  }

  // An argument list, never a shell line: the paths reach the compiler unchanged
  // whatever characters they hold.
  process_ = std::make_unique<QProcess>();
  QProcess& process = *process_;
  process.setProgram(QString::fromStdString(command_.exe));
  process.setArguments({QStringLiteral("None"), QString::fromStdString(command_.source),
                        QString::fromStdString(command_.output),
                        QString::fromStdString(command_.log_file)});
  process.setWorkingDirectory(QString::fromStdString(command_.folder));
  // The log file is the compiler's report; its own output would only repeat it.
  process.setStandardOutputFile(QProcess::nullDevice());
  process.setStandardErrorFile(QProcess::nullDevice());
  // Both are queued, so the end is never handled inside Start. A call still queued for
  // a process that was cancelled meanwhile carries an old serial and does nothing.
  QObject::connect(
      &process, &QProcess::errorOccurred, this,
      [this, serial](QProcess::ProcessError error) {
        if (serial == serial_ && error == QProcess::FailedToStart) Finish({false, false, 0, {}, {}});
      },
      Qt::QueuedConnection);
  QObject::connect(
      &process, &QProcess::finished, this,
      [this, serial](int code, QProcess::ExitStatus status) {
        if (serial != serial_ || !process_) return;
        Finish({true, status == QProcess::CrashExit, code, process_->errorString().toStdString(),
                {}});
      },
      Qt::QueuedConnection);
  process.start();
  limit_timer_.start(time_limit_);
}

void CompileJob::TimeUp() {
  if (!process_) return;
  // The server waits for this compile before it answers again: a stuck compiler ends
  // here, and the server goes on as after any failed compile.
  process_->disconnect(this);
  StopCompiler();
  Finish({true, false, 0, {}, "Compiler stopped: not ended after " + duration_text(time_limit_)});
}

void CompileJob::StopCompiler() {
  if (process_->state() != QProcess::NotRunning) {
    // Asked first, so that it removes its half-written output itself; a stopped compiler
    // is woken to hear it. One that has not gone after a moment is killed.
    const qint64 pid = process_->processId();
    process_->terminate();
    if (pid > 0) ::kill(static_cast<pid_t>(pid), SIGCONT);
    if (!process_->waitForFinished(kStopGraceMs)) {
      process_->kill();
      process_->waitForFinished(5000);
    }
  }
  RemoveLeftTemporaries();
}

void CompileJob::RemoveLeftTemporaries() {
  RemoveCompileTemporaries(command_.output, IsListSource(command_.source), started_at_);
}

void CompileJob::Finish(const CompilerEnd& end) {
  if (!running_) return;
  limit_timer_.stop();
  running_ = false;
  // The process has ended (or never started): nothing is left to wait for.
  if (process_) {
    process_->disconnect(this);
    process_.reset();
    // Ended by a signal from elsewhere: it could not remove what it was writing.
    if (end.crashed) RemoveLeftTemporaries();
  }
  result_ = FinishCompile(command_, end, log_, *dialogs_);
  has_result_ = true;
  if (auto done = std::move(done_)) done();
}

void CompileJob::Cancel() {
  limit_timer_.stop();
  done_ = nullptr;
  ++serial_;
  has_result_ = false;
  result_.reset();
  if (!running_) return;
  running_ = false;
  if (!process_) return;  // a refused source: nothing was started
  process_->disconnect(this);
  StopCompiler();
  process_.reset();
  if (log_) log_("Compiler stopped");
}

std::optional<std::string> CompileJob::TakeResult() {
  has_result_ = false;
  return std::exchange(result_, std::nullopt);
}

bool CompileScriptSource(std::string& script_path, const std::string& program_folder,
                         const std::function<void(const std::string&)>& log,
                         UserDialogs& dialogs) {
  CompileJob job;
  QEventLoop loop;
  job.Start(script_path, program_folder, log, dialogs, [&loop] { loop.quit(); });
  loop.exec();
  const std::optional<std::string> output = job.TakeResult();
  if (!output) return false;
  script_path = *output;
  return true;
}

}  // namespace kovo
