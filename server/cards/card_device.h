#pragma once
// The shared card records: `c_device` (one connected card) and `c_tabla_devices` (one
// configured card line of kovo.ini), `c_device2` (the Config Devices summary).
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "card_link.h"
#include "card_subscriber.h"
#include "card_transport.h"
#include "card_models.h"

namespace kovo {

class HidCard;
class tcbusDevice;
class c_ad;

// One connected card, whatever its transport. Made and owned by the CardRegistry.
// Its capability counts are those of its model type (n_digits grows with the boards).
class c_device : public CardCapabilities {
 public:
  bool active = false;
  bool virtualkovo = false;
  uint16_t ncards = 1;
  int32_t idx = -1;
  uint16_t tipo = 0;
  HidCard* hidd = nullptr;       // a USB card's device (owned by the registry)
  tcbusDevice* Cbusd = nullptr;  // a CAN node (owned by the node registry)
  std::unique_ptr<CardLink> controller;
  c_ad* ad = nullptr;            // analog block of a single-function card (owned by its controller)
  std::vector<c_con*> conexiones;  // subscribers (owned by the registry's subscriber list)
  uint16_t device = 0;

  // Where output reports go: the HID device or the CAN node; none for emulated and
  // virtual cards.
  CardTransport* transport() const;
  // Sends a notice to every subscriber, in subscription order.
  void notify_all(std::string_view text) const {
    for (const c_con* c : conexiones) c->send(text);
  }
  // Sends to the subscribers that are not virtual peers (input and key notices).
  void notify_plain(std::string_view text) const {
    for (const c_con* c : conexiones)
      if (!c->virtualkovo) c->send(text);
  }
};

// One configured card line (`GANTRY=` and the single-function card keys of kovo.ini).
struct c_tabla_devices {
  uint16_t idx = 0;
  uint16_t tipo = 0;     // 999 marks an analog-input line
  uint16_t device = 0;   // 0 = any card of that type
  uint16_t ncards = 0;   // 0 disables the line
};

// A connected card as the Config Devices dialog lists it.
struct c_device2 {
  uint16_t ncards = 0;
  int32_t idx = -1;
  uint16_t tipo = 0;
  HidCard* hidd = nullptr;
  tcbusDevice* Cbusd = nullptr;
  uint8_t ana = 0;  // 1: the entry stands for the analog block of a single-function card
  uint16_t device = 0;
  bool virtualkovo = false;
};

}  // namespace kovo
