#pragma once
// A peer machine that can vanish: a network namespace joined to this one by a veth pair,
// made by the test and removed with it. Its link taken down, nothing it was sent is ever
// acknowledged, as when a machine loses power or its cable. Needs root (CAP_NET_ADMIN)
// and the `ip` program; ok() says whether the namespace could be made.
#include <fcntl.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "kovp_test_support.h"

namespace kovo::test {

class VanishingPeer {
 public:
  VanishingPeer() {
    // A /30 of the benchmarking range per process, so that runs side by side do not meet.
    const unsigned index = unsigned(::getpid()) % 32768;
    const unsigned base = index * 4;
    const std::string prefix =
        "198." + std::to_string(18 + (base >> 16)) + "." + std::to_string((base >> 8) & 255) + ".";
    host_ip_ = prefix + std::to_string((base & 255) + 1);
    peer_ip_ = prefix + std::to_string((base & 255) + 2);
    const std::string id = std::to_string(::getpid());
    name_ = "kovpt" + id;
    host_if_ = "kvh" + id;
    peer_if_ = "kvp" + id;
    made_ = Run("ip netns add " + name_);
    ok_ = made_ && Run("ip link add " + host_if_ + " type veth peer name " + peer_if_) &&
          Run("ip link set " + peer_if_ + " netns " + name_) &&
          Run("ip addr add " + host_ip_ + "/30 dev " + host_if_) &&
          Run("ip link set " + host_if_ + " up") &&
          Run(InNamespace("ip addr add " + peer_ip_ + "/30 dev " + peer_if_)) &&
          Run(InNamespace("ip link set " + peer_if_ + " up")) &&
          Run(InNamespace("ip link set lo up"));
  }
  ~VanishingPeer() {
    Run("ip link del " + host_if_);
    if (made_) Run("ip netns del " + name_);
  }
  VanishingPeer(const VanishingPeer&) = delete;
  VanishingPeer& operator=(const VanishingPeer&) = delete;

  bool ok() const { return ok_; }
  // The address of this machine's end, where a server listens for the peer.
  const std::string& host_ip() const { return host_ip_; }
  const std::string& peer_ip() const { return peer_ip_; }

  // A connection from inside the namespace to host_ip():port.
  std::unique_ptr<LinePeer> Connect(uint16_t port) {
    const int own = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    const int inside = ::open(("/run/netns/" + name_).c_str(), O_RDONLY | O_CLOEXEC);
    int fd = -1;
    if (own >= 0 && inside >= 0 && ::setns(inside, CLONE_NEWNET) == 0) {
      fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      ::setns(own, CLONE_NEWNET);
    }
    if (own >= 0) ::close(own);
    if (inside >= 0) ::close(inside);
    if (fd < 0) return nullptr;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    ::inet_pton(AF_INET, host_ip_.c_str(), &a.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      ::close(fd);
      return nullptr;
    }
    return std::make_unique<LinePeer>(fd);
  }
  // The peer's machine is gone: its end of the link goes down.
  bool Vanish() { return Run(InNamespace("ip link set " + peer_if_ + " down")); }

 private:
  std::string InNamespace(const std::string& command) const {
    return "ip netns exec " + name_ + " " + command;
  }
  static bool Run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
  }

  std::string name_, host_if_, peer_if_, host_ip_, peer_ip_;
  bool made_ = false;
  bool ok_ = false;
};

}  // namespace kovo::test
