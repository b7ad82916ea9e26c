#pragma once
// The one linked card as its server describes it in "DEVICE_INFO:".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kovo::monitor {

struct tdev {
  int32_t device = 0;
  int32_t type = 0;
  int32_t n_diginputs = 0;
  int32_t n_digoutputs = 0;
  int32_t n_digoutini = 0;
  int32_t n_anainputs = 0;
  int32_t n_servos = 0;
  int32_t n_dcmotors = 0;
  int32_t n_stpmotors = 0;
  int32_t n_digits = 0;
  int32_t n_keys = 0;
  int32_t n_relays = 0;
  int32_t ncards = 0;
};

// The 13 numbers after "DEVICE_INFO:", each ended by ":"; nothing when one cannot be read.
std::optional<tdev> ReadDeviceInfo(std::string_view after_keyword);

// The card window's heading name of a model type; "UNKNOW" for any other type.
std::string ModelCaption(int32_t type);

// Single-function cards (types 90 and up) get the special panel, the others the I/O map.
inline bool IsSpecialCard(int32_t type) { return type > 89; }

}  // namespace kovo::monitor
