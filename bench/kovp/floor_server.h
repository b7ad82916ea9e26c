#pragma once
// The floor of the KOVP load figures: the same clients against a bare fan-out on one
// thread that writes every value line to every connection as soon as it is read, and
// answers a registration with "Qor.Vivo:" and an empty "Qor.Resp:". With one client it
// is a bare loopback round trip. A figure read beside its floor shows how far it is
// from what loopback and the scheduler of this machine allow.
#include <cstdint>
#include <thread>

namespace kovo::bench {

class FloorServer {
 public:
  FloorServer();  // listens on 127.0.0.1 on a free port and serves on its own thread
  ~FloorServer();
  FloorServer(const FloorServer&) = delete;
  FloorServer& operator=(const FloorServer&) = delete;
  uint16_t port() const { return port_; }

 private:
  void Run();
  int listen_fd_ = -1;
  int epoll_fd_ = -1;
  int stop_fd_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
};

}  // namespace kovo::bench
