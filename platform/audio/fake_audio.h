#pragma once
// An audio device for tests: it keeps every sound's state instead of playing it.
#include <map>

#include "audio.h"

namespace kovo::audio {

class FakeDevice : public Device {
 public:
  struct Sound {
    Pcm pcm;
    bool loop = false;
    bool playing = false;
    int plays = 0;  // play calls that started it
    double pitch = 1.0, gain = 1.0, pan = 0.0;
  };

  SoundId create(const Pcm& pcm, bool loop) override {
    sounds[next_] = Sound{pcm, loop};
    return next_++;
  }
  void free(SoundId id) override { sounds.erase(id); }
  void play(SoundId id, bool restart) override {
    if (auto* s = find(id); s && (restart || !s->playing)) {
      s->playing = true;
      ++s->plays;
    }
  }
  void stop(SoundId id) override {
    if (auto* s = find(id)) s->playing = false;
  }
  void set_pitch(SoundId id, double v) override {
    if (auto* s = find(id)) s->pitch = v;
  }
  void set_gain(SoundId id, double v) override {
    if (auto* s = find(id)) s->gain = v;
  }
  void set_pan(SoundId id, double v) override {
    if (auto* s = find(id)) s->pan = v;
  }
  void set_master_gain(double v) override { master_gain = v; }
  bool playing(SoundId id) override {
    auto* s = find(id);
    return s && s->playing;
  }

  Sound* find(SoundId id) {
    auto it = sounds.find(id);
    return it == sounds.end() ? nullptr : &it->second;
  }

  std::map<SoundId, Sound> sounds;
  double master_gain = 1.0;

 private:
  SoundId next_ = 1;
};

}  // namespace kovo::audio
