// The device link's socket on loopback, where every 127.x.y.z address is this host's:
// bound to every address it answers each peer from the address that peer wrote to, and
// broadcasts only when a send asks for it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QUdpSocket>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "free_port.h"
#include "link_socket.h"
#include "qt_app_environment.h"

namespace kovo {
namespace {

const auto* const kQtApp =
    ::testing::AddGlobalTestEnvironment(new test::QtAppEnvironment<QCoreApplication>);

sockaddr_in address(const std::string& ip, uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  ::inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
  return a;
}

// A peer of the link: a plain datagram socket on loopback.
class Peer {
 public:
  explicit Peer(const std::string& ip = "127.0.0.1", uint16_t port = 0)
      : fd_(::socket(AF_INET, SOCK_DGRAM, 0)) {
    const sockaddr_in a = address(ip, port);
    bound_ = ::bind(fd_, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
  }
  ~Peer() { ::close(fd_); }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  bool bound() const { return bound_; }
  uint16_t port() const {
    sockaddr_in a{};
    socklen_t n = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
    return ntohs(a.sin_port);
  }
  void broadcasting() {
    const int on = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
  }
  bool send_to(const std::string& ip, uint16_t port, const std::string& text) {
    const sockaddr_in a = address(ip, port);
    return ::sendto(fd_, text.data(), text.size(), 0, reinterpret_cast<const sockaddr*>(&a),
                    sizeof a) == ssize_t(text.size());
  }
  // The next datagram and the address it came from; empty text when none came in time.
  struct Received {
    std::string text, from;
  };
  Received receive(int limit_ms = 5000) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, limit_ms) != 1) return {};
    char buffer[2048];
    sockaddr_in from{};
    socklen_t n = sizeof from;
    const ssize_t got = ::recvfrom(fd_, buffer, sizeof buffer, 0,
                                   reinterpret_cast<sockaddr*>(&from), &n);
    if (got < 0) return {};
    char ip[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &from.sin_addr, ip, sizeof ip);
    return {std::string(buffer, size_t(got)), ip};
  }

 private:
  int fd_;
  bool bound_ = false;
};

class LinkSocketTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(link.bind("", 0).has_value()); }

  // The next datagram the link reads; the limit only ends a test that would hang.
  LinkSocket::Datagram next() {
    LinkSocket::Datagram d;
    QElapsedTimer t;
    t.start();
    while (!link.read(d) && t.elapsed() < 5000)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return d;
  }

  LinkSocket link;
};

TEST_F(LinkSocketTest, AnswersEachPeerFromTheAddressItLastWroteTo) {
  ASSERT_TRUE(link.bound_any());
  Peer peer;
  ASSERT_TRUE(peer.bound());
  // The address the peer writes to, and what the link sends it afterwards (an answer
  // and a later send that answers nothing) comes from there.
  for (const std::string local : {"127.0.0.2", "127.0.0.1", "127.0.3.4"}) {
    SCOPED_TRACE(local);
    ASSERT_TRUE(peer.send_to(local, link.port(), "PING7"));
    const LinkSocket::Datagram d = next();
    EXPECT_EQ(d.bytes, "PING7");
    EXPECT_EQ(d.ip, "127.0.0.1");
    EXPECT_EQ(d.port, peer.port());
    EXPECT_EQ(d.local_ip, local);
    ASSERT_TRUE(link.send(d.ip, d.port, "PONG7:").ok());
    const Peer::Received answer = peer.receive();
    EXPECT_EQ(answer.text, "PONG7:");
    EXPECT_EQ(answer.from, local);

    // Another peer writes to another address meanwhile.
    Peer other;
    ASSERT_TRUE(other.send_to("127.0.0.9", link.port(), "INFO"));
    EXPECT_EQ(next().local_ip, "127.0.0.9");
    ASSERT_TRUE(link.send("127.0.0.1", peer.port(), "PING5012:token").ok());
    const Peer::Received ping = peer.receive();
    EXPECT_EQ(ping.text, "PING5012:token");
    EXPECT_EQ(ping.from, local);
    EXPECT_EQ(link.source_for("127.0.0.1", peer.port()), local);
  }
}

TEST_F(LinkSocketTest, APeerNeverHeardFromOrWritingToABroadcastAddressGetsTheKernelsChoice) {
  Peer quiet;
  EXPECT_EQ(link.source_for("127.0.0.1", quiet.port()), "");
  ASSERT_TRUE(link.send("127.0.0.1", quiet.port(), "PING1").ok());
  EXPECT_EQ(quiet.receive().from, "127.0.0.1");

  // Loopback's broadcast address is no source: the answer still goes.
  Peer broadcaster;
  broadcaster.broadcasting();
  ASSERT_TRUE(broadcaster.send_to("127.255.255.255", link.port(), "LISTDEVICES"));
  const LinkSocket::Datagram d = next();
  EXPECT_EQ(d.local_ip, "127.255.255.255");
  const LinkSocket::SendResult sent = link.send(d.ip, d.port, "CDEVICES:");
  ASSERT_TRUE(sent.ok()) << sent.text();
  const Peer::Received answer = broadcaster.receive();
  EXPECT_EQ(answer.text, "CDEVICES:");
  EXPECT_EQ(answer.from, "127.0.0.1");
}

TEST_F(LinkSocketTest, KeepsTheAddressesOfABoundedNumberOfPeersDroppingTheOneHeardFromLongestAgo) {
  std::vector<std::unique_ptr<Peer>> peers;
  for (size_t i = 0; i <= LinkSocket::kMaxPeers; ++i) {
    peers.push_back(std::make_unique<Peer>());
    ASSERT_TRUE(peers.back()->send_to("127.0.0.2", link.port(), "PING"));
    ASSERT_EQ(next().port, peers.back()->port());
    // The first peer writes again after the second: the second is then the oldest.
    if (i == 1) {
      ASSERT_TRUE(peers.front()->send_to("127.0.0.2", link.port(), "PING"));
      ASSERT_EQ(next().port, peers.front()->port());
    }
  }
  EXPECT_EQ(link.source_for("127.0.0.1", peers[0]->port()), "127.0.0.2");
  EXPECT_EQ(link.source_for("127.0.0.1", peers[1]->port()), "");
  EXPECT_EQ(link.source_for("127.0.0.1", peers.back()->port()), "127.0.0.2");
}

TEST_F(LinkSocketTest, BroadcastsOnlyWhenASendAsksForIt) {
  // A listener on every address hears loopback's broadcast address.
  Peer listener("0.0.0.0", 0);
  ASSERT_TRUE(listener.bound());
  const auto ordinary = [&] {
    return link.send("127.255.255.255", listener.port(), "KOVO - MAIN SYSTEM");
  };
  // Qt opens its sockets with broadcasting on.
  EXPECT_EQ(ordinary().error, EACCES);
  const LinkSocket::SendResult broadcast =
      link.send_broadcast("127.255.255.255", listener.port(), "KOVO - MAIN SYSTEM");
  EXPECT_TRUE(broadcast.ok()) << broadcast.text();
  EXPECT_EQ(listener.receive().text, "KOVO - MAIN SYSTEM");
  // And off again after it.
  const LinkSocket::SendResult after = ordinary();
  EXPECT_EQ(after.error, EACCES) << after.text();
  EXPECT_EQ(listener.receive(200).text, "");
}

TEST_F(LinkSocketTest, SendsToANameAndReportsOneThatDoesNotResolve) {
  Peer peer;
  EXPECT_TRUE(link.send("localhost", peer.port(), "INFO1:Ver").ok());
  EXPECT_EQ(peer.receive().text, "INFO1:Ver");
  const LinkSocket::SendResult r = link.send("no-such-host.invalid", peer.port(), "INFO1:Ver");
  EXPECT_TRUE(r.unresolved);
  EXPECT_FALSE(r.ok());
}

TEST(LinkSocketBound, AnAddressOfItsOwnSendsFromThereAndKeepsNoPeers) {
  LinkSocket link;
  ASSERT_FALSE(link.bind(" 127.0.0.3 ", 0).has_value());
  EXPECT_FALSE(link.bound_any());
  EXPECT_EQ(link.local_ip(), "127.0.0.3");
  Peer peer;
  ASSERT_TRUE(peer.send_to("127.0.0.3", link.port(), "PING"));
  LinkSocket::Datagram d;
  QElapsedTimer t;
  t.start();
  while (!link.read(d) && t.elapsed() < 5000)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(d.local_ip, "127.0.0.3");
  EXPECT_EQ(link.source_for(d.ip, d.port), "");
  ASSERT_TRUE(link.send(d.ip, d.port, "PONG:").ok());
  EXPECT_EQ(peer.receive().from, "127.0.0.3");
}

TEST(LinkSocketBound, ABindThatFailsSaysWhyAndLeavesTheSocketClosed) {
  QUdpSocket holder;
  ASSERT_TRUE(holder.bind(QHostAddress::LocalHost, 0, QAbstractSocket::DontShareAddress));
  const struct {
    std::string ip;
    uint16_t port;
    BindErrorKind kind;
  } cases[] = {
      {"127.0.0.1", holder.localPort(), BindErrorKind::InUse},
      // Every address takes the port of one address too.
      {"", holder.localPort(), BindErrorKind::InUse},
      {"not an address", 0, BindErrorKind::NotThisMachine},
      {"192.0.2.254", 0, BindErrorKind::NotThisMachine},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ip);
    LinkSocket link;
    const std::optional<BindFailure> failure = link.bind(c.ip, c.port);
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->kind, c.kind);
    EXPECT_FALSE(link.is_open());
    EXPECT_EQ(link.port(), 0);
  }
}

TEST(LinkSocketLoop, TheEventLoopCallsTheReaderWhileDatagramsWait) {
  LinkSocket link;
  ASSERT_FALSE(link.bind("127.0.0.1", 0).has_value());
  std::vector<std::string> read;
  // One datagram a call: those left make it called again.
  link.on_readable([&] {
    LinkSocket::Datagram d;
    if (link.read(d)) read.push_back(d.bytes);
  });
  Peer peer;
  for (const char* text : {"PING1", "PING2", "PING3"})
    ASSERT_TRUE(peer.send_to("127.0.0.1", link.port(), text));
  QElapsedTimer t;
  t.start();
  while (read.size() < 3 && t.elapsed() < 5000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_EQ(read, (std::vector<std::string>{"PING1", "PING2", "PING3"}));
}

}  // namespace
}  // namespace kovo
