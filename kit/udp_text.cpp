#include "udp_text.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace kovo {
namespace {

sockaddr_in ResolveIpv4(std::string_view host, uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  const std::string name(host);
  // A name with a zero byte inside would be cut short by the resolver.
  if (!name.empty() && name.find('\0') == std::string::npos) {
    if (inet_pton(AF_INET, name.c_str(), &addr.sin_addr) == 1) return addr;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(name.c_str(), nullptr, &hints, &found) == 0 && found != nullptr) {
      addr.sin_addr = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
      freeaddrinfo(found);
      return addr;
    }
    if (found != nullptr) freeaddrinfo(found);
  }
  throw SocketError("cannot resolve host \"" + name + "\"", 0);
}

void SendDatagram(int fd, std::string_view host, uint16_t port, const void* data, size_t size) {
  const sockaddr_in addr = ResolveIpv4(host, port);
  ssize_t sent;
  do {
    sent = sendto(fd, data, size, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&addr),
                  sizeof addr);
  } while (sent < 0 && errno == EINTR);
  if (sent < 0) {
    const int err = errno;
    throw SocketError("UDP send to " + std::string(host) + ":" + std::to_string(port) +
                          " failed: " + std::strerror(err),
                      err);
  }
}

}  // namespace

void SendUdpText(int fd, std::string_view host, uint16_t port, std::string_view text) {
  if (fd < 0 || text.empty()) return;
  SendDatagram(fd, host, port, text.data(), text.size());
}

std::string UdpBytesToText(std::span<const uint8_t> bytes) {
  return std::string(bytes.begin(), bytes.end());
}

std::vector<uint8_t> TextToBytes(std::string_view text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

std::vector<uint8_t> TextToBytes(std::u16string_view text) {
  std::vector<uint8_t> bytes;
  bytes.reserve(text.size());
  for (const char16_t c : text) bytes.push_back(static_cast<uint8_t>(c & 0xFF));
  return bytes;
}

void SendUdpClientText(int fd, std::string_view host, uint16_t port, std::string_view text) {
  if (fd < 0) return;
  const std::vector<uint8_t> bytes = TextToBytes(text);
  SendDatagram(fd, host, port, bytes.data(), bytes.size());
}

uint8_t AnsiByteAt(std::string_view text, int64_t position) {
  if (position < 1 || static_cast<uint64_t>(position) > text.size()) return 0;
  return static_cast<uint8_t>(text[static_cast<size_t>(position - 1)]);
}

}  // namespace kovo
