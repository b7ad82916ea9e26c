#pragma once
// A kovo server played on loopback for the monitor's benchmarks: sends datagrams to the
// monitor and reads what it answers.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "bench_support.h"

namespace kovo::bench {

class ServerPeer {
 public:
  // Bound to `own_ip`, a loopback address (127.x.y.z), on a port the kernel picks.
  explicit ServerPeer(uint16_t monitor_port, const char* own_ip = "127.0.0.1") {
    fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in self{};
    self.sin_family = AF_INET;
    ::inet_pton(AF_INET, own_ip, &self.sin_addr);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&self), sizeof self);
    to_.sin_family = AF_INET;
    to_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to_.sin_port = htons(monitor_port);
  }
  ~ServerPeer() { ::close(fd_); }
  ServerPeer(const ServerPeer&) = delete;
  ServerPeer& operator=(const ServerPeer&) = delete;

  uint16_t port() const {
    sockaddr_in self{};
    socklen_t len = sizeof self;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&self), &len);
    return ntohs(self.sin_port);
  }

  void send(const std::string& t) {
    ::sendto(fd_, t.data(), t.size(), 0, reinterpret_cast<const sockaddr*>(&to_), sizeof to_);
  }
  // How many of the datagrams waiting now are `t`; reads them all.
  int count(const std::string& t) {
    char buf[2048];
    int n = 0;
    for (;;) {
      const ssize_t got = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
      if (got < 0) return n;
      n += std::string(buf, size_t(got)) == t;
    }
  }
  // Whether `t` is among the datagrams waiting now; reads them all.
  bool got(const std::string& t) { return count(t) > 0; }
  // Waits up to `limit_ms` for the datagram `text`; its time in ms, or -1.
  double wait_for(const std::string& text, int limit_ms) {
    const auto t0 = Clock::now();
    char buf[2048];
    for (;;) {
      const double left = limit_ms - MsSince(t0);
      if (left <= 0) return -1;
      timeval tv{0, long(std::min(left, 100.0) * 1000)};
      ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n >= 0 && std::string(buf, size_t(n)) == text) return MsSince(t0);
    }
  }

 private:
  int fd_;
  sockaddr_in to_{};
};

}  // namespace kovo::bench
