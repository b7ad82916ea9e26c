// bench_monitor_flood: the real kovomonitor under a flood of card lines. A server played
// on loopback is listed, then sends 10,000 card lines of 200 bytes a second for 10 s;
// right after, a second server's presence line is sent and the time to the monitor's
// question ("PING<token>") is taken. The same run without the flood is the baseline. The figures to
// keep: the monitor grows by less than 20 MB, and the presence line is answered within 1 s.
#include <QProcess>
#include <QProcessEnvironment>

#include <sys/time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "bench_support.h"
#include "server_peer.h"

namespace {

using kovo::bench::Clock;

constexpr int kRate = 10000;  // card lines a second
constexpr int kSeconds = 10;
constexpr int kLineBytes = 200;
constexpr int kAnswerLimitMs = 5000;

// User and system CPU seconds of process `pid`.
double CpuSeconds(long long pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t close = all.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream rest(all.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

struct Figures {
  bool ok = false;
  long grew_kib = 0;
  double cpu_s = 0;
  double answer_ms = -1;
  int sent = 0;
};

std::string CardLine(int n) {
  std::string line = "DEVICES:IDX = " + std::to_string(n) + " - ";
  const std::string end = " - Device = " + std::to_string(n % 65536);
  line.append(size_t(kLineBytes) - line.size() - end.size(), 'c');
  return line + end;
}

Figures Run(bool flood, const std::filesystem::path& runtime) {
  Figures f;
  const uint16_t port = kovo::bench::FreeLoopbackPort(SOCK_DGRAM);
  QProcess monitor;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.string()));
  env.insert("KOVO_MONITOR_PORT", QString::number(port));
  monitor.setProcessEnvironment(env);
  monitor.setStandardErrorFile(QProcess::nullDevice());
  monitor.start(QStringLiteral(KOVO_BIN_DIR "/kovomonitor"), {});
  if (!monitor.waitForStarted(10000)) return f;
  std::string out;
  const auto started = Clock::now();
  while (out.find("listening on UDP port") == std::string::npos && kovo::bench::MsSince(started) < 20000) {
    monitor.waitForReadyRead(100);
    out += monitor.readAllStandardOutput().toStdString();
  }
  const long long pid = monitor.processId();

  kovo::bench::ServerPeer flooder(port);
  flooder.send("KOVO - FLOOD - Ver 9.0 B4 #1");
  if (flooder.wait_for("LISTDEVICES", kAnswerLimitMs) >= 0) {  // once it echoed its token
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const long rss0 = kovo::bench::ResidentKiB(pid);
    const double cpu0 = CpuSeconds(pid);
    const auto t0 = Clock::now();
    for (int ms = 0; ms < kSeconds * 1000; ++ms) {
      std::this_thread::sleep_until(t0 + std::chrono::milliseconds(ms));
      if (!flood) continue;
      for (int i = 0; i < kRate / 1000; ++i) flooder.send(CardLine(f.sent++));
    }
    kovo::bench::ServerPeer real(port);
    real.send("KOVO - REAL - Ver 9.0 B4 #1");
    f.answer_ms = real.wait_for("PING", kAnswerLimitMs, true);
    f.grew_kib = kovo::bench::ResidentKiB(pid) - rss0;
    f.cpu_s = CpuSeconds(pid) - cpu0;
    f.ok = true;
  }
  monitor.terminate();
  if (!monitor.waitForFinished(10000)) {
    monitor.kill();
    monitor.waitForFinished(10000);
  }
  return f;
}

}  // namespace

int main() {
  char tmpl[] = "/tmp/bench_monitor_flood.XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const std::filesystem::path runtime(tmpl);

  const Figures quiet = Run(false, runtime);
  const Figures flood = Run(true, runtime);
  std::filesystem::remove_all(runtime);
  if (!quiet.ok || !flood.ok) {
    std::fprintf(stderr, "bench_monitor_flood: the monitor did not start or list the server\n");
    return 1;
  }
  auto answer = [](double ms) {
    return ms < 0 ? std::string("not answered") : "answered in " + std::to_string(int(ms + 0.5)) + " ms";
  };
  std::printf("bench_monitor_flood: kovomonitor, %d s on loopback\n", kSeconds);
  std::printf("  %-40s grew %6.1f MB, CPU %5.2f s, presence line %s\n", "without flood:",
              quiet.grew_kib / 1024.0, quiet.cpu_s, answer(quiet.answer_ms).c_str());
  const std::string what = std::to_string(flood.sent) + " card lines of " +
                           std::to_string(kLineBytes) + " bytes (" + std::to_string(kRate) + "/s):";
  std::printf("  %-40s grew %6.1f MB, CPU %5.2f s, presence line %s\n", what.c_str(),
              flood.grew_kib / 1024.0, flood.cpu_s, answer(flood.answer_ms).c_str());
  const bool within = flood.grew_kib < 20 * 1024 && flood.answer_ms >= 0 && flood.answer_ms <= 1000;
  std::printf("  limits: grows < 20 MB, answered within 1000 ms: %s\n", within ? "within" : "NOT within");
  return 0;
}
