#pragma once
// Loopback peers for the KOVP tests: a line client on a plain socket and a listening
// socket that plays a remote KOVP server. While they wait they run the main thread's
// event loop, so an in-process server on that thread keeps working.
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>

#include "kovo_process.h"  // QtApp
#include "kovp_server.h"
#include "repeated_line_limiter.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kovo::test {

// The events that the log lines containing `part` stand for, as the repeated-line
// limiter writes them: one for each line, plus the count of similar lines not shown.
inline size_t LoggedEvents(const std::vector<std::string>& lines, std::string_view part) {
  size_t total = 0;
  for (const std::string& l : lines)
    if (l.find(part) != std::string::npos) total += RepeatedLineLimiter::LinesMeant(l);
  return total;
}

// A KOVP server listening on 127.0.0.1, on a port of the system's choice.
inline KovpServerConfig LoopbackServerConfig() {
  KovpServerConfig config;
  config.local_ip = false;
  config.kovp_ip = "127.0.0.1";
  config.port = 0;
  return config;
}

// Runs the event loop for `ms` (as a server's own loop does: it waits, so output left
// for the loop's sleep is written).
inline void Pump(int ms = 1) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// Pumps until `done` holds; the limit only ends a test that would hang.
template <class F>
bool PumpUntil(F done, int limit_ms = 5000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return done();
    Pump(1);
  }
  return true;
}

// One TCP peer speaking lines.
class LinePeer {
 public:
  explicit LinePeer(int fd = -1) : fd_(fd) {
    if (fd_ >= 0) ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
  }
  // Connects to 127.0.0.1:port. `rcvbuf` > 0 shrinks the receive buffer first; `from`
  // names the loopback address (127/8) that the connection comes from.
  static std::unique_ptr<LinePeer> Connect(uint16_t port, int rcvbuf = 0,
                                           const char* from = nullptr) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (rcvbuf > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
    if (from != nullptr) {
      sockaddr_in own{};
      own.sin_family = AF_INET;
      ::inet_pton(AF_INET, from, &own.sin_addr);
      if (::bind(fd, reinterpret_cast<sockaddr*>(&own), sizeof own) != 0) {
        ::close(fd);
        return nullptr;
      }
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      ::close(fd);
      return nullptr;
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return std::make_unique<LinePeer>(fd);
  }
  ~LinePeer() { Close(); }
  LinePeer(const LinePeer&) = delete;
  LinePeer& operator=(const LinePeer&) = delete;

  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  // Closes with a reset instead of an orderly end.
  void Reset() {
    linger l{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    Close();
  }

  bool Send(std::string_view text) {
    size_t off = 0;
    while (off < text.size()) {
      const ssize_t n = ::send(fd_, text.data() + off, text.size() - off, MSG_NOSIGNAL);
      if (n > 0) {
        off += size_t(n);
      } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        Pump(1);
      } else {
        return false;
      }
    }
    return true;
  }

  // The next line without its CR LF; nullopt when the peer closed or the limit passed.
  std::optional<std::string> Line(int limit_ms = 5000) {
    std::optional<std::string> line;
    PumpUntil([&] { return (line = TakeLine()).has_value() || (Fill(), eof_); }, limit_ms);
    if (!line) line = TakeLine();
    return line;
  }
  // Everything that arrives within `ms` (for checks that nothing more comes).
  std::string Drain(int ms) {
    PumpUntil([&] { Fill(); return false; }, ms);
    Fill();
    std::string all = std::move(buffer_);
    buffer_.clear();
    return all;
  }
  // Waits until the peer has closed; true when it did.
  bool WaitClosed(int limit_ms = 5000) {
    return PumpUntil([&] { Fill(); return eof_; }, limit_ms);
  }
  // The peer closed or reset the connection, seen without reading what waits.
  bool HungUp() const {
    pollfd p{fd_, POLLRDHUP, 0};
    return fd_ < 0 || (::poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR | POLLRDHUP)));
  }
  const std::string& buffered() const { return buffer_; }
  int fd() const { return fd_; }

 private:
  std::optional<std::string> TakeLine() {
    Fill();
    const size_t lf = buffer_.find("\r\n");
    if (lf == std::string::npos) return std::nullopt;
    std::string line = buffer_.substr(0, lf);
    buffer_.erase(0, lf + 2);
    return line;
  }
  void Fill() {
    if (fd_ < 0) {
      eof_ = true;
      return;
    }
    char buf[65536];
    for (;;) {
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n > 0) {
        buffer_.append(buf, size_t(n));
      } else {
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) eof_ = true;
        return;
      }
    }
  }

  int fd_ = -1;
  bool eof_ = false;
  std::string buffer_;
};

// The "address:port" under which the server sees a client, as its log names it.
inline std::string PeerName(const LinePeer& c) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  ::getsockname(c.fd(), reinterpret_cast<sockaddr*>(&a), &len);
  char text[INET_ADDRSTRLEN] = "?";
  ::inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
  return std::string(text) + ":" + std::to_string(ntohs(a.sin_port));
}

// A client that reads slowly, at most `bytes` a call, as a live client behind a large
// backlog does: it answers every keep-alive query it finds and counts the copies of one
// line (given without its CR LF).
class SlowReader {
 public:
  SlowReader(LinePeer& link, std::string counted) : link_(link), counted_(std::move(counted)) {}
  void Read(size_t bytes) {
    std::string buf(bytes, '\0');
    const ssize_t n = ::recv(link_.fd(), buf.data(), bytes, MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) closed_ = true;
    if (n > 0) {
      got_.append(buf.data(), size_t(n));
      total_ += size_t(n);
    }
    for (size_t lf; (lf = got_.find("\r\n")) != std::string::npos; got_.erase(0, lf + 2)) {
      const std::string_view line = std::string_view(got_).substr(0, lf);
      if (line == "Qor.Vivo:") {
        ++queries_;
        link_.Send("Qor.Vivo:\r\n");
      }
      if (line == counted_) ++copies_;
    }
  }
  bool closed() const { return closed_; }
  size_t queries() const { return queries_; }
  size_t copies() const { return copies_; }
  // Bytes read so far.
  size_t read_total() const { return total_; }

 private:
  LinePeer& link_;
  const std::string counted_;
  std::string got_;
  bool closed_ = false;
  size_t queries_ = 0, copies_ = 0, total_ = 0;
};

// Many connections that answer every keep-alive query, as live clients do, read without
// pumping the event loop once per connection (so that hundreds stay quick). They read
// everything they are sent and keep only the count of value lines.
class QueryAnswerers {
 public:
  // Connects `n` more from `from` (a 127/8 address); false when one could not.
  bool Add(uint16_t port, size_t n, const char* from = nullptr) {
    for (size_t i = 0; i < n; ++i) {
      auto p = LinePeer::Connect(port, 0, from);
      if (!p) return false;
      peers_.push_back(Peer{std::move(p), {}, false});
    }
    return true;
  }
  // Reads what has come and answers the queries in it.
  void Answer() {
    char buf[4096];
    for (Peer& p : peers_) {
      if (p.closed) continue;
      for (;;) {
        const ssize_t n = ::recv(p.link->fd(), buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) {
          p.partial.append(buf, size_t(n));
          continue;
        }
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) p.closed = true;
        break;
      }
      for (size_t lf; (lf = p.partial.find("\r\n")) != std::string::npos;
           p.partial.erase(0, lf + 2)) {
        if (std::string_view(p.partial).substr(0, lf) == "Qor.Vivo:")
          p.link->Send("Qor.Vivo:\r\n");
      }
    }
  }
  size_t size() const { return peers_.size(); }
  size_t closed() const {
    size_t n = 0;
    for (const Peer& p : peers_) n += p.closed ? 1 : 0;
    return n;
  }

 private:
  struct Peer {
    std::unique_ptr<LinePeer> link;
    std::string partial;
    bool closed;
  };
  std::vector<Peer> peers_;
};

// A fresh client on 127.0.0.1:port gets an answer to a query line.
inline bool AnswersFreshClient(uint16_t port) {
  auto peer = LinePeer::Connect(port);
  if (!peer || !peer->Send("anyone there?\r\n")) return false;
  const auto line = peer->Line(10000);
  return line && *line == "Qor.Vivo:";
}

// A listening socket on 127.0.0.1 with a port of the system's choice.
class PeerListener {
 public:
  PeerListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 8);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
  }
  ~PeerListener() {
    if (fd_ >= 0) ::close(fd_);
  }
  uint16_t port() const { return port_; }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  // The next connection, pumping the event loop while waiting.
  std::unique_ptr<LinePeer> Accept(int limit_ms = 5000) {
    int c = -1;
    PumpUntil([&] { return (c = ::accept(fd_, nullptr, nullptr)) >= 0; }, limit_ms);
    return c >= 0 ? std::make_unique<LinePeer>(c) : nullptr;
  }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

}  // namespace kovo::test
