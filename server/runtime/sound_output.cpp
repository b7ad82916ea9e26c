#include "sound_output.h"

#include <algorithm>

#include "replace_file.h"

namespace kovo {

SoundOutput::SoundOutput(Opener open, LogFn log) : open_(std::move(open)), log_(std::move(log)) {}

SoundOutput::~SoundOutput() { Close(); }

void SoundOutput::Start(const std::vector<SoundLine>& lines, int32_t volume) {
  if (!lines.empty() && !init_tried_) {
    init_tried_ = true;
    std::string why = "no audio back end";
    if (open_) device_ = open_(why);
    if (!device_) log_("Sound: " + why + "; the server runs without sound");
  }
  if (!device_) return;
  device_->set_master_gain(std::clamp(volume, 0, 100) / 100.0);
  for (size_t i = 0; i < lines.size() && i < size_t(kSoundSlots); ++i) {
    const SoundLine& line = lines[i];
    const std::string number = std::to_string(i + 1);
    // The decoders open the file themselves and would wait on a named pipe for ever:
    // only a regular file reaches them.
    std::string refused;
    { const ReadableFile file(line.path, &refused); }
    if (!refused.empty()) {
      log_("Sound " + number + ": cannot decode " + line.path + " (" + refused +
           "), the slot stays empty");
      continue;
    }
    const audio::Decoded d = audio::DecodeFile(line.path, kMaxFrames);
    if (!d.pcm) {
      log_("Sound " + number + ": cannot decode " + line.path + " (" + d.error +
           "), the slot stays empty");
      continue;
    }
    if (d.cut) log_("Sound " + number + ": " + line.path + " is too long, only its start is kept");
    Slot& s = slots_[i + 1];
    s.id = device_->create(*d.pcm, line.loop);
    s.rate = d.pcm->rate;
    if (!s.id) {
      log_("Sound " + number + ": the audio device refused " + line.path +
           ", the slot stays empty");
      continue;
    }
    apply(s, line.frequency, line.volume,
          line.pan == -1 ? std::nullopt : std::optional<int32_t>(line.pan));
  }
}

void SoundOutput::Free() {
  for (Slot& s : slots_) {
    if (s.id && device_) {
      device_->stop(s.id);
      device_->free(s.id);
    }
    s = Slot{};
  }
}

void SoundOutput::Close() {
  Free();
  device_.reset();
}

const SoundOutput::Slot* SoundOutput::find(int32_t slot) const {
  if (!device_ || slot < 1 || slot > kSoundSlots || !slots_[size_t(slot)].id) return nullptr;
  return &slots_[size_t(slot)];
}

audio::SoundId SoundOutput::sound(int32_t slot) const {
  const Slot* s = find(slot);
  return s ? s->id : 0;
}

void SoundOutput::Play(int32_t slot) {
  if (const Slot* s = find(slot)) device_->play(s->id, true);
}

void SoundOutput::Stop(int32_t slot) {
  if (const Slot* s = find(slot)) device_->stop(s->id);
}

void SoundOutput::SetAttributes(int32_t slot, int32_t frequency, int32_t volume, int32_t pan) {
  if (const Slot* s = find(slot)) apply(*s, frequency, volume, pan);
}

void SoundOutput::apply(const Slot& s, int32_t frequency, int32_t volume,
                        std::optional<int32_t> pan) {
  if (frequency == 0) device_->set_pitch(s.id, 1.0);
  else if (frequency != -1)
    device_->set_pitch(s.id, std::clamp(frequency, 100, 100000) / double(s.rate));
  if (volume != -1) device_->set_gain(s.id, std::clamp(volume, 0, 100) / 100.0);
  if (pan) device_->set_pan(s.id, std::clamp(*pan, -100, 100) / 100.0);
}

}  // namespace kovo
