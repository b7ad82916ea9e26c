// Whole-file decoding: libsndfile for streams, libopenmpt for module files.
#include <libopenmpt/libopenmpt.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>

#include "audio.h"

namespace kovo::audio {

namespace {

constexpr int32_t kModuleRate = 44100;
// Module files are small; a larger file is not one.
constexpr std::streamsize kMaxModuleBytes = 64 << 20;

struct SndfileCloser {
  void operator()(SNDFILE* f) const { sf_close(f); }
};

// Streams keep their own rate; more than two channels keep the first two.
std::optional<Pcm> decode_stream(const std::string& path, size_t max_frames, bool& cut,
                                 std::string& error) {
  SF_INFO info{};
  std::unique_ptr<SNDFILE, SndfileCloser> file(sf_open(path.c_str(), SFM_READ, &info));
  if (!file) {
    error = sf_strerror(nullptr);
    return std::nullopt;
  }
  if (info.channels < 1 || info.samplerate < 1) {
    error = "no channels or no sample rate";
    return std::nullopt;
  }
  Pcm pcm;
  pcm.rate = info.samplerate;
  pcm.channels = std::min(info.channels, 2);
  // Read as floats in [-1, 1] whatever the file holds (integer or floating point), so
  // that every format keeps its own level.
  std::vector<float> block(size_t(4096) * size_t(info.channels));
  size_t frames = 0;
  for (;;) {
    const sf_count_t n = sf_readf_float(file.get(), block.data(), 4096);
    if (n <= 0) break;
    for (sf_count_t i = 0; i < n; ++i) {
      if (frames == max_frames) {
        cut = true;
        return pcm;
      }
      for (int c = 0; c < pcm.channels; ++c) {
        const float x = std::clamp(block[size_t(i) * size_t(info.channels) + size_t(c)], -1.0f, 1.0f);
        pcm.samples.push_back(int16_t(std::lrint(x * 32767.0f)));
      }
      ++frames;
    }
  }
  if (sf_error(file.get()) != SF_ERR_NO_ERROR) {
    error = sf_strerror(file.get());
    return std::nullopt;
  }
  if (frames == 0) {
    error = "no samples";
    return std::nullopt;
  }
  return pcm;
}

std::optional<Pcm> decode_module(const std::string& path, size_t max_frames, bool& cut,
                                 std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot open the file";
    return std::nullopt;
  }
  // Sized before it is read: a huge file that is not a sound must not be loaded whole.
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size < 0 || size > kMaxModuleBytes) {
    error = size < 0 ? "cannot read the file" : "too large for a module file";
    return std::nullopt;
  }
  in.seekg(0);
  std::vector<char> bytes(static_cast<size_t>(size));
  if (!in.read(bytes.data(), size)) {
    error = "cannot read the file";
    return std::nullopt;
  }
  int code = 0;
  const char* message = nullptr;
  openmpt_module* mod = openmpt_module_create_from_memory2(
      bytes.data(), bytes.size(), openmpt_log_func_silent, nullptr,
      openmpt_error_func_ignore, nullptr, &code, &message, nullptr);
  if (!mod) {
    error = message ? message : "not a module file";
    if (message) openmpt_free_string(message);
    return std::nullopt;
  }
  Pcm pcm;
  pcm.rate = kModuleRate;
  pcm.channels = 2;
  std::vector<int16_t> block(2 * 4096);
  size_t frames = 0;
  for (;;) {
    size_t want = std::min<size_t>(4096, max_frames - frames);
    if (want == 0) {
      cut = openmpt_module_read_interleaved_stereo(mod, kModuleRate, 1, block.data()) > 0;
      break;
    }
    const size_t n = openmpt_module_read_interleaved_stereo(mod, kModuleRate, want, block.data());
    if (n == 0) break;
    pcm.samples.insert(pcm.samples.end(), block.begin(), block.begin() + ptrdiff_t(2 * n));
    frames += n;
  }
  openmpt_module_destroy(mod);
  if (frames == 0) {
    error = "the module holds no sound";
    return std::nullopt;
  }
  return pcm;
}

}  // namespace

Decoded DecodeFile(const std::string& path, size_t max_frames) {
  Decoded d;
  std::string stream_error, module_error;
  d.pcm = decode_stream(path, max_frames, d.cut, stream_error);
  if (!d.pcm) {
    d.cut = false;
    d.pcm = decode_module(path, max_frames, d.cut, module_error);
  }
  if (!d.pcm) d.error = stream_error + "; as a module: " + module_error;
  return d;
}

}  // namespace kovo::audio
