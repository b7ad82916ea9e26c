// Makes the audio fixtures of this folder and the example cockpit's sound. Run once:
//   g++ -std=c++20 make_audio_fixtures.cpp -o /tmp/mk -lsndfile && /tmp/mk . ../../../examples
// tone_mono.wav    8000 Hz mono, 0.1 s of 1000 Hz at half scale
// tone_stereo.wav  8000 Hz stereo, 0.1 s: 1000 Hz on the left, silence on the right
// tone_float.wav  8000 Hz mono 32-bit float, 0.1 s of 1000 Hz
// tone.ogg         22050 Hz mono Vorbis, 0.1 s of 1000 Hz
// tone.flac        22050 Hz mono FLAC, 0.1 s of 1000 Hz
// tone.mp3         22050 Hz mono MPEG layer III, 0.1 s of 1000 Hz
// tone.mod         a 4-channel module: one looped square-wave sample, two rows, then the end
// chime.wav        (example) 22050 Hz mono, 0.6 s: two falling tones
#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

static bool write(const std::string& path, int format, int rate, int channels,
                  const std::vector<short>& samples) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = format;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!f) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), sf_strerror(nullptr));
    return false;
  }
  // Floats in [-1, 1], so that a floating-point file holds the level the samples have.
  std::vector<float> f32;
  for (short v : samples) f32.push_back(float(v) / 32768.0f);
  sf_writef_float(f, f32.data(), sf_count_t(samples.size() / size_t(channels)));
  sf_close(f);
  return true;
}

static std::vector<short> tone(int rate, double seconds, double hz, int channels, bool right) {
  std::vector<short> s;
  const int n = int(rate * seconds);
  for (int i = 0; i < n; ++i) {
    const short v = short(16000 * std::sin(2 * M_PI * hz * i / rate));
    s.push_back(v);
    if (channels == 2) s.push_back(right ? v : 0);
  }
  return s;
}

static void put16(std::vector<uint8_t>& b, size_t at, unsigned v) {
  b[at] = uint8_t(v >> 8);
  b[at + 1] = uint8_t(v);
}

static std::vector<uint8_t> module() {
  const size_t header = 20 + 31 * 30 + 2 + 128 + 4;
  std::vector<uint8_t> b(header + 1024, 0);
  const char title[] = "kovo test";
  for (size_t i = 0; i < sizeof title - 1; ++i) b[i] = uint8_t(title[i]);
  const size_t s1 = 20;
  put16(b, s1 + 22, 16);  // 16 words = 32 bytes
  b[s1 + 25] = 64;        // volume
  put16(b, s1 + 26, 0);   // loop start
  put16(b, s1 + 28, 16);  // loop length
  for (int i = 1; i < 31; ++i) put16(b, 20 + size_t(i) * 30 + 28, 1);
  b[20 + 31 * 30] = 1;        // song length
  b[20 + 31 * 30 + 1] = 127;  // restart
  b[header - 4] = 'M';
  b[header - 3] = '.';
  b[header - 2] = 'K';
  b[header - 1] = '.';
  // Row 0, channel 0: C-2 (period 428), sample 1, speed 5. Row 1: pattern break.
  const size_t p = header;
  b[p + 0] = uint8_t((1 & 0xf0) | (428 >> 8));
  b[p + 1] = uint8_t(428 & 0xff);
  b[p + 2] = uint8_t(((1 & 0x0f) << 4) | 0xf);
  b[p + 3] = 5;
  b[p + 16 + 2] = 0xd;
  for (int i = 0; i < 32; ++i) b.push_back(uint8_t(i < 16 ? 100 : -100));
  return b;
}

int main(int argc, char** argv) {
  const std::string dir = argc > 1 ? argv[1] : ".";
  bool ok = write(dir + "/tone_mono.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1,
                  tone(8000, 0.1, 1000, 1, false));
  ok &= write(dir + "/tone_stereo.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 2,
              tone(8000, 0.1, 1000, 2, false));
  ok &= write(dir + "/tone_float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 8000, 1,
              tone(8000, 0.1, 1000, 1, false));
  ok &= write(dir + "/tone.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 22050, 1,
              tone(22050, 0.1, 1000, 1, false));
  ok &= write(dir + "/tone.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 22050, 1,
              tone(22050, 0.1, 1000, 1, false));
  ok &= write(dir + "/tone.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 22050, 1,
              tone(22050, 0.1, 1000, 1, false));
  const auto mod = module();
  std::ofstream(dir + "/tone.mod", std::ios::binary)
      .write(reinterpret_cast<const char*>(mod.data()), std::streamsize(mod.size()));
  if (argc > 2) {
    std::vector<short> chime;
    for (double hz : {880.0, 660.0}) {
      const int n = int(22050 * 0.3);
      for (int i = 0; i < n; ++i)
        chime.push_back(short(14000 * std::exp(-6.0 * i / n) * std::sin(2 * M_PI * hz * i / 22050)));
    }
    ok &= write(std::string(argv[2]) + "/chime.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, 1,
                chime);
  }
  return ok ? 0 : 1;
}
