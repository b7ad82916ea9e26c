// Clients that never read, against the real kovo: N connections register every
// variable twice and then never read, while a setter changes values about R times a
// second. A normal client beside them sets its own variable every 10 ms and times each
// echo. Reports the server's peak resident size, the normal client's echo p99 and max,
// the longest gap between two lines it received, and the server's resident size at rest
// before the hoarders came and once they are gone. With --reload T the setter asks for a
// reload T seconds in, and every client reconnects and registers again, as clients do;
// the normal client reports how often the server closed it outside the reload.
//   kovp_hoarders [--seconds S] [--bin PROGRAM_FOLDER] [--hoarders N] [--rate R] [--reload T]
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QProcess>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench_kovo_process.h"
#include "bench_support.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
using kovo::bench::FreeLoopbackPort;
using kovo::bench::ResidentKiB;
using kovo::bench::SendAll;
using kovo::bench::ConnectLoopback;
using kovo::bench::StartKovoIn;

constexpr int kVariables = 10000;
constexpr int kEcho = 9999;  // the normal client's own variable

// Reads what is there without waiting; false when the peer closed.
bool ReadSome(int fd, std::string& into) {
  char buf[65536];
  for (;;) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0) {
      into.append(buf, size_t(n));
      continue;
    }
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
  }
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 40;
  std::string bin = KOVO_BIN_DIR;
  int hoarders = 250;
  double rate = 3000;
  double reload_at = 0;  // s into the run; 0: none
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string k = argv[i];
    if (k == "--seconds") seconds = std::atof(argv[i + 1]);
    else if (k == "--bin") bin = argv[i + 1];
    else if (k == "--hoarders") hoarders = std::atoi(argv[i + 1]);
    else if (k == "--rate") rate = std::atof(argv[i + 1]);
    else if (k == "--reload") reload_at = std::atof(argv[i + 1]);
  }
  QCoreApplication app(argc, argv);

  const uint16_t port = FreeLoopbackPort();
  const fs::path dir = fs::temp_directory_path() / ("kovp-hoarders-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  {
    std::ofstream script(dir / "panel.txt");
    for (int v = 0; v < 100; ++v) script << "Var " << v << ", Name V" << v << "\n";
    std::ofstream ini(dir / "kovo.ini");
    ini << "KOVP_PORT=" << port << "\r\nLOCAL_IP=NO\r\nKOVP_IP=127.0.0.1\r\n"
        << "FSUIPCDISABLE=YES\r\nVARDO_DISABLE=YES\r\nCANBUS_DISABLE=YES\r\nMONITOR_DISABLE=YES\r\n"
        << "KOVPCLIENT0_DISABLE=YES\r\nKOVPCLIENT1_DISABLE=YES\r\nCONFIG_FILE=panel.txt\r\n";
  }
  QProcess kovo;
  if (!StartKovoIn(kovo, dir, bin)) {
    std::fprintf(stderr, "kovo did not start: %s\n", kovo.errorString().toStdString().c_str());
    return 1;
  }
  const qint64 pid = kovo.processId();

  // The normal client, once the server listens.
  int normal = -1;
  for (int i = 0; i < 200 && normal < 0; ++i) {
    normal = ConnectLoopback(port);
    if (normal < 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (normal < 0) {
    std::fprintf(stderr, "no connection to kovo\n");
    return 1;
  }
  const std::string normal_registration = "Qor.Inicio:" + std::to_string(kEcho) + ":\r\n";
  SendAll(normal, normal_registration);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const long rss_before = ResidentKiB(pid);

  // Every variable twice, in two lines (one would be over the longest line).
  std::string every = "Qor.Inicio:";
  for (int v = 0; v < kVariables; ++v) every += std::to_string(v) + ":";
  every += "\r\n";
  std::vector<int> hoarding;
  for (int i = 0; i < hoarders; ++i) {
    const int fd = ConnectLoopback(port);
    if (fd < 0) break;
    SendAll(fd, every + every);
    hoarding.push_back(fd);
  }
  int setter = ConnectLoopback(port);
  std::this_thread::sleep_for(std::chrono::seconds(3));

  std::string in, setter_in;
  ReadSome(normal, in);
  in.clear();
  std::map<long, Clock::time_point> sent;  // value -> when
  std::vector<double> echo_ms;
  std::vector<double> slow;  // when the echoes over 20 ms were sent, s from the start
  double max_gap_ms = 0;
  long max_rss = 0;
  uint64_t sets = 0, lost = 0;
  long echo_value = 0;
  int next_var = 0;
  const auto start = Clock::now();
  const auto end = start + std::chrono::duration<double>(seconds);
  auto next_set = start, next_echo = start, next_rss = start;
  const auto reload_time = start + std::chrono::duration_cast<Clock::duration>(
                                       std::chrono::duration<double>(reload_at));
  bool reload_asked = false, hoarders_returned = false;
  size_t normal_closed_by_reload = 0, normal_closed_otherwise = 0, hoarders_back = 0;
  Clock::time_point last_line = start;
  bool normal_open = true;
  while (Clock::now() < end) {
    const auto now = Clock::now();
    // The setter: R values a second, spread over the script's variables.
    std::string batch;
    while (next_set <= now) {
      batch += "Qor.Resp:" + std::to_string(next_var) + "=" + std::to_string(sets & 0xffff) + ":\r\n";
      next_var = (next_var + 1) % 100;
      ++sets;
      next_set += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / rate));
    }
    if (!batch.empty()) SendAll(setter, batch);
    if (reload_at > 0 && !reload_asked && now >= reload_time) {
      SendAll(setter, "Qor.Reset:\r\n");
      reload_asked = true;
    }
    if (!ReadSome(setter, setter_in)) {
      ::close(setter);
      setter = ConnectLoopback(port);
    }
    setter_in.clear();
    // A second after the reload every hoarder comes back and registers again (reading
    // nothing, it cannot see its end: it is told so).
    if (reload_asked && !hoarders_returned && now >= reload_time + std::chrono::seconds(1)) {
      hoarders_returned = true;
      for (int& fd : hoarding) {
        ::close(fd);
        fd = ConnectLoopback(port);
        if (fd >= 0 && SendAll(fd, every + every)) ++hoarders_back;
      }
    }
    if (now >= next_echo && normal_open) {
      next_echo += std::chrono::milliseconds(10);
      sent[++echo_value] = now;
      SendAll(normal, "Qor.Resp:" + std::to_string(kEcho) + "=" + std::to_string(echo_value) + ":\r\n");
    }
    if (normal_open && !ReadSome(normal, in)) {
      // Closed by the reload, or by the server for some other reason: it comes back.
      const bool by_reload = reload_asked && now >= reload_time &&
                             now < reload_time + std::chrono::seconds(10);
      ++(by_reload ? normal_closed_by_reload : normal_closed_otherwise);
      ::close(normal);
      in.clear();
      normal = ConnectLoopback(port);
      normal_open = normal >= 0 && SendAll(normal, normal_registration);
    }
    for (size_t lf; (lf = in.find("\r\n")) != std::string::npos; in.erase(0, lf + 2)) {
      const std::string line = in.substr(0, lf);
      const auto t = Clock::now();
      max_gap_ms = std::max(max_gap_ms, std::chrono::duration<double>(t - last_line).count() * 1000);
      last_line = t;
      if (line == "Qor.Vivo:") {
        SendAll(normal, "Qor.Vivo:\r\n");
        continue;
      }
      const std::string prefix = "Qor.Resp:" + std::to_string(kEcho) + "=";
      if (line.rfind(prefix, 0) != 0) continue;
      const long v = std::atol(line.c_str() + prefix.size());
      auto it = sent.find(v);
      if (it == sent.end()) continue;
      echo_ms.push_back(std::chrono::duration<double>(t - it->second).count() * 1000);
      if (echo_ms.back() > 20)
        slow.push_back(std::chrono::duration<double>(it->second - start).count());
      sent.erase(sent.begin(), std::next(it));
    }
    if (now >= next_rss) {
      next_rss += std::chrono::milliseconds(500);
      max_rss = std::max(max_rss, ResidentKiB(pid));
    }
    pollfd p{normal, POLLIN, 0};
    ::poll(&p, 1, 1);
  }
  lost = uint64_t(echo_value) - echo_ms.size();
  size_t closed = 0;
  for (int fd : hoarding) {
    pollfd p{fd, POLLRDHUP, 0};
    if (::poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR | POLLRDHUP))) ++closed;
  }
  std::printf("hoarders %d (closed by the server: %zu), sets %llu in %.0f s (%.0f/s)\n",
              int(hoarding.size()), closed, (unsigned long long)sets, seconds,
              double(sets) / seconds);
  std::printf("server peak RSS %.1f MB\n", double(max_rss) / 1024);
  if (reload_at > 0)
    std::printf("reload at %.0f s: %zu hoarders came back; the normal client was closed %zu "
                "times by the reload and %zu times otherwise\n",
                reload_at, hoarders_back, normal_closed_by_reload, normal_closed_otherwise);
  std::printf("normal client: %zu echoes (%llu lost%s), p50 %.2f ms, p99 %.2f ms, max %.2f ms, "
              "longest gap between lines %.1f ms\n",
              echo_ms.size(), (unsigned long long)lost,
              normal_closed_otherwise == 0 && normal_open ? "" : ", CLOSED BY THE SERVER",
              Percentile(echo_ms, 0.5), Percentile(echo_ms, 0.99),
              echo_ms.empty() ? 0 : *std::max_element(echo_ms.begin(), echo_ms.end()),
              max_gap_ms);
  if (!slow.empty()) {
    std::printf("echoes over 20 ms, sent at (s):");
    for (size_t i = 0; i < slow.size(); i += std::max<size_t>(1, slow.size() / 20))
      std::printf(" %.1f", slow[i]);
    std::printf("\n");
  }
  // The hoarders and the setter go; the server rests with the normal client alone.
  for (int fd : hoarding) ::close(fd);
  ::close(setter);
  std::vector<long> after;  // one a second
  for (int s = 0; s < 10; ++s) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ReadSome(normal, in);
    in.clear();
    after.push_back(ResidentKiB(pid));
  }
  std::printf("server RSS at rest: %.1f MB before the hoarders, %.1f MB 10 s after they left "
              "(1 s: %.1f, 5 s: %.1f)\n",
              double(rss_before) / 1024, double(after.back()) / 1024, double(after.front()) / 1024,
              double(after[4]) / 1024);
  // What the server said about the clients it closed.
  std::ifstream log(dir / "server-output.log");
  for (std::string l; std::getline(log, l);)
    if (l.find("waiting to be sent") != std::string::npos) std::printf("server: %s\n", l.c_str());
  ::close(normal);
  kovo.terminate();
  kovo.waitForFinished(10000);
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
