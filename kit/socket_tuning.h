#pragma once
// Tuning shared by every network user. Takes POSIX socket descriptors (a Qt socket's
// socketDescriptor() works too). Tuning never fails from the caller's view: an option
// that the system refuses is skipped. The descriptors 0 and -1 (no socket) are left alone.

#include <cstdint>
#include <optional>

namespace kovo {

// Receive and send buffers of 1 MiB. Linux does not report ICMP port-unreachable on
// unconnected UDP sockets, so nothing has to be switched off for that.
void TuneUdpSocket(int fd);

// No-delay on; keep-alive on, first probe after 10 s idle, then one probe a second.
void TuneTcpSocket(int fd);

// Bytes of a TCP connection's output that its peer has acknowledged so far; nullopt when
// the system does not tell. It grows only while the peer takes what it is sent.
std::optional<uint64_t> TcpBytesAcked(int fd);

}  // namespace kovo
