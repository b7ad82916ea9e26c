// Any bytes as one device-link datagram, read and handled by a master link (no socket)
// whose cards (a panel, each single-function card) have the sender as a proven watcher,
// so that the keywords that drive cards reach their card code. The sender is also a
// proven slave, so that card lists and lent cards are taken. Inputs of odd length come
// from a second sender, an unproven watcher of the panel: its writes, and the notices
// of the first sender's writes to it, are held.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "can_nodes.h"
#include "device_link.h"
#include "device_link_protocol.h"
#include "device_registry.h"

namespace {

struct NoSocket : kovo::CanSocket {
  bool active() const override { return false; }
  void send_datagram(std::span<const uint8_t>) override {}
};

constexpr const char* kPeer = "127.0.0.1";
constexpr uint16_t kPort = 40000;
constexpr uint16_t kUnprovenPort = kPort + 1;

struct Server {
  NoSocket socket;
  kovo::DeviceRegistry registry{nullptr, socket};
  kovo::DeviceLink link{{}};

  static kovo::c_con entry(kovo::DeviceLink& link, int32_t n, uint16_t port, bool proven) {
    kovo::c_con c;
    c.conexion = &link;
    c.ndevice = n;
    c.ip = kPeer;
    c.port = port;
    c.proven = proven;
    return c;
  }

  Server() {
    kovo::DeviceLinkConfig config;
    config.disabled = true;  // no socket
    config.master = true;    // takes lent cards
    link.Start(config);
    registry.create_device_lists();
    link.set_registry(&registry);
    for (int32_t tipo : {16, 6, 90, 92, 93, 94}) {
      kovo::c_device* card = registry.create_device(tipo, nullptr, nullptr, false, uint16_t(tipo));
      registry.add_subscriber(*card, entry(link, tipo, kPort, true));
      if (tipo == 16) registry.add_subscriber(*card, entry(link, tipo, kUnprovenPort, false));
    }
    kovo::c_con slave = entry(link, kovo::DeviceLink::kSlaveEntry, kPort, true);
    slave.virtualkovo = true;
    registry.add_peer_entry(std::move(slave));
    // The card of the DEVICE_INFO seed is asked for, so that its answer makes a lent card.
    link.HandleDatagram("DEVICES:IDX = * - CanBusTZ16 - Device = 5012", kPeer, kPort);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Server server;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  kovo::devlink::ParseMessage(text);
  // Commands that end or reload the server only set requests; a withdrawn card goes.
  server.link.HandleDatagram(text, kPeer, size % 2 == 0 ? kPort : kUnprovenPort);
  return 0;
}
