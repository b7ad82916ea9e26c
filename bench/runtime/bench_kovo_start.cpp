// kovo from its start until KOVP answers, with compiled scripts of 2500, 5000 and 10000
// variables (the largest: 50000 command lines), and with no script at all. Beside each
// figure its floor, measured in the same run: reading the same file into fresh memory.
// The start itself waits 100 ms before it loads (the start timer), which the figure
// with no script shows. Each figure is the median of several runs; the machine may be
// shared.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "generated_source.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using kovo::bench::Clock;
using kovo::bench::Median;
using kovo::bench::MsSince;

constexpr int kRuns = 7;

pid_t spawn(const std::string& exe, std::vector<std::string> args, bool quiet) {
  std::vector<char*> argv{const_cast<char*>(exe.c_str())};
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (quiet) posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

// True once a KOVP query on 127.0.0.1:port is answered with "Qor.Vivo:".
bool answers(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = false;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    timeval tv{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    const char query[] = "anyone there?\r\n";
    if (::send(fd, query, sizeof query - 1, MSG_NOSIGNAL) == ssize_t(sizeof query - 1)) {
      std::string got;
      char buf[256];
      while (got.find("\r\n") == std::string::npos) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        got.append(buf, size_t(n));
      }
      ok = got.rfind("Qor.Vivo:", 0) == 0;
    }
  }
  ::close(fd);
  return ok;
}

// Milliseconds from the start of kovo until a fresh KOVP client is answered.
double start_to_answer(const std::string& kovo, const std::string& ini, uint16_t port) {
  const auto t0 = Clock::now();
  const pid_t pid = spawn(kovo, {ini}, true);
  if (pid < 0) return -1;
  double t = -1;
  while (MsSince(t0) < 30000) {
    if (answers(port)) {
      t = MsSince(t0);
      break;
    }
    usleep(500);
  }
  ::kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  return t;
}

// Reading the whole file into fresh memory of its own, as a fresh process would (memory
// that this process used before would hide the cost of first touching it).
double read_floor(const std::string& path) {
  const auto t0 = Clock::now();
  const int fd = ::open(path.c_str(), O_RDONLY);
  struct stat st {};
  ::fstat(fd, &st);
  const size_t size = size_t(st.st_size);
  void* mem = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  char* buffer = static_cast<char*>(mem);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd, buffer + done, size - done);
    if (n <= 0) break;
    done += size_t(n);
  }
  ::close(fd);
  const double t = MsSince(t0);
  ::munmap(mem, size);
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  // Another program folder may be given, to measure another build the same way.
  const std::string bin = argc > 1 ? argv[1] : KOVO_BIN_DIR;
  const fs::path dir = fs::temp_directory_path() / ("kovo-bench-start-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const uint16_t port = kovo::bench::FreeLoopbackPort();
  auto settings = [&](const std::string& script) {
    const std::string ini = (dir / "kovo.ini").string();
    std::ofstream(ini) << "KOVP_PORT=" << port
                       << "\nLOCAL_IP=NO\nKOVP_IP=127.0.0.1\nKOVPCLIENT0_DISABLE=YES\n"
                          "KOVPCLIENT1_DISABLE=YES\nCANBUS_DISABLE=YES\nMONITOR_DISABLE=YES\n"
                          "FSUIPCDISABLE=YES\nCONFIG_FILE="
                       << script << "\n";
    return ini;
  };
  std::printf("kovo from its start until KOVP answers (median of %d runs)\n", kRuns);
  std::printf("%9s %9s %12s %13s %15s\n", "variables", "file MB", "answer ms", "load part ms",
              "read floor ms");
  std::vector<double> empty;
  const std::string empty_ini = settings("none.vxs");
  for (int i = 0; i < kRuns; ++i) empty.push_back(start_to_answer(bin + "/kovo", empty_ini, port));
  const double base = Median(empty);
  std::printf("%9s %9s %12.1f %13s %15s\n", "none", "-", base, "-", "-");
  bool ok = base >= 0;
  for (int size : {2500, 5000, 10000}) {
    if (!ok) break;
    const std::string source = (dir / ("cockpit" + std::to_string(size) + ".txt")).string();
    const std::string compiled = (dir / ("cockpit" + std::to_string(size) + ".vxs")).string();
    std::ofstream(source, std::ios::binary) << kovo::bench::generate_source(size);
    if (!kovo::bench::RunToSuccess(bin + "/kovo_compiler",
                                   {"None", source, compiled, (dir / "kovo.log").string()})) {
      std::printf("kovo_compiler failed on %s\n", source.c_str());
      ok = false;
      break;
    }
    const std::string ini = settings(compiled);
    std::vector<double> start, floor;
    for (int i = 0; i < kRuns; ++i) {
      start.push_back(start_to_answer(bin + "/kovo", ini, port));
      floor.push_back(read_floor(compiled));
    }
    const double s = Median(start);
    std::printf("%9d %9.1f %12.1f %13.1f %15.1f\n", size, double(fs::file_size(compiled)) / 1e6,
                s, s - base, Median(floor));
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  return ok ? 0 : 1;
}
