#pragma once
// The joystick output: the mapping of vjoy.ini, the check that virtual joysticks can be
// made (once per process, until it succeeds), the devices, and the two senders. A
// device is made when the mapping that names it loads and is kept across reloads while
// its description stays the same, so the simulator keeps seeing the same joystick.
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "joystick.h"
#include "joystick_mapping.h"

namespace kovo {

class UserDialogs;

class JoystickOutput {
 public:
  using LogFn = std::function<void(const std::string&)>;

  JoystickOutput(std::unique_ptr<joystick::Backend> backend, LogFn log, UserDialogs& dialogs);
  ~JoystickOutput();

  // Every start. With `enabled`: LoadJoystickMapping of `program_folder`, the check of
  // the virtual joysticks when not yet passed, then the devices. Returns whether the
  // joystick output stays on (false after a failed check, as VJOY_ENABLE turned off).
  bool Start(bool enabled, const std::string& program_folder);
  // LoadJoystickMapping: vjoy.ini of the folder; empty lists when it is missing.
  void LoadJoystickMapping(const std::string& folder);
  // Reload: the lists go; the devices stay for the next start.
  void FreeLists() { mapping_ = VJoyMapping{}; }
  // Shutdown: lists and devices go.
  void Close();

  // VJoySendAxis, VJoySendButton: false when the output is off, the input has no
  // mapping, the joystick is missing or refused the value.
  bool VJoySendAxis(int32_t entrada, int32_t value);
  bool VJoySendButton(int32_t entrada, bool pressed);

  bool loaded() const { return loaded_; }
  const VJoyMapping& mapping() const { return mapping_; }

 private:
  void make_devices();

  std::unique_ptr<joystick::Backend> backend_;
  LogFn log_;
  UserDialogs& dialogs_;
  VJoyMapping mapping_;
  bool enabled_ = false;
  bool loaded_ = false;      // VJoyLoaded
  bool box_shown_ = false;   // VJoyBoxShown
  struct Made {
    joystick::Description description;
    std::unique_ptr<joystick::Joystick> device;
  };
  std::map<int, Made> devices_;
};

}  // namespace kovo
