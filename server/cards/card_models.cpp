#include "card_models.h"

#include <array>

namespace kovo {

namespace {

struct ModelRow {
  int32_t tipo;
  std::string_view usb;
  std::string_view can;
};

constexpr ModelRow kNames[] = {
    {0, "Gantry Shadow", "Gantry Shadow"},
    {1, "Gantry LPT", "Gantry LPT"},
    {2, "Gantry LPT Twin", "Gantry LPT Twin"},
    {3, "Branchbox LPT", "Branchbox LPT"},
    {4, "USBBranchbox", "CANBusBranchbox"},
    {5, "TZ05", "CanBusTZ05"},
    {6, "USBGlowbank", "CanBusGlowbank"},
    {7, "TZ07", "CanBusTZ07"},
    {8, "TZ08", "CanBusTZ08"},
    {9, "TZ09", "CanBusTZ09"},
    {10, "TZ10", "CanBusTZ10"},
    {11, "TZ11", "CanBusTZ11"},
    {12, "TZ12", "CanBusTZ12"},
    {13, "TZ13", "CanBusTZ13"},
    {14, "USBGearpack", "CanBusGearpack"},
    {15, "TZ15", "CanBusTZ15"},
    {16, "TZ16", "CanBusTZ16"},
    {17, "USBLumetta", "CanBusLumetta"},
    {18, "TZ18", "CanBusTZ18"},
    {19, "TZ19", "CanBusTZ19"},
    {20, "TZ20", "CanBusTZ20"},
    {21, "TZ21", "CanBusTZ21"},
    {22, "TZ22", "CanBusTZ22"},
    {23, "TZ23", "CanBusTZ23"},
    {24, "USBSensebank", "CanBusSensebank"},
    {25, "TZ25", "CanBusTZ25"},
    {26, "", "CanBusTZ26"},
    {27, "", "CanBusTZ27"},
    {28, "", "CanBusTZ28"},
    {29, "", "CanBusTZ29"},
    {90, "USBGaugedrive", "CanBusGaugedrive"},
    {91, "USBPushpad", "CanBusPushpad"},
    {92, "USBTiltarm", "CanBusTiltarm"},
    {93, "USBClickbox", "CanBusClickbox"},
    {94, "USBSpinwheel", "CanBusSpinwheel"},
};

const ModelRow* name_row(int32_t tipo) {
  for (const auto& r : kNames)
    if (r.tipo == tipo) return &r;
  return nullptr;
}

// Transport map, indexed by product id / node kind 0..38; -1 makes no card.
constexpr std::array<int16_t, 39> kUsbMap = {
    4,  90, 91, 92, -1, 93, 94, -1, -1, 5,  6,  7,  -1, 8,  9,  10, 11, 12, 14, 13,
    15, 16, 17, 18, 19, 20, -1, 192, 21, 22, -1, -1, 23, 24, 17, 17, -1, -1, -1};
constexpr std::array<int16_t, 39> kCanMap = {
    4,  90, 91, 92, -1, 93, 94, -1, -1, 5,  6,  7,  -1, 8,  9,  10, 11, 12, 14, 13,
    15, 16, 17, 18, 19, 20, -1, 192, 21, 22, 193, -1, 23, 24, 25, 26, 27, 28, 29};

}  // namespace

CardCapabilities card_capabilities(int32_t tipo) {
  CardCapabilities c;
  auto io = [&c](int32_t in, int32_t out, int32_t first, int32_t ana, int32_t digits) {
    c.n_diginputs = in;
    c.n_digoutputs = out;
    c.n_digoutini = first;
    c.n_anainputs = ana;
    c.n_digits = digits;
  };
  switch (tipo) {
    case 0: case 4: case 20: io(72, 45, 11, 4, 64); break;
    case 5: io(34, 16, 20, 0, 22); break;
    case 6: io(0, 64, 1, 5, 0); break;
    case 7: io(39, 0, 0, 0, 0); break;
    case 8: case 9: io(7, 2, 20, 0, 19); break;
    case 10: io(7, 6, 20, 0, 19); break;
    case 11: io(13, 4, 20, 0, 19); break;
    case 12: io(13, 12, 20, 0, 12); break;
    case 13: io(0, 10, 0, 0, 0); c.n_keys = 88; break;
    case 14:
      io(8, 8, 0, 8, 0);
      c.n_servos = 4; c.n_dcmotors = 4; c.n_configchanels = 6;
      break;
    case 15: io(42, 19, 20, 0, 23); break;
    case 16: io(8, 3, 20, 0, 8); c.n_dcmotors = 1; break;
    case 17: io(0, 0, 0, 5, 0); c.n_configchanels = 7; break;
    case 18: io(32, 24, 0, 0, 0); break;
    case 19: io(24, 16, 0, 0, 0); break;
    case 21: io(18, 4, 20, 0, 14); break;
    case 22: io(15, 2, 20, 0, 12); break;
    case 23: io(14, 8, 20, 1, 12); break;
    case 24: io(16, 0, 20, 8, 0); break;
    case 25: c.n_configchanels = 4; break;
    case 26: io(32, 35, 0, 15, 0); c.n_configchanels = 1; c.no_banks = true; break;
    case 27: io(16, 5, 0, 2, 0); c.no_banks = true; break;
    case 28: io(11, 8, 0, 0, 10); c.no_banks = true; break;
    case 29: io(17, 4, 0, 0, 4); c.no_banks = true; break;
    case 90: c.n_anainputs = 3; c.n_stpmotors = 3; break;
    case 91: c.n_keys = 88; break;
    case 92: c.n_anainputs = 4; c.n_servos = 6; break;
    case 93: c.n_anainputs = 5; c.n_relays = 7; break;
    case 94: c.n_anainputs = 5; c.n_dcmotors = 6; break;
    case 192: c.n_anainputs = 7; c.n_servos = 16; break;
    case 193: c.n_anainputs = 5; c.n_servos = 16; break;
    default: break;
  }
  return c;
}

ControllerKind controller_kind(int32_t tipo) {
  if (tipo == 0 || (tipo >= 4 && tipo <= 29)) return ControllerKind::panel;
  switch (tipo) {
    case 90: return ControllerKind::stepper;
    case 91: return ControllerKind::keys;
    case 92: case 192: case 193: return ControllerKind::servo;
    case 93: return ControllerKind::relay;
    case 94: return ControllerKind::dc_motor;
    default: return ControllerKind::none;
  }
}

int servo_kind(int32_t tipo) {
  switch (tipo) {
    case 92: return 1;
    case 192: return 2;
    case 193: return 3;
    default: return 0;
  }
}

int32_t stored_model_type(int32_t tipo) {
  return (tipo == 192 || tipo == 193) ? 92 : tipo;
}

std::string_view model_name_usb(int32_t tipo) {
  const ModelRow* r = name_row(tipo);
  return r ? r->usb : std::string_view{};
}

std::string_view model_name_can(int32_t tipo) {
  const ModelRow* r = name_row(tipo);
  return r ? r->can : std::string_view{};
}

std::optional<int32_t> usb_model_type(int32_t product_id) {
  if (product_id < 0 || product_id > 35) return std::nullopt;
  const int16_t t = kUsbMap[size_t(product_id)];
  if (t < 0) return std::nullopt;
  return t;
}

std::optional<int32_t> can_model_type(int32_t node_kind) {
  if (node_kind < 0 || node_kind > 38) return std::nullopt;
  const int16_t t = kCanMap[size_t(node_kind)];
  if (t < 0) return std::nullopt;
  return t;
}

}  // namespace kovo
