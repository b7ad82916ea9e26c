// From an assignment of a variable linked to a sound to the first non-silent sample that
// the OpenAL loopback device renders: the script engine, the runtime's link output, the
// sound table and the audio layer, as the server runs them. The figure to meet: 20 ms.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "audio.h"
#include "card_io.h"
#include "runtime_links.h"
#include "script_engine.h"
#include "sound_output.h"

using namespace kovo;
using Clock = std::chrono::steady_clock;

int main() {
  constexpr int32_t kRate = 44100;
  constexpr size_t kBlock = 64;  // frames rendered per call, about 1.5 ms of sound
  audio::LoopbackDevice* loopback = nullptr;
  SoundOutput sound(
      [&](std::string& why) -> std::unique_ptr<audio::Device> {
        auto d = audio::OpenLoopbackDevice(kRate, why);
        loopback = d.get();
        return d;
      },
      [](const std::string& line) { std::printf("%s\n", line.c_str()); });
  SoundLine line;
  line.path = std::string(KOVO_TEST_DATA) + "/audio/tone_mono.wav";
  sound.Start({line}, 100);
  if (!loopback || !sound.sound(1)) {
    std::printf("bench_outputs: no loopback device or sound\n");
    return 1;
  }

  NoCards cards;
  RuntimeLinkOutputs outputs(cards);
  outputs.set_local_outputs({&sound, nullptr, nullptr, nullptr});
  ScriptEngine engine(&outputs);
  c_var c;
  c.activo = true;
  c.nvar = 1;
  c.link = LINK_SOUND;
  Tnodo* node = engine.tree().add_variable(c, 0);
  TVariable& v = engine.vari(1);
  v.script = node;
  v.datos = &node->v;
  v.activa = true;

  std::vector<float> out(kBlock * 2);
  std::vector<double> ms;
  std::vector<size_t> frames_until;
  for (int run = 0; run < 300; ++run) {
    v.asignar(0);
    sound.Stop(1);
    loopback->render(out.data(), kBlock);
    const auto t0 = Clock::now();
    v.asignar(1);
    size_t rendered = 0;
    bool heard = false;
    while (!heard && rendered < size_t(kRate)) {
      loopback->render(out.data(), kBlock);
      for (size_t i = 0; i < out.size() && !heard; ++i)
        if (out[i] != 0.0f) {
          heard = true;
          rendered += i / 2;
        }
      if (!heard) rendered += kBlock;
    }
    const auto t1 = Clock::now();
    if (!heard) {
      std::printf("bench_outputs: the sound was never heard\n");
      return 1;
    }
    ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    frames_until.push_back(rendered);
  }
  std::sort(ms.begin(), ms.end());
  const size_t worst_frames = *std::max_element(frames_until.begin(), frames_until.end());
  std::printf(
      "assignment to first non-silent sample (loopback, %d Hz, %zu-frame blocks, %zu runs):\n"
      "  median %.3f ms, 99th percentile %.3f ms, worst %.3f ms; at most %zu frames of "
      "silence before it (%.3f ms of sound); goal under 20 ms: %s\n",
      kRate, kBlock, ms.size(), ms[ms.size() / 2], ms[ms.size() * 99 / 100], ms.back(),
      worst_frames, 1000.0 * double(worst_frames) / kRate,
      ms.back() + 1000.0 * double(worst_frames) / kRate < 20.0 ? "met" : "MISSED");
  return 0;
}
