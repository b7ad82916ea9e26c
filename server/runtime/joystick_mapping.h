#pragma once
// vjoy.ini, the joystick mapping: for each input number the joystick, axis or button it
// drives and how a variable's value is scaled onto an axis. Read by our own reader,
// independent of the locale.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kovo {

struct TVJAxisRec {
  int32_t Entrada = 0;
  int32_t Device = 0;    // 1..16
  uint32_t Usage = 0;    // X 0x30 ... RZ 0x35, slider 1 0x36, slider 2 0x37
  int32_t InMin = 0, InCenter = 0, InMax = 0;
  int32_t Invert = 0;
  double Deadzone = 0.02;
  double Curve = 1.0;
  bool operator==(const TVJAxisRec&) const = default;
};

struct TVJButtonRec {
  int32_t Entrada = 0;
  int32_t Device = 0;    // 1..16
  int32_t BtnIndex = 0;  // 1..the joystick buttons the layer offers
  int32_t Toggle = 0;
  int32_t DebounceMs = 0;
  bool operator==(const TVJButtonRec&) const = default;
};

// A list of mapping records in file order.
template <class Rec>
struct VJoyList : std::vector<Rec> {
  // The first record of the input number.
  std::optional<Rec> FindByEntrada(int32_t entrada) const {
    for (const Rec& r : *this)
      if (r.Entrada == entrada) return r;
    return std::nullopt;
  }
};
using TVJAxisList = VJoyList<TVJAxisRec>;
using TVJButtonList = VJoyList<TVJButtonRec>;

struct VJoyMapping {
  TVJAxisList axes;
  TVJButtonList buttons;
};

// LoadVJoyConfig: reads the file into `mapping` (emptied first); false when the file does
// not exist or cannot be read. A file that is there but cannot be read (not a regular
// file, too large) is warned about through `warn`, naming the path. Bad entries are
// skipped silently; a button beyond those the joystick layer offers is refused with a
// warning through `warn`.
bool LoadVJoyConfig(const std::string& path, VJoyMapping& mapping,
                    const std::function<void(const std::string&)>& warn);

// The same for the lines of a file already read.
void ParseVJoyConfig(const std::vector<std::string>& lines, VJoyMapping& mapping,
                     const std::function<void(const std::string&)>& warn);

// ScaleVJoyAxis: the axis position in [lo, hi] of value `v`.
int32_t ScaleVJoyAxis(const TVJAxisRec& r, int32_t v, int32_t lo, int32_t hi);

}  // namespace kovo
