// OpenAL Soft output. Every sound plays on two sources placed hard left and hard right,
// started and stopped together, so that pan is a balance of two gains for mono and
// stereo files alike (a stereo file's channels go one to each source).
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <algorithm>
#include <map>

#include "audio.h"

namespace kovo::audio {

namespace {

// Two sources per sound, for a table of 1024 sounds (OpenAL's default is 256 sources).
constexpr ALCint kSources = 2 * 1024;

struct Sound {
  ALuint buffers[2] = {0, 0};
  ALuint sources[2] = {0, 0};  // left, right
  double gain = 1.0;
  double pan = 0.0;
};

// The device and context, made current around every call (one thread uses it).
template <class Base>
class OpenAlDevice : public Base {
 public:
  OpenAlDevice(ALCdevice* device, ALCcontext* context) : device_(device), context_(context) {
    current();
    alDistanceModel(AL_NONE);
  }
  ~OpenAlDevice() override {
    current();
    for (auto& [id, s] : sounds_) release(s);
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context_);
    alcCloseDevice(device_);
  }

  SoundId create(const Pcm& pcm, bool loop) override {
    if (pcm.channels < 1 || pcm.channels > 2 || pcm.rate < 1 || pcm.frames() == 0) return 0;
    current();
    alGetError();
    Sound s;
    const size_t frames = pcm.frames();
    const int nbuf = pcm.channels;
    alGenBuffers(nbuf, s.buffers);
    std::vector<int16_t> channel(frames);
    for (int c = 0; c < nbuf; ++c) {
      for (size_t i = 0; i < frames; ++i) channel[i] = pcm.samples[i * size_t(nbuf) + size_t(c)];
      alBufferData(s.buffers[c], AL_FORMAT_MONO16, channel.data(),
                   ALsizei(frames * sizeof(int16_t)), pcm.rate);
    }
    alGenSources(2, s.sources);
    for (int side = 0; side < 2; ++side) {
      const ALuint src = s.sources[side];
      alSourcei(src, AL_BUFFER, ALint(s.buffers[nbuf == 2 ? side : 0]));
      alSourcei(src, AL_SOURCE_RELATIVE, AL_TRUE);
      alSource3f(src, AL_POSITION, side == 0 ? -1.f : 1.f, 0.f, 0.f);
      alSourcei(src, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
    }
    if (alGetError() != AL_NO_ERROR) {
      release(s);
      return 0;
    }
    const SoundId id = next_id_++;
    sounds_[id] = s;
    apply_gains(sounds_[id]);
    return id;
  }

  void free(SoundId id) override {
    auto it = sounds_.find(id);
    if (it == sounds_.end()) return;
    current();
    release(it->second);
    sounds_.erase(it);
  }

  void play(SoundId id, bool restart) override {
    Sound* s = find(id);
    if (!s) return;
    if (!restart && playing(id)) return;
    current();
    alSourceStopv(2, s->sources);
    alSourcePlayv(2, s->sources);
  }

  void stop(SoundId id) override {
    if (Sound* s = find(id)) {
      current();
      alSourceStopv(2, s->sources);
    }
  }

  void set_pitch(SoundId id, double pitch) override {
    if (Sound* s = find(id)) {
      current();
      for (ALuint src : s->sources) alSourcef(src, AL_PITCH, float(std::max(pitch, 0.0)));
    }
  }

  void set_gain(SoundId id, double gain) override {
    if (Sound* s = find(id)) {
      s->gain = std::max(gain, 0.0);
      apply_gains(*s);
    }
  }

  void set_pan(SoundId id, double pan) override {
    if (Sound* s = find(id)) {
      s->pan = std::clamp(pan, -1.0, 1.0);
      apply_gains(*s);
    }
  }

  void set_master_gain(double gain) override {
    current();
    alListenerf(AL_GAIN, float(std::max(gain, 0.0)));
  }

  bool playing(SoundId id) override {
    Sound* s = find(id);
    if (!s) return false;
    current();
    ALint state = 0;
    alGetSourcei(s->sources[0], AL_SOURCE_STATE, &state);
    return state == AL_PLAYING;
  }

 protected:
  void current() { alcMakeContextCurrent(context_); }
  ALCdevice* device_;

 private:
  Sound* find(SoundId id) {
    auto it = sounds_.find(id);
    return it == sounds_.end() ? nullptr : &it->second;
  }
  void apply_gains(Sound& s) {
    current();
    alSourcef(s.sources[0], AL_GAIN, float(s.gain * std::min(1.0, 1.0 - s.pan)));
    alSourcef(s.sources[1], AL_GAIN, float(s.gain * std::min(1.0, 1.0 + s.pan)));
  }
  static void release(Sound& s) {
    alSourceStopv(2, s.sources);
    alDeleteSources(2, s.sources);
    alDeleteBuffers(s.buffers[1] ? 2 : 1, s.buffers);
  }

  ALCcontext* context_;
  std::map<SoundId, Sound> sounds_;
  SoundId next_id_ = 1;
};

class Loopback : public OpenAlDevice<LoopbackDevice> {
 public:
  Loopback(ALCdevice* d, ALCcontext* c, LPALCRENDERSAMPLESSOFT render)
      : OpenAlDevice(d, c), render_(render) {}
  void render(float* out, size_t frames) override {
    current();
    render_(device_, out, ALCsizei(frames));
  }

 private:
  LPALCRENDERSAMPLESSOFT render_;
};

}  // namespace

std::unique_ptr<Device> OpenDefaultDevice(std::string& why) {
  ALCdevice* device = alcOpenDevice(nullptr);
  if (!device) {
    why = "no audio output device could be opened";
    return nullptr;
  }
  const ALCint attrs[] = {ALC_MONO_SOURCES, kSources, ALC_STEREO_SOURCES, 0, 0};
  ALCcontext* context = alcCreateContext(device, attrs);
  if (!context) {
    why = "the audio device refused a playback context";
    alcCloseDevice(device);
    return nullptr;
  }
  return std::make_unique<OpenAlDevice<Device>>(device, context);
}

std::unique_ptr<LoopbackDevice> OpenLoopbackDevice(int32_t rate, std::string& why) {
  if (!alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback")) {
    why = "OpenAL has no loopback device";
    return nullptr;
  }
  auto open = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(
      alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
  auto render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(
      alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
  ALCdevice* device = open ? open(nullptr) : nullptr;
  if (!device || !render) {
    why = "the loopback device cannot be opened";
    return nullptr;
  }
  const ALCint attrs[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT,
                          ALC_FLOAT_SOFT, ALC_FREQUENCY, rate, ALC_HRTF_SOFT, ALC_FALSE,
                          ALC_MONO_SOURCES, kSources, ALC_STEREO_SOURCES, 0, 0};
  ALCcontext* context = alcCreateContext(device, attrs);
  if (!context) {
    why = "the loopback device refused stereo float samples";
    alcCloseDevice(device);
    return nullptr;
  }
  return std::make_unique<Loopback>(device, context, render);
}

}  // namespace kovo::audio
