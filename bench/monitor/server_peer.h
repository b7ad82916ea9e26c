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
#include <vector>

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
  // The datagrams waiting now; reads them all.
  std::vector<std::string> read_all() {
    char buf[2048];
    std::vector<std::string> out;
    for (;;) {
      const ssize_t got = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
      if (got < 0) return out;
      out.emplace_back(buf, size_t(got));
    }
  }
  // How many of the datagrams waiting now are `t` (or start with it, with `prefix`);
  // reads them all.
  int count(const std::string& t, bool prefix = false) {
    int n = 0;
    for (const std::string& d : read_all()) n += prefix ? d.starts_with(t) : d == t;
    return n;
  }
  // Answers what a server answers: "PING<rest>" with "PONG<rest>:", "LISTDEVICES" with an
  // empty card list. Reads every datagram waiting now; true when a "PING" was among them.
  bool answer_as_server() {
    bool pinged = false;
    for (const std::string& d : read_all()) {
      if (d.starts_with("PING")) {
        pinged = true;
        send("PONG" + d.substr(4) + ":");
      } else if (d == "LISTDEVICES") {
        send("CDEVICES:Ver 9.0 B4");
      }
    }
    return pinged;
  }
  // Whether `t` is among the datagrams waiting now; reads them all.
  bool got(const std::string& t) { return count(t) > 0; }
  // Waits up to `limit_ms` for the datagram `text` (or one starting with it, with
  // `prefix`; a "PING" is echoed as a server does); its time in ms, or -1.
  double wait_for(const std::string& text, int limit_ms, bool prefix = false) {
    const auto t0 = Clock::now();
    char buf[2048];
    for (;;) {
      const double left = limit_ms - MsSince(t0);
      if (left <= 0) return -1;
      timeval tv{0, long(std::min(left, 100.0) * 1000)};
      ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n < 0) continue;
      const std::string got(buf, size_t(n));
      if (got.starts_with("PING")) send("PONG" + got.substr(4) + ":");
      if (prefix ? got.starts_with(text) : got == text) return MsSince(t0);
    }
  }

 private:
  int fd_;
  sockaddr_in to_{};
};

}  // namespace kovo::bench
