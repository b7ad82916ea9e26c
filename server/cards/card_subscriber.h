#pragma once
// A UDP peer subscribed to a card (a monitor, or a server that borrows the card), and
// the notices that the card layer sends it.
#include <cstdint>
#include <string>
#include <string_view>

namespace kovo {

class c_device;
struct c_con;

// The UDP binding through which a subscriber is answered; the runtime owns the socket.
// A notice is one message's text; the runtime may gather the notices of a pass to one
// address into fewer datagrams and hold them to a budget (see NoticeGatherer).
class NoticeChannel {
 public:
  virtual ~NoticeChannel() = default;
  // A notice to a subscriber: a channel may hold it back while the subscriber has not
  // shown that it asked for the card.
  virtual void send_notice(const c_con& to, std::string_view text) = 0;
};

// `c_con`: one subscription. Owned by the registry (its subscriber list); the card's
// `conexiones` only points at it.
struct c_con {
  NoticeChannel* conexion = nullptr;
  c_device* dev = nullptr;
  int32_t ndevice = 0;  // the card's number as the peer names it
  int32_t contador = 0; // missed pings
  std::string ip;
  int32_t port = 0;
  bool virtualkovo = false;  // the subscription feeds a virtual card on the peer's side
  int32_t listings_missed = 0;  // a lender's card lists that left this card out
  // The peer echoed, from its address, the ping sent for this subscription (its token is
  // that of the subscription's side: the cards the peer watches here, or what this server
  // asked of it; see EchoLedger): it receives there and wants the card. An echo meant for
  // another subscription of the same number and address proves nothing here (a master's
  // own card and a slave's lent card can both be 5012), and a slave's echo never proves a
  // watcher at its master. Until then a watcher gets no notices and its writes wait.
  bool proven = false;

  // A watcher (not a lending or slave entry) whose echo has not come yet.
  bool awaits_echo() const { return !virtualkovo && dev != nullptr && !proven; }

  void send(std::string_view text) const {
    if (conexion != nullptr) conexion->send_notice(*this, text);
  }
};

}  // namespace kovo
