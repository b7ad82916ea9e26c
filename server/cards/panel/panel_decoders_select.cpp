#include "panel_decoders.h"

namespace kovo {

PanelDecoder panel_decoder_for_usb(int32_t product_id) {
  switch (product_id) {
    case 0: case 25: return PanelDecoder::branchbox;
    case 9: return PanelDecoder::tz05;
    case 10: return PanelDecoder::glowbank;
    case 11: return PanelDecoder::tz07;
    case 13: case 14: case 15: return PanelDecoder::tz09;
    case 16: case 38: return PanelDecoder::tz11;
    case 17: return PanelDecoder::tz12;
    case 18: return PanelDecoder::gearpack;
    case 19: return PanelDecoder::key_ring;
    case 20: return PanelDecoder::tz15;
    case 21: return PanelDecoder::tz16;
    // Lumetta (type 17) and Sensebank (type 24) cards on USB send the reports that
    // the same models send on CAN; they are read by those decoders.
    case 22: case 34: return PanelDecoder::lumetta;
    case 33: return PanelDecoder::sensebank;
    case 23: return PanelDecoder::tz18;
    case 24: return PanelDecoder::tz19;
    case 28: return PanelDecoder::tz21;
    case 29: return PanelDecoder::tz22;
    case 32: return PanelDecoder::tz23;
    case 35: return PanelDecoder::tz26;
    case 36: case 37: return PanelDecoder::copy_only;
    default: return PanelDecoder::none;
  }
}

PanelDecoder panel_decoder_for_can(int32_t node_kind) {
  switch (node_kind) {
    case 0: case 25: return PanelDecoder::branchbox;
    case 9: return PanelDecoder::tz05;
    case 10: return PanelDecoder::glowbank;
    case 11: return PanelDecoder::tz07;
    case 13: case 14: case 15: return PanelDecoder::tz09;
    case 16: return PanelDecoder::tz11;
    case 17: return PanelDecoder::tz12;
    case 18: return PanelDecoder::gearpack;
    case 19: return PanelDecoder::key_ring;
    case 20: return PanelDecoder::tz15;
    case 21: return PanelDecoder::tz16;
    case 22: return PanelDecoder::lumetta;
    case 23: return PanelDecoder::tz18;
    case 24: return PanelDecoder::tz19;
    case 28: return PanelDecoder::tz21;
    case 29: return PanelDecoder::tz22;
    case 32: return PanelDecoder::tz23;
    case 33: return PanelDecoder::sensebank;
    case 35: return PanelDecoder::tz26;
    case 36: return PanelDecoder::tz27;
    case 37: return PanelDecoder::tz28;
    case 38: return PanelDecoder::tz29;
    default: return PanelDecoder::none;  // 34 (TZ25) sends nothing to decode
  }
}

}  // namespace kovo
