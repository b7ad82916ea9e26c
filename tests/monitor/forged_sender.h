#pragma once
// UDP datagrams with a source address and port of the test's choosing, sent over a raw
// socket as a forger on the network sends them: nothing listens at the source, so the
// forger never sees an answer. Loopback destinations only.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/udp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace kovo::test {

// The n-th forged host of 127.<subnet>.0.0/16: 127.<subnet>.0.1 onwards, 250 to a third
// byte (no .0 or broadcast-like last byte).
inline std::string ForgedHost(int subnet, int n) {
  return "127." + std::to_string(subnet) + "." + std::to_string(n / 250 % 250) + "." +
         std::to_string(1 + n % 250);
}

class ForgedSender {
 public:
  // A raw socket needs CAP_NET_RAW; without it ok() is false.
  ForgedSender() : fd_(::socket(AF_INET, SOCK_RAW, IPPROTO_RAW)) {}
  ~ForgedSender() {
    if (fd_ >= 0) ::close(fd_);
  }
  ForgedSender(const ForgedSender&) = delete;
  ForgedSender& operator=(const ForgedSender&) = delete;
  bool ok() const { return fd_ >= 0; }

  // `text` from from_ip:from_port to 127.0.0.1:to_port.
  bool send(const std::string& from_ip, uint16_t from_port, uint16_t to_port, std::string_view text) {
    std::vector<unsigned char> packet(sizeof(iphdr) + sizeof(udphdr) + text.size());
    iphdr ip{};
    ip.version = 4;
    ip.ihl = 5;
    ip.ttl = 64;
    ip.protocol = IPPROTO_UDP;
    ip.tot_len = htons(uint16_t(packet.size()));  // the kernel fills in id and checksum
    if (::inet_pton(AF_INET, from_ip.c_str(), &ip.saddr) != 1) return false;
    ip.daddr = htonl(INADDR_LOOPBACK);
    udphdr udp{};
    udp.source = htons(from_port);
    udp.dest = htons(to_port);
    udp.len = htons(uint16_t(sizeof(udphdr) + text.size()));  // no checksum: allowed on IPv4
    std::memcpy(packet.data(), &ip, sizeof ip);
    std::memcpy(packet.data() + sizeof ip, &udp, sizeof udp);
    std::memcpy(packet.data() + sizeof ip + sizeof udp, text.data(), text.size());
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::sendto(fd_, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                    sizeof to) == ssize_t(packet.size());
  }

 private:
  int fd_;
};

}  // namespace kovo::test
