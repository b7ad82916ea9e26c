// The sound table: slots from the settings' sound lines, what assignments and SETSOUND
// do to them, and a server without an audio device.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "fake_audio.h"
#include "named_pipe.h"
#include "sound_output.h"
#include "temp_folder.h"

namespace kovo {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

std::string fixture(const char* name) { return std::string(KOVO_TEST_DATA) + "/audio/" + name; }

SoundLine line(const std::string& path, bool loop = false, int32_t f = -1, int32_t v = -1,
               int32_t p = -1) {
  SoundLine s;
  s.file = path;
  s.path = path;
  s.loop = loop;
  s.frequency = f;
  s.volume = v;
  s.pan = p;
  return s;
}

class Sounds : public ::testing::Test {
 protected:
  SoundOutput make(bool with_device = true) {
    return SoundOutput(
        [this, with_device](std::string& why) -> std::unique_ptr<audio::Device> {
          ++opens;
          if (!with_device) {
            why = "no audio output device could be opened";
            return nullptr;
          }
          auto d = std::make_unique<audio::FakeDevice>();
          fake = d.get();
          return d;
        },
        [this](const std::string& l) { log.push_back(l); });
  }
  int opens = 0;
  audio::FakeDevice* fake = nullptr;
  std::vector<std::string> log;
};

TEST_F(Sounds, SlotsFollowTheLinesAndAFileThatDoesNotDecodeLeavesItsSlotEmpty) {
  test::TempFolder dir;
  const std::string bad = dir.write("bad.wav", std::string_view("not a sound"));
  SoundOutput out = make();
  out.Start({line(fixture("tone_mono.wav")), line(fixture("tone.ogg"), true),
             line(dir.file("missing.wav")), line(bad), line(fixture("tone.mod"))},
            100);
  EXPECT_NE(out.sound(1), 0u);
  EXPECT_NE(out.sound(2), 0u);
  EXPECT_EQ(out.sound(3), 0u);
  EXPECT_EQ(out.sound(4), 0u);
  EXPECT_NE(out.sound(5), 0u);  // the fifth line is sound 5
  EXPECT_TRUE(fake->find(out.sound(2))->loop);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_THAT(log[0], HasSubstr("Sound 3: cannot decode " + dir.file("missing.wav")));
  EXPECT_THAT(log[1], HasSubstr("Sound 4: cannot decode " + bad));
  EXPECT_THAT(log[1], HasSubstr("the slot stays empty"));

  out.Play(1);
  out.Play(1);  // from the start again
  EXPECT_EQ(fake->find(out.sound(1))->plays, 2);
  out.Stop(1);
  EXPECT_FALSE(fake->playing(out.sound(1)));
  out.Play(3);  // empty: nothing
  out.Play(0);
  out.Play(2000);
  out.Free();
  EXPECT_TRUE(fake->sounds.empty());
  EXPECT_EQ(out.sound(1), 0u);
}

TEST_F(Sounds, APipeOrADeviceNamedAsASoundIsRefusedAtOnce) {
  // A decoder that opened the pipe would wait for a writer until the test's time limit.
  test::TempFolder dir;
  const test::NamedPipe pipe(dir.file("pipe.wav"), std::chrono::seconds(600));
  SoundOutput out = make();
  out.Start({line(pipe.path()), line("/dev/zero"), line(fixture("tone_mono.wav"))}, 100);
  EXPECT_EQ(out.sound(1), 0u);
  EXPECT_EQ(out.sound(2), 0u);
  EXPECT_NE(out.sound(3), 0u);
  EXPECT_THAT(log, ElementsAre("Sound 1: cannot decode " + pipe.path() + " (Cannot read " +
                                   pipe.path() + ": a named pipe, not a regular file), the slot stays empty",
                               "Sound 2: cannot decode /dev/zero (Cannot read /dev/zero: a character "
                               "device, not a regular file), the slot stays empty"));
}

TEST_F(Sounds, AttributesFromTheLineAndFromSetsound) {
  SoundOutput out = make();
  out.Start({line(fixture("tone_mono.wav"), false, 16000, 50, -1),
             line(fixture("tone_mono.wav"), false, -1, -1, 30)},
            100);
  const auto* a = fake->find(out.sound(1));
  EXPECT_DOUBLE_EQ(a->pitch, 2.0);  // 16000 Hz for a file of 8000 Hz
  EXPECT_DOUBLE_EQ(a->gain, 0.5);
  EXPECT_DOUBLE_EQ(a->pan, 0.0);  // -1 on a line: unchanged
  EXPECT_DOUBLE_EQ(fake->find(out.sound(2))->pan, 0.3);
  out.SetAttributes(1, 0, -1, -1);  // the sound's own rate; volume unchanged; pan -1 %
  EXPECT_DOUBLE_EQ(a->pitch, 1.0);
  EXPECT_DOUBLE_EQ(a->gain, 0.5);
  EXPECT_DOUBLE_EQ(a->pan, -0.01);
  out.SetAttributes(1, 4000, 100, -100);
  EXPECT_DOUBLE_EQ(a->pitch, 0.5);
  EXPECT_DOUBLE_EQ(a->gain, 1.0);
  EXPECT_DOUBLE_EQ(a->pan, -1.0);
}

TEST_F(Sounds, VolumeTakesEffectAtEveryStart) {
  SoundOutput out = make();
  out.Start({line(fixture("tone_mono.wav"))}, 40);
  EXPECT_DOUBLE_EQ(fake->master_gain, 0.4);
  out.Free();
  out.Start({line(fixture("tone_mono.wav"))}, 250);  // limited to 100
  EXPECT_DOUBLE_EQ(fake->master_gain, 1.0);
  out.Free();
  out.Start({}, -3);
  EXPECT_DOUBLE_EQ(fake->master_gain, 0.0);
  EXPECT_EQ(opens, 1);
}

TEST_F(Sounds, NoDeviceAtStartWithoutSoundLines) {
  SoundOutput out = make();
  out.Start({}, 100);
  EXPECT_EQ(opens, 0);
}

TEST_F(Sounds, WithoutAnAudioDeviceTheServerRunsSilentAfterOneLine) {
  SoundOutput out = make(false);
  for (int start = 0; start < 2; ++start) {
    out.Start({line(fixture("tone_mono.wav"))}, 100);
    out.Play(1);
    out.SetAttributes(1, 0, 0, 0);
    out.Free();
  }
  EXPECT_EQ(opens, 1);
  EXPECT_THAT(log, ElementsAre("Sound: no audio output device could be opened; the server runs "
                               "without sound"));
}

}  // namespace
}  // namespace kovo
