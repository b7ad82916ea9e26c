#pragma once
// Texts as UDP datagrams, and the 8-bit text helpers that go with them.
//
// Two kinds of text travel: device-link messages are 8-bit texts in the ANSI code page
// (Windows-1252, which is how the core keeps all text), and CAN frame datagrams are built
// as texts whose characters are the byte values 0..255. Both are sent byte for byte.
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kovo {

// A send that the socket layer refuses, or a host that does not resolve.
class SocketError : public std::runtime_error {
 public:
  SocketError(const std::string& what, int error_number)
      : std::runtime_error(what), error_number_(error_number) {}
  // errno of the failed call; 0 when the host did not resolve.
  int error_number() const { return error_number_; }

 private:
  int error_number_;
};

// Sends `text` as one IPv4 datagram to host:port from the UDP socket `fd`. Does nothing
// when there is no socket (fd < 0) or the text is empty. `host` is a dotted address or a
// name. Throws SocketError when the host does not resolve or the send fails.
void SendUdpText(int fd, std::string_view host, uint16_t port, std::string_view text);

// A received datagram as an 8-bit text in the ANSI code page.
std::string UdpBytesToText(std::span<const uint8_t> bytes);

// Byte i is the low 8 bits of character i.
std::vector<uint8_t> TextToBytes(std::string_view text);
std::vector<uint8_t> TextToBytes(std::u16string_view text);

// Sends the bytes of a byte-valued text as one datagram to host:port. A socket that is
// not open (fd < 0) sends nothing and reports nothing; an empty text is sent as an empty
// datagram. Throws SocketError like SendUdpText.
void SendUdpClientText(int fd, std::string_view host, uint16_t port, std::string_view text);

// The byte at 1-based `position`, or 0 when the position is below 1 or past the end.
uint8_t AnsiByteAt(std::string_view text, int64_t position);

}  // namespace kovo
