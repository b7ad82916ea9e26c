#pragma once
// Card model types: names, capability counts and the maps from USB product ids and CAN
// node kinds to model types. Constant tables; nothing here holds state.
#include <cstdint>
#include <optional>
#include <string_view>

namespace kovo {

// Model types with a meaning of their own.
enum CardModel : int32_t {
  MODEL_GANTRY_SHADOW = 0,  // the emulated base card
  MODEL_BRANCHBOX = 4,
  MODEL_TZ13 = 13,
  MODEL_TZ20 = 20,
  MODEL_GAUGEDRIVE = 90,  // steppers, c_stp
  MODEL_PUSHPAD = 91,     // keys, c_key
  MODEL_TILTARM = 92,     // servos, c_ser
  MODEL_CLICKBOX = 93,    // relays, c_rel
  MODEL_SPINWHEEL = 94,   // DC motors, c_dcm
  MODEL_TILTARM_16 = 192, // servo variants, stored as 92
  MODEL_TILTARM_16_CAN = 193,
};

constexpr int kModelNameCount = 101;  // model types 0..100

// Capability counts of one model type (all 0 for a type without a row).
struct CardCapabilities {
  int32_t n_diginputs = 0;
  int32_t n_digoutputs = 0;
  int32_t n_digoutini = 0;
  int32_t n_anainputs = 0;
  int32_t n_anaoutputs = 0;
  int32_t n_servos = 0;
  int32_t n_dcmotors = 0;
  int32_t n_stpmotors = 0;
  int32_t n_digits = 0;  // per board for types 0 and 4 (times ncards)
  int32_t n_keys = 0;
  int32_t n_relays = 0;
  int32_t n_configchanels = 0;
  bool no_banks = false;
};

CardCapabilities card_capabilities(int32_t tipo);

// Kind of controller that a model type gets.
enum class ControllerKind { none, panel, stepper, keys, servo, relay, dc_motor };
ControllerKind controller_kind(int32_t tipo);

// Servo variant (stipo 1, 2 or 3) of types 92, 192 and 193; 0 for other types.
int servo_kind(int32_t tipo);

// The type under which a card is configured and stored (192 and 193 are kept as 92).
int32_t stored_model_type(int32_t tipo);

// Names of types 0..100; empty for unnamed rows and out-of-range types.
std::string_view model_name_usb(int32_t tipo);
std::string_view model_name_can(int32_t tipo);

// Model type made for a USB product id or a CAN node kind; none when it makes no card.
std::optional<int32_t> usb_model_type(int32_t product_id);
std::optional<int32_t> can_model_type(int32_t node_kind);

}  // namespace kovo
