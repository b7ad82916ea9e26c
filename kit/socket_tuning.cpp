#include "socket_tuning.h"

#include <netinet/in.h>
#include <linux/tcp.h>
#include <sys/socket.h>

#include <cstddef>

namespace kovo {
namespace {

constexpr int kUdpBufferBytes = 0x100000;
constexpr int kKeepAliveIdleSeconds = 10;
constexpr int kKeepAliveIntervalSeconds = 1;
// The peer is given up after ten unanswered probes, as on the systems the KOVP
// clients first ran on.
constexpr int kKeepAliveProbes = 10;

bool IsSocketHandle(int fd) { return fd != 0 && fd != -1; }

void SetInt(int fd, int level, int name, int value) {
  (void)setsockopt(fd, level, name, &value, sizeof value);
}

}  // namespace

void TuneUdpSocket(int fd) {
  if (!IsSocketHandle(fd)) return;
  SetInt(fd, SOL_SOCKET, SO_RCVBUF, kUdpBufferBytes);
  SetInt(fd, SOL_SOCKET, SO_SNDBUF, kUdpBufferBytes);
}

void TuneTcpSocket(int fd) {
  if (!IsSocketHandle(fd)) return;
  SetInt(fd, IPPROTO_TCP, TCP_NODELAY, 1);
  SetInt(fd, SOL_SOCKET, SO_KEEPALIVE, 1);
  SetInt(fd, IPPROTO_TCP, TCP_KEEPIDLE, kKeepAliveIdleSeconds);
  SetInt(fd, IPPROTO_TCP, TCP_KEEPINTVL, kKeepAliveIntervalSeconds);
  SetInt(fd, IPPROTO_TCP, TCP_KEEPCNT, kKeepAliveProbes);
}

std::optional<uint64_t> TcpBytesAcked(int fd) {
  if (!IsSocketHandle(fd)) return std::nullopt;
  tcp_info info{};
  socklen_t len = sizeof info;
  if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) != 0 ||
      len < offsetof(tcp_info, tcpi_bytes_acked) + sizeof info.tcpi_bytes_acked)
    return std::nullopt;
  return info.tcpi_bytes_acked;
}

}  // namespace kovo
