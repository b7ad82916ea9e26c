#pragma once
// What loopback UDP carries between the test's servers, seen as the kernel delivers it:
// a raw socket gets a copy of every UDP datagram to this host, and a filter in the kernel
// keeps those from or to the watched ports, so that other programs' traffic cannot fill
// its queue. Needs CAP_NET_RAW; without it ok() is false.
#include <linux/filter.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/udp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string_view>
#include <utility>
#include <vector>

#include "device_link_budget.h"

namespace kovo::test {

class LoopbackTap {
 public:
  explicit LoopbackTap(std::vector<uint16_t> ports)
      : fd_(::socket(AF_INET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_UDP)),
        ports_(std::move(ports)) {
    if (fd_ < 0) return;
    const int size = 32 << 20;
    if (::setsockopt(fd_, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
      ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    // X := the IP header's length; accept when the source or destination port is watched.
    const auto n = uint8_t(ports_.size());
    std::vector<sock_filter> code;
    code.push_back(BPF_STMT(BPF_LDX | BPF_B | BPF_MSH, 0));
    for (uint32_t field : {0u, 2u}) {
      code.push_back(BPF_STMT(BPF_LD | BPF_H | BPF_IND, field));
      for (uint8_t i = 0; i < n; ++i) {
        // To the accepting return: past the rest of this list, and of the second one.
        const auto jump = uint8_t((n - 1 - i) + (field == 0 ? 1 + n : 0) + 1);
        code.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ports_[i], jump, 0));
      }
    }
    code.push_back(BPF_STMT(BPF_RET | BPF_K, 0));
    code.push_back(BPF_STMT(BPF_RET | BPF_K, 0x40000));
    const sock_fprog program{uint16_t(code.size()), code.data()};
    ::setsockopt(fd_, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program);
    // What came before the filter.
    while (::recv(fd_, buffer_.data(), buffer_.size(), 0) > 0) {
    }
  }
  ~LoopbackTap() {
    if (fd_ >= 0) ::close(fd_);
  }
  LoopbackTap(const LoopbackTap&) = delete;
  LoopbackTap& operator=(const LoopbackTap&) = delete;
  bool ok() const { return fd_ >= 0; }

  // Reads what came; each datagram goes to `on_datagram` when set.
  void drain() {
    for (;;) {
      const ssize_t n = ::recv(fd_, buffer_.data(), buffer_.size(), 0);
      if (n < ssize_t(sizeof(iphdr))) return;
      const size_t header = size_t(buffer_[0] & 0x0F) * 4;
      if (size_t(n) < header + sizeof(udphdr)) continue;
      const auto* udp = reinterpret_cast<const udphdr*>(buffer_.data() + header);
      const uint16_t from = ntohs(udp->source), to = ntohs(udp->dest);
      if (!watched(from) && !watched(to)) continue;
      const std::string_view text(reinterpret_cast<const char*>(buffer_.data()) + header +
                                      sizeof(udphdr),
                                  size_t(n) - header - sizeof(udphdr));
      Flow& f = flows_[{from, to}];
      ++f.datagrams;
      f.weight += ReplyBudget::Weight(text.size());
      if (on_datagram) on_datagram(from, to, text);
    }
  }
  // Datagrams and their weight (with IPv4 and UDP headers) from one port to another.
  struct Flow {
    uint64_t datagrams = 0, weight = 0;
  };
  Flow flow(uint16_t from, uint16_t to) const {
    const auto it = flows_.find({from, to});
    return it == flows_.end() ? Flow{} : it->second;
  }
  void restart() { flows_.clear(); }

  std::function<void(uint16_t from, uint16_t to, std::string_view text)> on_datagram;

 private:
  bool watched(uint16_t port) const {
    for (uint16_t p : ports_)
      if (p == port) return true;
    return false;
  }

  int fd_;
  std::vector<uint16_t> ports_;
  std::vector<unsigned char> buffer_ = std::vector<unsigned char>(65536);
  std::map<std::pair<uint16_t, uint16_t>, Flow> flows_;
};

}  // namespace kovo::test
