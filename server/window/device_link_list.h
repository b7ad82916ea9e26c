#pragma once
// The connected cards as the Config Devices dialog lists them. Every entry is a copy of
// what it shows (name, numbers, IDX), never a pointer to a card: a card that leaves
// (unplug, CAN time-out, reload) while the dialog is open leaves the list whole.
#include <cstdint>
#include <string>
#include <vector>

#include "settings.h"

namespace kovo {

class DeviceRegistry;

enum class CardTransportKind { Usb, Can, Virtual, Other };

struct DeviceLinkEntry {
  std::string name;          // as the card list shows it
  uint16_t ncards = 1;
  int32_t idx = -1;
  uint16_t tipo = 0;         // model type
  uint16_t device = 0;       // device number
  bool virtualkovo = false;
  bool analog = false;       // the entry stands for a single-function card's analog block
  CardTransportKind transport = CardTransportKind::Other;
  bool operator==(const DeviceLinkEntry&) const = default;
};

// One entry per connected card in list order, plus one for the analog block of every
// single-function card (type 90 and up) other than the key card (91), whose IDX is
// FindAnalogIdx of its device number.
std::vector<DeviceLinkEntry> BuildDeviceLinkList(const DeviceRegistry& registry,
                                                 const std::vector<CardLine>& card_table);

// The IDX of the last analog-input line (type 999) of the card table with that device
// number; -1 when there is none.
int32_t FindAnalogIdx(const std::vector<CardLine>& card_table, int32_t device);

}  // namespace kovo
