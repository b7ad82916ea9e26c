#pragma once
// The device link's UDP socket. Bound to every address, it answers each peer from the
// local address that peer last wrote to, and sends it pings and notices from there too:
// a peer that checks the sender finds the address it named. Where nothing is known the
// kernel chooses. Broadcasting is on only for the one send that asks for it, so that a
// forged source on a broadcast address draws no broadcast answer.
//
// Non-blocking, on the Qt event loop; main thread only.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kovp_server.h"  // BindFailure

class QUdpSocket;

namespace kovo {

class LinkSocket {
 public:
  // Peers whose local address is kept; past that the one heard from longest ago goes.
  static constexpr size_t kMaxPeers = 256;

  struct Datagram {
    std::string bytes;
    std::string ip;        // the sender, dotted; empty when it is not IPv4
    uint16_t port = 0;
    std::string local_ip;  // the address it was sent to, dotted; empty when not told
  };

  struct SendResult {
    int error = 0;             // errno of the failed call
    bool unresolved = false;   // the host did not resolve
    bool ok() const { return error == 0 && !unresolved; }
    // Why the send failed, for the log.
    std::string text() const;
  };

  LinkSocket();
  ~LinkSocket();
  LinkSocket(const LinkSocket&) = delete;
  LinkSocket& operator=(const LinkSocket&) = delete;

  // Binds exclusively (a second server on the port is reported, not sharing it) to ip
  // ("" for every address) and port (0: any free one), tunes the socket and switches
  // broadcasting off. A failure is returned for the caller's report; the socket is then
  // closed.
  std::optional<BindFailure> bind(const std::string& ip, uint16_t port);
  bool is_open() const;
  uint16_t port() const;
  // The bound address, dotted ("0.0.0.0" for every address).
  std::string local_ip() const;
  bool bound_any() const;

  // Called from the event loop when datagrams wait; the callee reads as many as it wants
  // (those left make it called again).
  void on_readable(std::function<void()> reader);
  bool has_pending() const;
  // The next datagram; false when none could be read. Remembers the address it was sent
  // to for its sender.
  bool read(Datagram& datagram);

  // One datagram to host:port (a dotted address or a name), from the address that peer
  // last wrote to. Never broadcasts.
  SendResult send(const std::string& host, uint16_t port, std::string_view bytes);
  // One datagram with broadcasting on for this send only, from the address the kernel
  // chooses.
  SendResult send_broadcast(const std::string& host, uint16_t port, std::string_view bytes);

  // The local address sends to ip:port go from, dotted; empty when the kernel chooses.
  std::string source_for(const std::string& ip, uint16_t port) const;

 private:
  struct Peer {
    uint32_t local = 0;  // network order
    uint64_t heard = 0;  // when it last wrote, in reads
  };
  SendResult send_to(const std::string& host, uint16_t port, std::string_view bytes,
                     bool broadcast);
  void remember(uint32_t peer, uint16_t port, uint32_t local);

  std::unique_ptr<QUdpSocket> socket_;
  std::function<void()> reader_;
  bool bound_any_ = false;
  std::map<uint64_t, Peer> peers_;  // key: address << 16 | port, network order address
  uint64_t reads_ = 0;
};

}  // namespace kovo
