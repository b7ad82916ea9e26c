#pragma once
// What the device-link benchmarks measure of KOVP while the UDP side is loaded: one
// connection sets a variable every millisecond, a second one registered for it times
// each value line.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench_support.h"

namespace kovo::bench {

inline sockaddr_in Address(const std::string& ip, uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  ::inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
  return a;
}

// A KOVP connection to 127.0.0.1:port, tried for up to 30 s while the server starts.
inline int ConnectKovp(uint16_t port) {
  using Clock = std::chrono::steady_clock;
  for (auto until = Clock::now() + std::chrono::seconds(30); Clock::now() < until;) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in a = Address("127.0.0.1", port);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) {
      SetNoDelay(fd);
      return fd;
    }
    ::close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return -1;
}

struct EchoFigures {
  long sets = 0, lines = 0;
  double seconds = 0, p50 = 0, p99 = 0, max = 0, gap = 0;
};

// Sets variable 1 through `setter` every millisecond for `seconds` (values after
// `value`, which it advances) and times each value line at `receiver`, registered for
// variable 1; waits up to 2 s more for the last lines. A line that never came counts as
// a gap to the end.
inline EchoFigures TimeSetToEcho(double seconds, int setter, int receiver, uint32_t& value) {
  using Clock = std::chrono::steady_clock;
  EchoFigures fig;
  std::vector<Clock::time_point> sent_at;
  std::vector<double> delays;
  const uint32_t first = value + 1;
  std::string in;
  char buf[65536];
  const auto start = Clock::now();
  const auto end = start + std::chrono::duration<double>(seconds);
  Clock::time_point last_line = start;
  for (long tick = 0;; ++tick) {
    const auto now = Clock::now();
    if (now < end) {
      const std::string line = "Qor.Resp:1=" + std::to_string(++value) + ":\r\n";
      sent_at.push_back(Clock::now());
      SendAll(setter, line);
    } else if (now > end + std::chrono::seconds(2) || delays.size() == sent_at.size()) {
      break;
    }
    while (true) {
      const ssize_t n = ::recv(receiver, buf, sizeof buf, MSG_DONTWAIT);
      if (n <= 0) break;
      in.append(buf, size_t(n));
    }
    size_t pos = 0, lf;
    while ((lf = in.find("\r\n", pos)) != std::string::npos) {
      const std::string_view l(in.data() + pos, lf - pos);
      pos = lf + 2;
      if (!l.starts_with("Qor.Resp:1=")) continue;
      uint32_t v = 0;
      std::from_chars(l.data() + 11, l.data() + l.size(), v);
      if (v < first || v - first >= sent_at.size()) continue;
      const auto at = Clock::now();
      delays.push_back(std::chrono::duration<double, std::milli>(at - sent_at[v - first]).count());
      fig.gap = std::max(fig.gap, std::chrono::duration<double, std::milli>(at - last_line).count());
      last_line = at;
    }
    in.erase(0, pos);
    std::this_thread::sleep_until(start + std::chrono::milliseconds(tick + 1));
  }
  fig.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  fig.sets = long(sent_at.size());
  fig.lines = long(delays.size());
  if (!delays.empty()) {
    std::sort(delays.begin(), delays.end());
    fig.p50 = delays[delays.size() / 2];
    fig.p99 = delays[delays.size() * 99 / 100];
    fig.max = delays.back();
  }
  if (delays.size() < sent_at.size()) fig.gap = std::max(fig.gap, fig.seconds * 1000);
  return fig;
}

}  // namespace kovo::bench
