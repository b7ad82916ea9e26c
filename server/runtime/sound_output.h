#pragma once
// The sound output: the sound table of slots 1..1024 filled from the settings' sound
// lines at every start, and what an assignment or SETSOUND does to a slot. The device
// is opened at the first start that has sound lines, once per process; without one the
// server runs on silent after one log line. Every sound is decoded whole at the start,
// so playing it later reads no file.
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio.h"
#include "settings.h"

namespace kovo {

class SoundOutput {
 public:
  using Opener = std::function<std::unique_ptr<audio::Device>(std::string& why)>;
  using LogFn = std::function<void(const std::string&)>;

  // Sounds are cut to this length (the log says so).
  static constexpr size_t kMaxFrames = size_t(48000) * 300;

  SoundOutput(Opener open, LogFn log);
  ~SoundOutput();

  // Every start while SOUND_DISABLE is No: sound n is the n-th line; VOLUME (limited
  // to 0..100) becomes the overall volume.
  void Start(const std::vector<SoundLine>& lines, int32_t volume);
  // Reload and shutdown: every sound stops and is freed; the slots are empty.
  void Free();
  // Shutdown: also closes the device.
  void Close();

  // Assignments: slot 1..1023; an empty slot does nothing.
  void Play(int32_t slot);
  void Stop(int32_t slot);
  // SETSOUND: frequency 0 the sound's own rate, -1 unchanged; volume 0..100, -1
  // unchanged; pan -100..100.
  void SetAttributes(int32_t slot, int32_t frequency, int32_t volume, int32_t pan);

  audio::Device* device() { return device_.get(); }
  audio::SoundId sound(int32_t slot) const;

 private:
  struct Slot {
    audio::SoundId id = 0;
    int32_t rate = 0;
  };
  void apply(const Slot& s, int32_t frequency, int32_t volume, std::optional<int32_t> pan);
  const Slot* find(int32_t slot) const;

  Opener open_;
  LogFn log_;
  std::unique_ptr<audio::Device> device_;
  bool init_tried_ = false;  // the device is opened at most once per process
  std::array<Slot, kSoundSlots + 1> slots_{};
};

}  // namespace kovo
