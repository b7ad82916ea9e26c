// vjoy.ini as our reader reads it, and the axis scaling.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <clocale>

#include <filesystem>

#include "joystick_mapping.h"
#include "named_pipe.h"
#include "replace_file.h"
#include "temp_folder.h"

namespace kovo {
namespace {

class VJoyIni : public ::testing::Test {
 protected:
  bool load(const std::string& text) {
    return LoadVJoyConfig(dir.write("vjoy.ini", text), mapping,
                          [this](const std::string& w) { warnings.push_back(w); });
  }
  std::vector<int32_t> axis_inputs() const {
    std::vector<int32_t> v;
    for (const auto& a : mapping.axes) v.push_back(a.Entrada);
    return v;
  }
  std::vector<int32_t> button_inputs() const {
    std::vector<int32_t> v;
    for (const auto& b : mapping.buttons) v.push_back(b.Entrada);
    return v;
  }
  test::TempFolder dir;
  VJoyMapping mapping;
  std::vector<std::string> warnings;
};

TEST_F(VJoyIni, EntriesAreReadUpToTheFirstGap) {
  ASSERT_TRUE(load(
      "; joystick mapping\r\n"
      "[general]\r\nDefaultInvert=1\r\nDefaultDeadzone=0,1\r\nDefaultCurve=2\r\n"
      "[AXES]\r\n"
      "1 = 10, 1, x, 0, 512, 1023\r\n"
      "2=;11,1,Y,0,512,1023\r\n"  // skipped, the numbering goes on
      "3=12,2,Slider1,-100,0,100,0,0.05,0.5\r\n"
      "5=13,1,Z,0,512,1023\r\n"  // after the gap at 4: not read
      "[Buttons]\r\n1=20,1,1\r\n2=21,1,56,1,30\r\n3=22,1,57\r\n4=23,1,0\r\n5=24,1,3\r\n"));
  EXPECT_EQ(axis_inputs(), (std::vector<int32_t>{10, 12}));
  const TVJAxisRec& a = mapping.axes[0];
  EXPECT_EQ(a.Usage, 0x30u);
  EXPECT_EQ(a.Invert, 1);  // the defaults of [General]
  EXPECT_DOUBLE_EQ(a.Deadzone, 0.1);
  EXPECT_DOUBLE_EQ(a.Curve, 2.0);
  const TVJAxisRec& b = mapping.axes[1];
  EXPECT_EQ(b, (TVJAxisRec{12, 2, 0x36, -100, 0, 100, 0, 0.05, 0.5}));
  // 57 is beyond the joystick buttons: refused with a warning that says why; 0 silently
  EXPECT_EQ(button_inputs(), (std::vector<int32_t>{20, 21, 24}));
  EXPECT_EQ(mapping.buttons[1], (TVJButtonRec{21, 1, 56, 1, 30}));
  EXPECT_THAT(warnings, ::testing::ElementsAre(
                            "vjoy.ini WARNING: Buttons 3=22,1,57: button 57 ignored: Linux "
                            "joystick events stop at 56 buttons"));
}

TEST_F(VJoyIni, BadEntriesAreSkipped) {
  ASSERT_TRUE(load(
      "[Axes]\n"
      "1=1,1,X,0,0,0\n"          // maximum equals minimum
      "2=2,0,X,0,5,10\n"         // device 0
      "3=3,17,X,0,5,10\n"        // device 17
      "4=4,1,W,0,5,10\n"         // unknown axis
      "5=5,1,X,0,5\n"            // too few pieces
      "6=0,1,X,0,5,10\n"         // input 0
      "7=7,1,rz,0,5,10,abc,x,y\n"  // optional pieces that do not read keep the defaults
      "8=7,1,X,0,5,10\n"         // same input again: the first one is found
      "[Buttons]\n1=1,1,129\n2=2,1\n3=3,17,1\n"));
  EXPECT_EQ(axis_inputs(), (std::vector<int32_t>{7, 7}));
  EXPECT_EQ(mapping.axes[0], (TVJAxisRec{7, 1, 0x35, 0, 5, 10, 0, 0.02, 1.0}));
  EXPECT_EQ(mapping.axes.FindByEntrada(7)->Usage, 0x35u);
  EXPECT_FALSE(mapping.axes.FindByEntrada(8));
  EXPECT_TRUE(mapping.buttons.empty());
  EXPECT_TRUE(warnings.empty());
}

TEST_F(VJoyIni, NumbersReadTheSameInEveryLocale) {
  // A locale whose decimal mark is a comma, where one is installed.
  std::setlocale(LC_ALL, "de_DE.UTF-8");
  ASSERT_TRUE(load("[General]\nDefaultDeadzone=0.25\n[Axes]\n1=1,1,X,0,5,10\n"));
  std::setlocale(LC_ALL, "C");
  ASSERT_EQ(mapping.axes.size(), 1u);
  EXPECT_DOUBLE_EQ(mapping.axes[0].Deadzone, 0.25);
}

TEST_F(VJoyIni, AMissingFileGivesEmptyLists) {
  mapping.axes.push_back({});
  EXPECT_FALSE(LoadVJoyConfig(dir.file("none.ini"), mapping, nullptr));
  EXPECT_TRUE(mapping.axes.empty());
  EXPECT_TRUE(mapping.buttons.empty());
}

TEST_F(VJoyIni, WhatNeverEndsOrIsTooLargeIsRefusedAtOnceAndSaid) {
  const test::NamedPipe pipe(dir.file("pipe.ini"));
  std::filesystem::create_symlink("/dev/zero", dir.file("zero.ini"));
  dir.write("huge.ini", "[Axes]\n1=1,X\n");
  std::filesystem::resize_file(dir.file("huge.ini"), kMaxSettingsBytes + 1);
  const struct {
    std::string path;
    std::string why;
  } cases[] = {
      {pipe.path(), "a named pipe, not a regular file"},
      {dir.file("zero.ini"), "a character device, not a regular file"},
      {dir.file("huge.ini"), "larger than 4 MB, too large for a settings file"},
  };
  for (const auto& c : cases) {
    warnings.clear();
    mapping.axes.push_back({});
    EXPECT_FALSE(LoadVJoyConfig(c.path, mapping,
                                [this](const std::string& w) { warnings.push_back(w); }));
    EXPECT_TRUE(mapping.axes.empty());
    EXPECT_THAT(warnings, ::testing::ElementsAre("vjoy.ini WARNING: cannot open the file (Cannot read " +
                                                 c.path + ": " + c.why + ")"));
  }
}

struct ScaleCase {
  int32_t min, center, max;
  double deadzone, curve;
  int32_t invert, value, expected;
};

void PrintTo(const ScaleCase& c, std::ostream* os) {
  *os << c.min << ".." << c.center << ".." << c.max << " dz " << c.deadzone << " curve "
      << c.curve << " inv " << c.invert << ": " << c.value << " -> " << c.expected;
}

class ScaleAxis : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(ScaleAxis, GivesThePosition) {
  const ScaleCase& c = GetParam();
  TVJAxisRec r{1, 1, 0x30, c.min, c.center, c.max, c.invert, c.deadzone, c.curve};
  EXPECT_EQ(ScaleVJoyAxis(r, c.value, 0, 32767), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Examples, ScaleAxis,
    ::testing::Values(
        // 0..512..1023, no dead zone, curve 1: the centre is 16383.5, rounded to even
        ScaleCase{0, 512, 1023, 0, 1, 0, 512, 16384}, ScaleCase{0, 512, 1023, 0, 1, 0, 1023, 32767},
        ScaleCase{0, 512, 1023, 0, 1, 0, 0, 0}, ScaleCase{0, 512, 1023, 0, 1, 0, 2000, 32767},
        ScaleCase{0, 512, 1023, 0, 1, 0, -5000, 0},
        // dead zone 0.1: 461..563 all give the centre
        ScaleCase{0, 512, 1023, 0.1, 1, 0, 461, 16384},
        ScaleCase{0, 512, 1023, 0.1, 1, 0, 563, 16384},
        ScaleCase{0, 512, 1023, 0.1, 1, 0, 460, 16355},
        // curve 2 maps n = 0.5 to 0.3125; curve 0.25 maps n = 0.25 to 0.5
        ScaleCase{-100, 0, 100, 0, 2, 0, 50, 21503},   // round(1.3125 * 16383.5)
        ScaleCase{-100, 0, 100, 0, 0.25, 0, 25, 24575},  // round(1.5 * 16383.5)
        ScaleCase{-100, 0, 100, 0, 1, 0, 50, 24575},
        ScaleCase{-100, 0, 100, 0, 1, 1, 100, 0},  // inverted
        // centre at an end: a divisor of 0 gives the centre
        ScaleCase{0, 0, 100, 0, 1, 0, -50, 16384},
        // differences beyond 32 bits
        ScaleCase{INT32_MIN, 0, INT32_MAX, 0, 1, 0, INT32_MAX, 32767},
        ScaleCase{INT32_MIN, 0, INT32_MAX, 0, 1, 0, INT32_MIN, 0},
        ScaleCase{INT32_MAX, INT32_MIN, INT32_MAX - 1, 0, 1, 0, 0, 24575}));

}  // namespace
}  // namespace kovo
