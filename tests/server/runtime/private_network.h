#pragma once
// Programs started in a network namespace of their own (a user namespace maps the test's
// user to its root), where this machine allows one: what they open is reachable from
// nowhere else, default ports meet no other test's, and what they send, broadcasts
// included, stays inside.
#include <sched.h>
#include <sys/types.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kovo::test {

// The shell commands that make the namespace's network: loopback only.
inline const std::string kLoopbackOnly = "ip link set lo up";
// Loopback, and a link with an address and a default route, so that a broadcast to
// 255.255.255.255 goes out somewhere (a documentation range: nothing answers there).
inline const std::string kLinkWithDefaultRoute =
    "ip link set lo up && ip link add va type veth peer name vb && ip link set va up && "
    "ip link set vb up && ip addr add 198.51.100.1/24 dev va && "
    "ip route add default via 198.51.100.2 dev va";

// Whether this machine lets a test make such a namespace with `network`.
inline bool PrivateNetworkAvailable(const std::string& network = kLoopbackOnly) {
  return std::system(("unshare -rn sh -c '" + network + "' >/dev/null 2>&1").c_str()) == 0;
}

struct Launch {
  std::vector<std::string> args;
  std::string program;
};

// `program` with `args`, started in a private network made by `network` (shell commands,
// which may also change the environment). Where the machine allows none, the program is
// started as it is.
inline Launch InPrivateNetwork(std::vector<std::string> args, const std::string& program,
                               const std::string& network = kLoopbackOnly) {
  static const bool available = PrivateNetworkAvailable();
  if (!available) return {std::move(args), program};
  std::vector<std::string> wrapped = {"-rn", "sh", "-c", network + " && exec \"$0\" \"$@\"",
                                      program};
  wrapped.insert(wrapped.end(), args.begin(), args.end());
  return {std::move(wrapped), "unshare"};
}

// The child process of this one whose program is `name`; 0 when none.
inline pid_t child_named(const std::string& name) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string id = entry.path().filename().string();
    if (id.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t open = text.find('('), close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    if (parent == ::getpid() && text.substr(open + 1, close - open - 1) == name)
      return pid_t(std::stol(id));
  }
  return 0;
}

// What `make` returns (a socket, say), run on a thread that has joined the network of
// process `pid`: a socket made there stays there. -1 when the thread cannot join it
// (joining a namespace another user namespace owns takes root).
inline int InNetworkOf(pid_t pid, const std::function<int()>& make) {
  int result = -1;
  std::thread([&] {
    const std::string path = "/proc/" + std::to_string(pid) + "/ns/net";
    const int ns = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (ns < 0) return;
    if (::setns(ns, CLONE_NEWNET) == 0) result = make();
    ::close(ns);
  }).join();
  return result;
}

}  // namespace kovo::test
