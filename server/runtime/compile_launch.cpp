#include "compile_launch.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <filesystem>

#include "file_lookup.h"
#include "launcher.h"
#include "text_file.h"
#include "user_dialogs.h"

namespace kovo {

namespace fs = std::filesystem;

bool IsScriptSource(const std::string& path) {
  std::string ext = fs::path(path).extension().string();
  for (char& c : ext)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return ext == ".TXT" || ext == ".LST";
}

bool CompileScriptSource(std::string& script_path, const std::string& program_folder,
                         const std::function<void(const std::string&)>& log,
                         UserDialogs& dialogs) {
  log("Launch Compiler, file :");
  const fs::path source = absolute_path(script_path).lexically_normal();
  fs::path output = source;
  output.replace_extension(".vxs");
  const fs::path log_file = fs::path(program_folder) / "kovo.log";
  log(source.string());
  const std::string sibling = FindSiblingProgram("kovo_compiler", program_folder, log);
  const fs::path exe = sibling.empty() ? fs::path(program_folder) / "kovo_compiler" : fs::path(sibling);
  log("Compiler: " + exe.string());

  // An argument list, never a shell line: the paths reach the compiler unchanged
  // whatever characters they hold.
  QProcess process;
  process.setProgram(QString::fromStdString(exe.string()));
  process.setArguments({QStringLiteral("None"), QString::fromStdString(source.string()),
                        QString::fromStdString(output.string()),
                        QString::fromStdString(log_file.string())});
  process.setWorkingDirectory(QString::fromStdString(program_folder));
  // The log file is the compiler's report; its own output would only repeat it.
  process.setStandardOutputFile(QProcess::nullDevice());
  process.setStandardErrorFile(QProcess::nullDevice());
  process.start();
  if (!process.waitForStarted(-1)) {
    dialogs.message_box("Error", "Couldn't execute compiler", BoxIcon::Warning, BoxButtons::Ok,
                        BoxAnswer::Ok);
    log("Cannot Execute Compiler !!");
    log("* COMPILATION ERROR*");
    return false;
  }
  process.waitForFinished(-1);
  if (process.exitStatus() == QProcess::CrashExit) {
    log("Compiler crashed (" + process.errorString().toStdString() + ") !!");
    log("* COMPILATION ERROR*");
    return false;
  }

  std::error_code ec;
  if (fs::exists(log_file, ec)) {
    try {
      const auto lines = ReadTextFileAuto(log_file.string());
      for (size_t i = 3; i < lines.size(); ++i) log(lines[i]);
    } catch (const std::exception& e) {
      log(std::string("Cannot read ") + log_file.string() + " (" + e.what() + ")");
    }
    log("* COMPILATION ERROR*");
    return false;
  }
  if (process.exitCode() != 0) {
    log("Compiler ended with exit code " + std::to_string(process.exitCode()) + " !!");
    log("* COMPILATION ERROR*");
    return false;
  }
  log("File compiled !");
  script_path = output.string();
  return true;
}

}  // namespace kovo
