#pragma once
// Tests that play many peers of the device link, each on an address of its own; POSIX
// sockets, read without an event loop.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>

#include "device_link_budget.h"

namespace kovo::test {

// A UDP socket of its own loopback address; counts what it hears, and hands each
// datagram to `on_datagram` when set.
class Peer {
 public:
  explicit Peer(const std::string& address) : address_(address) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    // A card list comes as 257 datagrams at once: room for several.
    const int size = 4 << 20;
    if (::setsockopt(fd_, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
      ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    ::inet_pton(AF_INET, address.c_str(), &at.sin_addr);
    bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0;
  }
  ~Peer() { ::close(fd_); }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  bool bound() const { return bound_; }
  const std::string& address() const { return address_; }
  uint16_t port() const {
    sockaddr_in at{};
    socklen_t length = sizeof at;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&at), &length);
    return ntohs(at.sin_port);
  }
  void send(uint16_t port, const std::string& text) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::sendto(fd_, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    sent_bytes += text.size();
  }
  void drain() {
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n < 0) return;
      const std::string d(buffer, size_t(n));
      ++datagrams;
      bytes += size_t(n);
      if (on_datagram) on_datagram(d);
    }
  }
  // What the server's budget counts for the datagrams heard so far.
  uint64_t weight() const { return bytes + datagrams * ReplyBudget::kHeaderBytes; }

  std::function<void(const std::string&)> on_datagram;
  uint64_t datagrams = 0, bytes = 0, sent_bytes = 0;

 private:
  std::string address_;
  int fd_ = -1;
  bool bound_ = false;
};

}  // namespace kovo::test
