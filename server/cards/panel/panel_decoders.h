#pragma once
// Which decoder reads an input report, chosen by the sender's USB product id or CAN
// node kind (the same card model may be read differently on the two transports).
#include <cstdint>

namespace kovo {

enum class PanelDecoder {
  none,       // the report is not used by a panel card
  copy_only,  // kept in the report buffer, nothing decoded
  key_ring,   // key codes of the keys model (type 13)
  branchbox,
  tz05,
  glowbank,
  tz07,
  tz09,
  tz11,
  tz12,
  gearpack,
  tz15,
  tz16,
  lumetta,
  tz18,
  tz19,
  tz21,
  tz22,
  tz23,
  sensebank,
  tz26,
  tz27,
  tz28,
  tz29,
};

PanelDecoder panel_decoder_for_usb(int32_t product_id);
PanelDecoder panel_decoder_for_can(int32_t node_kind);

}  // namespace kovo
