#pragma once
// The virtual joystick layer: one input device per joystick, with the axes and buttons
// it is described with. The Linux backend creates uinput devices through libevdev;
// tests use the fake. Axis values and button states are kept by the device, so setting
// one never changes another.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct libevdev;

namespace kovo::joystick {

enum class Axis : uint8_t { X, Y, Z, RX, RY, RZ, Slider1, Slider2 };

// Buttons 1..16 are the joystick block of Linux's button codes (BTN_TRIGGER...),
// 17..56 the extra block (BTN_TRIGGER_HAPPY1...).
constexpr int kMaxButtons = 56;
int ButtonCode(int button);  // -1 outside 1..kMaxButtons
int AxisCode(Axis axis);     // ABS_X... ; the sliders are ABS_THROTTLE and ABS_RUDDER

constexpr int32_t kAxisMin = 0;
constexpr int32_t kAxisMax = 32767;

struct Description {
  int number = 1;             // 1..16
  std::vector<Axis> axes;     // each once, in order
  int buttons = 0;            // buttons 1..buttons
  bool operator==(const Description&) const = default;
};

// The device name a joystick gets.
std::string DeviceName(int number);

// The evdev description a uinput device is created from: name, ids, the axes with their
// range and centre, the buttons.
struct EvdevFree {
  void operator()(libevdev* d) const;
};
using EvdevPtr = std::unique_ptr<libevdev, EvdevFree>;
EvdevPtr MakeEvdevDescription(const Description& description);

class Joystick {
 public:
  virtual ~Joystick() = default;
  // Each sends one event and a report; false when the device refused it.
  virtual bool set_axis(Axis axis, int32_t value) = 0;
  virtual bool set_button(int button, bool pressed) = 0;
};

class Backend {
 public:
  virtual ~Backend() = default;
  // Whether devices can be made at all; the reason when not.
  virtual bool available(std::string& why) = 0;
  virtual std::unique_ptr<Joystick> create(const Description& description, std::string& why) = 0;
};

// uinput at `path`; "cannot open <path>: <system reason>" when it cannot be opened.
std::unique_ptr<Backend> MakeUinputBackend(std::string path = "/dev/uinput");

}  // namespace kovo::joystick
