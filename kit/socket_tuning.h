#pragma once
// Tuning shared by every network user. Takes POSIX socket descriptors (a Qt socket's
// socketDescriptor() works too). Tuning never fails from the caller's view: an option
// that the system refuses is skipped. The descriptors 0 and -1 (no socket) are left alone.

namespace kovo {

// Receive and send buffers of 1 MiB. Linux does not report ICMP port-unreachable on
// unconnected UDP sockets, so nothing has to be switched off for that.
void TuneUdpSocket(int fd);

// No-delay on; keep-alive on, first probe after 10 s idle, then one probe a second.
void TuneTcpSocket(int fd);

}  // namespace kovo
