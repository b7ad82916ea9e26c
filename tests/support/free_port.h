#pragma once
// A loopback port for a program that a test starts, free a moment ago.
//
// A port asked of the kernel (bind to 0) comes from the range it also hands to every
// client socket, so a parallel test's connection or datagram socket can take it before
// the program binds it. These ports are drawn at random below that range instead, where
// only another test drawing the same number could collide.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <random>

namespace kovo::test {

namespace free_port_detail {

// Binds a socket of `type` to the port on every IPv4 address, the widest claim a program
// could make; false when anything holds it.
inline bool can_bind(int type, uint16_t port) {
  const int fd = ::socket(AF_INET, type, 0);
  if (fd < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  a.sin_port = htons(port);
  const bool ok = ::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

inline int ephemeral_low() {
  std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
  int low = 32768;
  range >> low;
  return low;
}

}  // namespace free_port_detail

// `tcp`: the TCP port and the UDP port of the number are both free (kovo's KOVP port is
// also its device link's); otherwise the UDP port is.
inline uint16_t free_port(bool tcp) {
  using namespace free_port_detail;
  constexpr int kLow = 20000;
  const int high = ephemeral_low() - 1;
  static std::mt19937 random{std::random_device{}() ^ unsigned(getpid())};
  if (high > kLow) {
    std::uniform_int_distribution<int> pick(kLow, high);
    for (int tries = 0; tries < 200; ++tries) {
      const auto port = uint16_t(pick(random));
      if (can_bind(SOCK_DGRAM, port) && (!tcp || can_bind(SOCK_STREAM, port))) return port;
    }
  }
  // No room below the client range: the kernel's choice.
  const int fd = ::socket(AF_INET, tcp ? SOCK_STREAM : SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

}  // namespace kovo::test
