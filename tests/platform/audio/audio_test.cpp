// Decoding the fixtures of tests/data/audio, and what the OpenAL loopback device renders
// for play, stop, loop, volume and pan.
#include <gtest/gtest.h>

#include <cmath>

#include "audio.h"
#include "temp_folder.h"

namespace kovo::audio {
namespace {

std::string fixture(const char* name) { return std::string(KOVO_TEST_DATA) + "/audio/" + name; }

struct DecodeCase {
  const char* file;
  int32_t rate;
  int channels;
  size_t min_frames, max_frames;
};

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.file; }

class Decode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Decode, GivesTheFilesSamples) {
  const DecodeCase& c = GetParam();
  const Decoded d = DecodeFile(fixture(c.file), 1 << 20);
  ASSERT_TRUE(d.pcm) << d.error;
  EXPECT_EQ(d.pcm->rate, c.rate);
  EXPECT_EQ(d.pcm->channels, c.channels);
  EXPECT_GE(d.pcm->frames(), c.min_frames);
  EXPECT_LE(d.pcm->frames(), c.max_frames);
  EXPECT_FALSE(d.cut);
  int peak[2] = {0, 0};
  for (size_t i = 0; i < d.pcm->samples.size(); ++i)
    peak[i % size_t(c.channels)] = std::max(peak[i % size_t(c.channels)],
                                            std::abs(int(d.pcm->samples[i])));
  // the tones are at half scale, whatever the sample format
  EXPECT_GT(peak[0], std::string(c.file) == "tone.mod" ? 4000 : 15000);
  EXPECT_LT(peak[0], std::string(c.file) == "tone.mod" ? 32768 : 18000);
  if (std::string(c.file) == "tone_stereo.wav") {
    EXPECT_EQ(peak[1], 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, Decode,
    ::testing::Values(DecodeCase{"tone_mono.wav", 8000, 1, 800, 800},
                      DecodeCase{"tone_stereo.wav", 8000, 2, 800, 800},
                      DecodeCase{"tone_float.wav", 8000, 1, 800, 800},
                      DecodeCase{"tone.ogg", 22050, 1, 2205, 2205},
                      DecodeCase{"tone.flac", 22050, 1, 2205, 2205},
                      // the encoder's delay and padding add up to a frame of silence
                      DecodeCase{"tone.mp3", 22050, 1, 2205, 2205 + 1152 * 2},
                      // two rows at speed 5, and the end of the song
                      DecodeCase{"tone.mod", 44100, 2, 8000, 16000}));

TEST(DecodeFile, KeepsOnlyTheStartOfALongFileAndSaysSo) {
  const Decoded d = DecodeFile(fixture("tone_mono.wav"), 100);
  ASSERT_TRUE(d.pcm);
  EXPECT_EQ(d.pcm->frames(), 100u);
  EXPECT_TRUE(d.cut);
}

TEST(DecodeFile, ANonSoundFileGivesBothReasons) {
  test::TempFolder dir;
  for (const char* bytes : {"", "RIFF....WAVEfmt this is not a sound"}) {
    const Decoded d = DecodeFile(dir.write("bad.wav", std::string_view(bytes)), 1000);
    EXPECT_FALSE(d.pcm);
    EXPECT_NE(d.error.find("as a module"), std::string::npos) << d.error;
  }
  EXPECT_FALSE(DecodeFile(dir.file("missing.wav"), 1000).pcm);
}

// ---- loopback ----

constexpr int32_t kRate = 44100;

struct Levels {
  double left = 0, right = 0;
};

class Loopback : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    device = OpenLoopbackDevice(kRate, why);
    ASSERT_TRUE(device) << why;
  }
  // RMS of each side over `frames` rendered frames.
  Levels render(size_t frames = 2048) {
    std::vector<float> out(frames * 2);
    device->render(out.data(), frames);
    Levels l;
    for (size_t i = 0; i < frames; ++i) {
      l.left += double(out[2 * i]) * out[2 * i];
      l.right += double(out[2 * i + 1]) * out[2 * i + 1];
    }
    l.left = std::sqrt(l.left / double(frames));
    l.right = std::sqrt(l.right / double(frames));
    return l;
  }
  // A constant tone, long enough for every render below unless looped.
  Pcm tone(int channels, double seconds = 1.0) {
    Pcm p;
    p.rate = kRate;
    p.channels = channels;
    for (int i = 0; i < int(kRate * seconds); ++i)
      for (int c = 0; c < channels; ++c)
        p.samples.push_back(int16_t(c == 0 ? 16000 * std::sin(i * 0.1) : 8000 * std::sin(i * 0.1)));
    return p;
  }
  std::unique_ptr<LoopbackDevice> device;
};

TEST_F(Loopback, PlayStopAndTheEndOfASound) {
  const SoundId id = device->create(tone(1, 0.05), false);
  ASSERT_NE(id, 0u);
  EXPECT_EQ(render().left, 0.0);  // created, not playing
  device->play(id, true);
  const Levels on = render(1024);
  EXPECT_GT(on.left, 0.1);
  EXPECT_NEAR(on.left, on.right, 1e-6);  // centred: both sides alike
  device->stop(id);
  render(256);
  EXPECT_EQ(render().left, 0.0);
  device->play(id, true);
  render(kRate / 10);  // past its 50 ms
  EXPECT_EQ(render().left, 0.0);
  EXPECT_FALSE(device->playing(id));
}

TEST_F(Loopback, ALoopedSoundGoesOn) {
  const SoundId id = device->create(tone(1, 0.05), true);
  device->play(id, true);
  render(kRate / 2);
  EXPECT_GT(render().left, 0.1);
  EXPECT_TRUE(device->playing(id));
}

TEST_F(Loopback, VolumeScalesThePlayedSound) {
  const SoundId id = device->create(tone(1), false);
  device->play(id, true);
  render(512);
  const double full = render().left;
  device->set_gain(id, 0.5);
  render(512);
  EXPECT_NEAR(render().left, full * 0.5, full * 0.02);
  device->set_master_gain(0.5);
  render(512);
  EXPECT_NEAR(render().left, full * 0.25, full * 0.02);
  device->set_master_gain(0.0);
  render(512);
  EXPECT_LT(render().left, full * 0.001);
}

TEST_F(Loopback, PanIsABalanceForMonoAndStereo) {
  for (int channels : {1, 2}) {
    SCOPED_TRACE(channels);
    const SoundId id = device->create(tone(channels), true);
    device->play(id, true);
    render(512);
    const Levels centre = render();
    EXPECT_GT(centre.left, 0.1);
    // a stereo file keeps its channels: the right one is half as loud
    EXPECT_NEAR(centre.right, channels == 1 ? centre.left : centre.left / 2, 0.01);
    device->set_pan(id, -1.0);
    render(512);
    Levels l = render();
    EXPECT_NEAR(l.left, centre.left, 0.01);
    EXPECT_LT(l.right, 1e-4);
    device->set_pan(id, 1.0);
    render(512);
    l = render();
    EXPECT_LT(l.left, 1e-4);
    EXPECT_NEAR(l.right, centre.right, 0.01);
    device->set_pan(id, 0.5);
    render(512);
    l = render();
    EXPECT_NEAR(l.left, centre.left * 0.5, 0.01);
    EXPECT_NEAR(l.right, centre.right, 0.01);
    device->free(id);
  }
}

TEST_F(Loopback, PitchChangesTheSpeed) {
  const SoundId id = device->create(tone(1, 0.1), false);
  device->set_pitch(id, 2.0);
  device->play(id, true);
  render(kRate / 20 + 1024);  // 50 ms of output is the whole 100 ms sound at pitch 2
  EXPECT_FALSE(device->playing(id));
}

TEST_F(Loopback, EverySlotOfTheSoundTableFits) {
  const Pcm p = tone(1, 0.001);
  for (int i = 0; i < 1024; ++i) ASSERT_NE(device->create(p, false), 0u) << i;
}

TEST_F(Loopback, CallsOnUnknownSoundsDoNothing) {
  device->play(42, true);
  device->set_gain(42, 1);
  device->free(42);
  EXPECT_FALSE(device->playing(42));
  EXPECT_EQ(device->create(Pcm{}, false), 0u);
}

}  // namespace
}  // namespace kovo::audio
