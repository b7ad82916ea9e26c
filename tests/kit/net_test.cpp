#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "socket_tuning.h"
#include "udp_text.h"

namespace kovo {
namespace {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

sockaddr_in Loopback(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

uint16_t BoundPort(int fd) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  return ntohs(a.sin_port);
}

int GetInt(int fd, int level, int name) {
  int v = -1;
  socklen_t len = sizeof v;
  EXPECT_EQ(getsockopt(fd, level, name, &v, &len), 0);
  return v;
}

// A UDP socket on 127.0.0.1 that the sender under test aims at.
class UdpNet : public ::testing::Test {
 protected:
  void SetUp() override {
    const sockaddr_in a = Loopback(0);
    ASSERT_EQ(bind(receiver_.get(), reinterpret_cast<const sockaddr*>(&a), sizeof a), 0);
    timeval tv{5, 0};
    setsockopt(receiver_.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    port_ = BoundPort(receiver_.get());
  }

  std::optional<std::string> Receive() {
    char buf[70000];
    const ssize_t n = recv(receiver_.get(), buf, sizeof buf, 0);
    if (n < 0) return std::nullopt;
    return std::string(buf, static_cast<size_t>(n));
  }

  Fd receiver_{socket(AF_INET, SOCK_DGRAM, 0)};
  Fd sender_{socket(AF_INET, SOCK_DGRAM, 0)};
  uint16_t port_ = 0;
};

TEST_F(UdpNet, SendUdpTextSendsTheEightBitTextAsOneDatagram) {
  const std::string text = "DV:1;caf\xE9\x80";
  SendUdpText(sender_.get(), "127.0.0.1", port_, text);
  EXPECT_EQ(Receive(), text);
  SendUdpText(sender_.get(), "localhost", port_, "by name");
  EXPECT_EQ(Receive(), "by name");
}

TEST_F(UdpNet, EmptyTextOrNoSocketSendsNothing) {
  SendUdpText(sender_.get(), "127.0.0.1", port_, "");
  SendUdpText(-1, "127.0.0.1", port_, "not sent");
  SendUdpClientText(-1, "127.0.0.1", port_, "not sent");
  SendUdpText(sender_.get(), "127.0.0.1", port_, "marker");
  EXPECT_EQ(Receive(), "marker");  // nothing arrived before it
}

TEST_F(UdpNet, SendUdpClientTextSendsByteValues) {
  const std::string frame("\x00\x24\x00\x80\xFF\x7F", 6);
  SendUdpClientText(sender_.get(), "127.0.0.1", port_, frame);
  EXPECT_EQ(Receive(), frame);
}

TEST_F(UdpNet, RefusedSendsAndUnknownHostsRaise) {
  // Broadcast without SO_BROADCAST is refused by the socket layer.
  EXPECT_THROW(SendUdpText(sender_.get(), "255.255.255.255", port_, "x"), SocketError);
  EXPECT_THROW(SendUdpClientText(sender_.get(), "255.255.255.255", port_, "x"), SocketError);
  EXPECT_THROW(SendUdpText(sender_.get(), "", port_, "x"), SocketError);
  EXPECT_THROW(SendUdpText(sender_.get(), std::string("127.0.0.1\0evil", 14), port_, "x"),
               SocketError);
}

TEST(NetTuning, UdpBuffersAreOneMebibyteWithinTheSystemLimit) {
  Fd s(socket(AF_INET, SOCK_DGRAM, 0));
  TuneUdpSocket(s.get());
  // Linux caps a request at the system maximum and reports twice what it keeps.
  for (const auto& [option, limit_file] : {std::pair{SO_RCVBUF, "/proc/sys/net/core/rmem_max"},
                                           std::pair{SO_SNDBUF, "/proc/sys/net/core/wmem_max"}}) {
    std::ifstream in(limit_file);
    long limit = 0;
    if (!(in >> limit)) GTEST_SKIP() << "no " << limit_file;
    const long expected = 2 * std::min<long>(0x100000, limit);
    EXPECT_EQ(GetInt(s.get(), SOL_SOCKET, option), expected) << option;
  }
}

TEST(NetTuning, TcpNoDelayAndKeepAlive) {
  Fd server(socket(AF_INET, SOCK_STREAM, 0));
  const sockaddr_in any = Loopback(0);
  ASSERT_EQ(bind(server.get(), reinterpret_cast<const sockaddr*>(&any), sizeof any), 0);
  ASSERT_EQ(listen(server.get(), 1), 0);
  Fd client(socket(AF_INET, SOCK_STREAM, 0));
  const sockaddr_in to = Loopback(BoundPort(server.get()));
  ASSERT_EQ(connect(client.get(), reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
  Fd accepted(accept(server.get(), nullptr, nullptr));
  ASSERT_GE(accepted.get(), 0);

  for (const int fd : {client.get(), accepted.get()}) {
    TuneTcpSocket(fd);
    EXPECT_EQ(GetInt(fd, IPPROTO_TCP, TCP_NODELAY), 1);
    EXPECT_EQ(GetInt(fd, SOL_SOCKET, SO_KEEPALIVE), 1);
    EXPECT_EQ(GetInt(fd, IPPROTO_TCP, TCP_KEEPIDLE), 10);
    EXPECT_EQ(GetInt(fd, IPPROTO_TCP, TCP_KEEPINTVL), 1);
  }
}

TEST(EightBitText, TextToBytesKeepsTheLowEightBits) {
  EXPECT_EQ(TextToBytes(std::string("\x00\x7F\x80\xFF", 4)),
            (std::vector<uint8_t>{0x00, 0x7F, 0x80, 0xFF}));
  const char16_t wide[] = {0x00, 0x7F, 0x80, 0xFF, 0x141};
  EXPECT_EQ(TextToBytes(std::u16string_view(wide, 5)),
            (std::vector<uint8_t>{0x00, 0x7F, 0x80, 0xFF, 0x41}));
  EXPECT_TRUE(TextToBytes(std::string_view()).empty());
}

TEST(EightBitText, UdpBytesToTextIsByteForByte) {
  const std::vector<uint8_t> bytes{'S', 'K', 0x00, 0xE9, 0xFF};
  EXPECT_EQ(UdpBytesToText(bytes), std::string("SK\0\xE9\xFF", 5));
}

TEST(EightBitText, AnsiByteAtIsOneBasedAndZeroOutside) {
  const std::string s("A\xFF", 2);
  struct Case {
    int64_t pos;
    uint8_t byte;
  } cases[] = {{1, 'A'}, {2, 0xFF}, {0, 0}, {-1, 0}, {3, 0}, {INT64_MIN, 0}, {INT64_MAX, 0}};
  for (const Case& c : cases) EXPECT_EQ(AnsiByteAt(s, c.pos), c.byte) << c.pos;
  for (const int64_t pos : {-1, 0, 1, 2}) EXPECT_EQ(AnsiByteAt("", pos), 0);
}

}  // namespace
}  // namespace kovo
