#pragma once
// The platform backends of the local outputs (sounds, keys, joystick). The server uses
// the system's; tests put fakes or a loopback audio device in their place.
#include <functional>
#include <memory>

#include "audio.h"
#include "joystick.h"
#include "key_sender.h"
#include "keys.h"
#include "sound_output.h"

namespace kovo {

struct OutputPlatforms {
  SoundOutput::Opener open_audio = [](std::string& why) { return audio::OpenDefaultDevice(why); };
  TSendkeys::Opener open_keyboard = [](std::string& why) { return keys::OpenX11Keyboard(why); };
  std::function<std::unique_ptr<joystick::Backend>()> joystick = [] {
    return joystick::MakeUinputBackend();
  };
};

}  // namespace kovo
