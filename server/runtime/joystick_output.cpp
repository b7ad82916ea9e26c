#include "joystick_output.h"

#include <algorithm>
#include <filesystem>

#include "file_lookup.h"
#include "user_dialogs.h"

namespace kovo {

JoystickOutput::JoystickOutput(std::unique_ptr<joystick::Backend> backend, LogFn log,
                               UserDialogs& dialogs)
    : backend_(std::move(backend)), log_(std::move(log)), dialogs_(dialogs) {}

JoystickOutput::~JoystickOutput() = default;

void JoystickOutput::LoadJoystickMapping(const std::string& folder) {
  const std::string path =
      ResolveFileNoCase((std::filesystem::path(folder) / "vjoy.ini").lexically_normal().string());
  LoadVJoyConfig(path, mapping_, log_);
}

bool JoystickOutput::Start(bool enabled, const std::string& program_folder) {
  enabled_ = enabled;
  if (!enabled) {
    mapping_ = VJoyMapping{};
    devices_.clear();
    return false;
  }
  LoadJoystickMapping(program_folder);
  if (!loaded_) {
    std::string why = "no joystick back end";
    if (backend_ && backend_->available(why)) {
      loaded_ = true;
      log_("vJoy DLL loaded");
    } else {
      log_("vJoy load error: " + why +
           ". Load the uinput module and give access to /dev/uinput (70-kovo-uinput.rules).");
      enabled_ = false;
      if (!box_shown_) {
        box_shown_ = true;
        dialogs_.message_box(
            "KOVO - vJoy not found",
            "vJoy is enabled in KOVO Setup (VJoy), but vJoy is not installed on this PC.\n\n"
            "Install the vJoy driver and restart KOVO, or disable vJoy in Setup.\n\n"
            "vJoy outputs are disabled for this session.",
            BoxIcon::Warning, BoxButtons::Ok, BoxAnswer::Ok);
      }
      return false;
    }
  }
  make_devices();
  return true;
}

void JoystickOutput::make_devices() {
  std::map<int, joystick::Description> wanted;
  for (const TVJAxisRec& a : mapping_.axes) {
    joystick::Description& d = wanted[a.Device];
    d.number = a.Device;
    const auto axis = joystick::Axis(a.Usage - 0x30);
    if (std::find(d.axes.begin(), d.axes.end(), axis) == d.axes.end()) d.axes.push_back(axis);
  }
  for (const TVJButtonRec& b : mapping_.buttons) {
    joystick::Description& d = wanted[b.Device];
    d.number = b.Device;
    d.buttons = std::max(d.buttons, b.BtnIndex);
  }
  for (auto& [n, d] : wanted) std::sort(d.axes.begin(), d.axes.end());

  for (auto it = devices_.begin(); it != devices_.end();) {
    const auto w = wanted.find(it->first);
    if (w == wanted.end() || !(w->second == it->second.description)) it = devices_.erase(it);
    else ++it;
  }
  for (const auto& [n, d] : wanted) {
    if (devices_.count(n)) continue;
    std::string why;
    auto device = backend_->create(d, why);
    if (!device) {
      log_("vJoy: joystick " + std::to_string(n) + " was not created (" + why + ")");
      continue;
    }
    devices_[n] = Made{d, std::move(device)};
  }
}

void JoystickOutput::Close() {
  mapping_ = VJoyMapping{};
  devices_.clear();
}

bool JoystickOutput::VJoySendAxis(int32_t entrada, int32_t value) {
  if (!enabled_ || !loaded_) return false;
  const auto r = mapping_.axes.FindByEntrada(entrada);
  if (!r) return false;
  const auto d = devices_.find(r->Device);
  if (d == devices_.end()) return false;
  const int32_t out = ScaleVJoyAxis(*r, value, joystick::kAxisMin, joystick::kAxisMax);
  return d->second.device->set_axis(joystick::Axis(r->Usage - 0x30), out);
}

bool JoystickOutput::VJoySendButton(int32_t entrada, bool pressed) {
  if (!enabled_ || !loaded_) return false;
  const auto r = mapping_.buttons.FindByEntrada(entrada);
  if (!r) return false;
  const auto d = devices_.find(r->Device);
  if (d == devices_.end()) return false;
  return d->second.device->set_button(r->BtnIndex, pressed);
}

}  // namespace kovo
