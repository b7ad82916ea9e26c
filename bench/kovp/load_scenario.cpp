#include "load_scenario.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "bench_support.h"

namespace kovo::bench {

namespace {

using Clock = std::chrono::steady_clock;

int ConnectTo(const std::string& host, uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &res) != 0) return -1;
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  const bool ok = ::connect(fd, res->ai_addr, res->ai_addrlen) == 0;
  ::freeaddrinfo(res);
  if (!ok) {
    ::close(fd);
    return -1;
  }
  SetNoDelay(fd);
  return fd;
}

// Reads until `count` complete lines arrived (the registration's two answers).
bool ReadLines(int fd, int count, std::string& rest) {
  char buf[4096];
  while (count > 0) {
    size_t lf;
    while (count > 0 && (lf = rest.find('\n')) != std::string::npos) {
      rest.erase(0, lf + 1);
      --count;
    }
    if (count == 0) break;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 10000) <= 0) return false;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return false;
    rest.append(buf, size_t(n));
  }
  return true;
}

std::string Registration(const LoadOptions& o) {
  std::string s = "Qor.Inicio:";
  for (int i = 0; i < o.variables; ++i) s += std::to_string(o.first_variable + i) + ":";
  return s + "\r\n";
}

}  // namespace

LoadResult RunLoad(const LoadOptions& o) {
  LoadResult result;
  std::vector<int> fds;
  for (int i = 0; i < o.clients; ++i) {
    const int fd = ConnectTo(o.host, o.port);
    if (fd < 0) {
      result.error = "cannot connect to " + o.host + ":" + std::to_string(o.port);
      for (int f : fds) ::close(f);
      return result;
    }
    fds.push_back(fd);
  }
  const std::string reg = Registration(o);
  for (int fd : fds) {
    std::string rest;
    if (!SendAll(fd, reg) || !ReadLines(fd, 2, rest)) {
      result.error = "registration failed";
      for (int f : fds) ::close(f);
      return result;
    }
  }

  std::atomic<bool> stop{false};
  std::atomic<bool> measuring{false};
  std::vector<std::atomic<uint64_t>> counts(size_t(o.clients));
  // Arrivals (value, time) per client, for the time to the last client; with more than
  // one set in flight every 16th set is recorded.
  const uint32_t sample = o.window > 1 ? 16 : 1;
  std::vector<std::vector<std::pair<uint32_t, Clock::time_point>>> arrivals(size_t(o.clients));
  auto note = [&](size_t client, std::string_view line, Clock::time_point at) {
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) return;
    uint32_t v = 0;
    std::from_chars(line.data() + eq + 1, line.data() + line.size(), v);
    if (v % sample == 0) arrivals[client].emplace_back(v, at);
  };
  // Every client but the setter, shared by a few reader threads (one thread per
  // client would measure the scheduler more than the server): count value lines.
  std::vector<std::thread> readers;
  const int groups = std::min(o.clients - 1, 4);
  for (int g = 0; g < groups; ++g) {
    readers.emplace_back([&, g] {
      const int ep = ::epoll_create1(0);
      std::vector<std::string> in(size_t(o.clients));
      for (int i = 1 + g; i < o.clients; i += groups) {
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u32 = uint32_t(i);
        ::epoll_ctl(ep, EPOLL_CTL_ADD, fds[size_t(i)], &ev);
        arrivals[size_t(i)].reserve(1 << 16);
      }
      char buf[65536];
      epoll_event events[64];
      while (!stop.load(std::memory_order_relaxed)) {
        const int n = ::epoll_wait(ep, events, 64, 50);
        for (int e = 0; e < n; ++e) {
          const size_t i = events[e].data.u32;
          const ssize_t got = ::recv(fds[i], buf, sizeof buf, MSG_DONTWAIT);
          if (got <= 0) continue;
          const auto at = Clock::now();
          if (!measuring.load(std::memory_order_relaxed)) continue;
          counts[i].fetch_add(uint64_t(std::count(buf, buf + got, '\n')),
                              std::memory_order_relaxed);
          std::string& rest = in[i];
          rest.append(buf, size_t(got));
          size_t pos = 0, lf;
          while ((lf = rest.find('\n', pos)) != std::string::npos) {
            note(i, std::string_view(rest.data() + pos, lf - pos), at);
            pos = lf + 1;
          }
          rest.erase(0, pos);
        }
      }
      ::close(ep);
    });
  }

  // The setter: values are sequence numbers, so each value line names its set.
  const int fd = fds[0];
  constexpr size_t kRing = 1 << 16;
  std::vector<Clock::time_point> sent(kRing);
  std::vector<Clock::time_point> sent_measured;  // by value, for the sampled sets
  sent_measured.reserve(1 << 20);
  uint64_t first_measured = 0;
  std::vector<double> rtts;
  rtts.reserve(1 << 22);
  uint64_t seq = 0, answered = 0, sets_measured = 0;
  std::string in;
  char buf[65536];
  const auto start = Clock::now();
  const auto measure_from = start + std::chrono::duration<double>(o.warmup_seconds);
  const auto end = measure_from + std::chrono::duration<double>(o.seconds);
  Clock::time_point measured_start{};
  bool failed = false;
  std::string batch;
  while (!failed) {
    const auto now = Clock::now();
    if (now >= end) break;
    if (!measuring && now >= measure_from) {
      measuring = true;
      measured_start = now;
      first_measured = seq + 1;
    }
    // Fill the window.
    batch.clear();
    while (seq - answered < uint64_t(o.window)) {
      ++seq;
      const int var = o.first_variable + int(seq % uint64_t(o.variables));
      batch += "Qor.Resp:" + std::to_string(var) + "=" + std::to_string(int32_t(seq & 0x7fffffff)) +
               ":\r\n";
      sent[seq % kRing] = Clock::now();
      if (measuring) {
        ++sets_measured;
        if (seq - first_measured < (uint64_t(1) << 31)) {
          if (sent_measured.size() <= seq - first_measured) sent_measured.resize(seq - first_measured + 1);
          sent_measured[seq - first_measured] = sent[seq % kRing];
        }
      }
    }
    if (!batch.empty() && !SendAll(fd, batch)) failed = true;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) {
      failed = true;
      break;
    }
    const auto arrived = Clock::now();
    in.append(buf, size_t(n));
    size_t pos = 0, lf;
    while ((lf = in.find('\n', pos)) != std::string::npos) {
      std::string_view line(in.data() + pos, lf - pos);
      pos = lf + 1;
      const size_t eq = line.find('=');
      if (eq == std::string_view::npos) continue;
      uint64_t v = 0;
      std::from_chars(line.data() + eq + 1, line.data() + line.size(), v);
      ++answered;
      if (measuring) {
        note(0, line, arrived);
        counts[0].fetch_add(1, std::memory_order_relaxed);
        rtts.push_back(std::chrono::duration<double, std::micro>(arrived - sent[v % kRing]).count());
      }
    }
    in.erase(0, pos);
  }
  const auto measured_end = Clock::now();
  stop = true;
  for (auto& t : readers) t.join();
  for (int f : fds) ::close(f);
  if (failed) {
    result.error = "the server closed the setter's connection";
    return result;
  }

  result.seconds = std::chrono::duration<double>(measured_end - measured_start).count();
  for (auto& c : counts) result.lines += c.load();
  result.sets = sets_measured;
  result.lines_per_second = double(result.lines) / result.seconds;
  result.sets_per_second = double(result.sets) / result.seconds;
  if (!rtts.empty()) {
    std::sort(rtts.begin(), rtts.end());
    result.rtt_median_us = rtts[rtts.size() / 2];
    result.rtt_p99_us = rtts[std::min(rtts.size() - 1, rtts.size() * 99 / 100)];
    result.rtt_max_us = rtts.back();
  }
  // The last arrival of each sampled set that reached every client.
  {
    std::vector<std::pair<int, Clock::time_point>> last(sent_measured.size());
    for (const auto& list : arrivals)
      for (const auto& [v, at] : list) {
        const uint64_t k = uint64_t(v) - first_measured;
        if (uint64_t(v) < first_measured || k >= last.size()) continue;
        auto& [n, t] = last[k];
        ++n;
        if (at > t) t = at;
      }
    std::vector<double> to_last;
    for (size_t k = 0; k < last.size(); ++k)
      if (last[k].first == o.clients)
        to_last.push_back(
            std::chrono::duration<double, std::micro>(last[k].second - sent_measured[k]).count());
    if (!to_last.empty()) {
      std::sort(to_last.begin(), to_last.end());
      result.last_median_us = to_last[to_last.size() / 2];
      result.last_p99_us = to_last[std::min(to_last.size() - 1, to_last.size() * 99 / 100)];
    }
  }
  result.ok = true;
  return result;
}

std::string FormatLoadResult(const LoadOptions& o, const LoadResult& r) {
  if (!r.ok) return "load failed: " + r.error;
  char text[512];
  std::snprintf(text, sizeof text,
                "%d clients x %d variables, window %d, %.1f s: %.0f value lines/s delivered, "
                "%.0f sets/s, round trip median %.1f us, p99 %.1f us, max %.1f us; "
                "to the last client median %.1f us, p99 %.1f us",
                o.clients, o.variables, o.window, r.seconds, r.lines_per_second,
                r.sets_per_second, r.rtt_median_us, r.rtt_p99_us, r.rtt_max_us,
                r.last_median_us, r.last_p99_us);
  return text;
}

}  // namespace kovo::bench
