#pragma once
// Starts the real kovo of this build in a folder of the benchmark's own.
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <filesystem>
#include <string>

#include "bench_support.h"

namespace kovo::bench {

// Links (or copies) kovo and kovo_compiler from `bin` into `dir`, starts kovo there on
// dir/kovo.ini offscreen with `env` added, its output in dir/server-*.log. Its presence
// line goes to a free loopback port unless `env` names one: a benchmark never
// broadcasts. False when it did not start.
inline bool StartKovoIn(QProcess& kovo, const std::filesystem::path& dir, const std::string& bin,
                        QProcessEnvironment env = QProcessEnvironment::systemEnvironment()) {
  namespace fs = std::filesystem;
  for (const char* name : {"kovo", "kovo_compiler"}) {
    std::error_code ec;
    fs::create_hard_link(fs::path(bin) / name, dir / name, ec);
    if (ec) fs::copy_file(fs::path(bin) / name, dir / name, fs::copy_options::overwrite_existing);
  }
  env.insert("QT_QPA_PLATFORM", "offscreen");
  if (!env.contains("KOVO_PRESENCE_ADDRESS"))
    env.insert("KOVO_PRESENCE_ADDRESS", QString("127.0.0.1:%1").arg(FreeLoopbackPort(SOCK_DGRAM)));
  kovo.setProcessEnvironment(env);
  kovo.setStandardOutputFile(QString::fromStdString((dir / "server-output.log").string()));
  kovo.setStandardErrorFile(QString::fromStdString((dir / "server-errors.log").string()));
  kovo.start(QString::fromStdString((dir / "kovo").string()),
             {QString::fromStdString((dir / "kovo.ini").string())});
  return kovo.waitForStarted(10000);
}

}  // namespace kovo::bench
