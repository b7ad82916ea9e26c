#include "floor_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <string>
#include <string_view>

#include "bench_support.h"

namespace kovo::bench {

FloorServer::FloorServer() {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::listen(listen_fd_, 128);
  socklen_t len = sizeof a;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
  epoll_fd_ = ::epoll_create1(EPOLL_CLOEXEC);
  stop_fd_ = ::eventfd(0, EFD_CLOEXEC);
  for (int fd : {listen_fd_, stop_fd_}) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = fd;
    ::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &ev);
  }
  thread_ = std::thread([this] { Run(); });
}

FloorServer::~FloorServer() {
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(stop_fd_, &one, sizeof one);
  thread_.join();
  for (int fd : {listen_fd_, epoll_fd_, stop_fd_}) ::close(fd);
}

void FloorServer::Run() {
  std::map<int, std::string> clients;  // fd -> unread input
  epoll_event events[64];
  char buf[65536];
  std::string out;
  for (;;) {
    const int n = ::epoll_wait(epoll_fd_, events, 64, -1);
    for (int i = 0; i < n; ++i) {
      const int fd = events[i].data.fd;
      if (fd == stop_fd_) {
        for (auto& [c, in] : clients) ::close(c);
        return;
      }
      if (fd == listen_fd_) {
        const int c = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) continue;
        SetNoDelay(c);
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.fd = c;
        ::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, c, &ev);
        clients[c];
        continue;
      }
      const ssize_t got = ::recv(fd, buf, sizeof buf, 0);
      if (got <= 0) {
        ::epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, fd, nullptr);
        ::close(fd);
        clients.erase(fd);
        continue;
      }
      std::string& in = clients[fd];
      in.append(buf, size_t(got));
      out.clear();
      size_t pos = 0, lf;
      while ((lf = in.find('\n', pos)) != std::string::npos) {
        const std::string_view line(in.data() + pos, lf + 1 - pos);
        pos = lf + 1;
        if (line.starts_with("Qor.Inicio:")) SendAll(fd, "Qor.Vivo:\r\nQor.Resp:\r\n");
        else if (line.starts_with("Qor.Resp:")) out.append(line);
      }
      in.erase(0, pos);
      if (!out.empty())
        for (auto& [c, rest] : clients) SendAll(c, out);
    }
  }
}

}  // namespace kovo::bench
