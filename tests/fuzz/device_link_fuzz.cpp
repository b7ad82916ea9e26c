// Any bytes as one device-link datagram, read and handled by a link whose cards (a
// panel, each single-function card) have the sender as a proven watcher, so that the
// keywords that drive cards reach their card code.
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

struct Server {
  NoSocket socket;
  kovo::DeviceRegistry registry{nullptr, socket};
  kovo::DeviceLink link{{}};

  Server() {
    registry.create_device_lists();
    link.set_registry(&registry);
    for (int32_t tipo : {16, 6, 90, 92, 93, 94}) {
      kovo::c_device* card = registry.create_device(tipo, nullptr, nullptr, false, uint16_t(tipo));
      kovo::c_con c;
      c.conexion = &link;
      c.ndevice = tipo;
      c.ip = kPeer;
      c.port = kPort;
      c.proven = true;  // its echo came: its writes apply
      registry.add_subscriber(*card, c);
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Server server;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  kovo::devlink::ParseMessage(text);
  // Commands that end or reload the server only set requests; a withdrawn card goes.
  server.link.HandleDatagram(text, kPeer, kPort);
  return 0;
}
