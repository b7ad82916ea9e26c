#pragma once
// The audio layer: sound files decoded whole into PCM, and an output device that plays
// them. The Linux backend is OpenAL Soft (a default device, or a loopback device whose
// samples the caller renders); libsndfile decodes streams (WAV, OGG, FLAC, MP3) and
// libopenmpt module files. Tests use the fake device or the loopback device.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kovo::audio {

// Interleaved 16-bit samples.
struct Pcm {
  int32_t rate = 0;
  int channels = 0;  // 1 or 2
  std::vector<int16_t> samples;
  size_t frames() const { return channels ? samples.size() / size_t(channels) : 0; }
};

struct Decoded {
  std::optional<Pcm> pcm;  // empty when the file could not be decoded
  std::string error;       // why not (both decoders' reasons)
  bool cut = false;        // longer than the limit: only its start was kept
};

// Decodes a whole file: first as a stream, then as a module file. Files with more than
// two channels keep their first two; at most `max_frames` frames are kept.
Decoded DecodeFile(const std::string& path, size_t max_frames);

using SoundId = uint32_t;  // 0: no sound

// An opened output. Gains are linear (1 = as recorded); pan is a balance from -1
// (left only) through 0 (both sides full) to 1 (right only), for mono and stereo alike.
class Device {
 public:
  virtual ~Device() = default;
  // A sound from decoded samples; 0 when the device cannot take it.
  virtual SoundId create(const Pcm& pcm, bool loop) = 0;
  virtual void free(SoundId id) = 0;
  // Plays from the start when `restart` or when stopped, else goes on.
  virtual void play(SoundId id, bool restart) = 0;
  virtual void stop(SoundId id) = 0;
  virtual void set_pitch(SoundId id, double pitch) = 0;  // 1 = the sound's own rate
  virtual void set_gain(SoundId id, double gain) = 0;
  virtual void set_pan(SoundId id, double pan) = 0;
  virtual void set_master_gain(double gain) = 0;
  virtual bool playing(SoundId id) = 0;
};

// Keeps OpenAL Soft's and ALSA's own messages off the terminal, unless the user asked
// OpenAL Soft for them (ALSOFT_LOGLEVEL or ALSOFT_LOGFILE set). Call it once at program
// start, before other threads run (it sets an environment variable).
void QuietLibraryMessages();

// The system's default output; null with the reason when there is none.
std::unique_ptr<Device> OpenDefaultDevice(std::string& why);

// A device that mixes only when asked: stereo float frames at `rate`.
class LoopbackDevice : public Device {
 public:
  // Renders `frames` stereo frames (2 floats each) into `out`.
  virtual void render(float* out, size_t frames) = 0;
};
std::unique_ptr<LoopbackDevice> OpenLoopbackDevice(int32_t rate, std::string& why);

}  // namespace kovo::audio
