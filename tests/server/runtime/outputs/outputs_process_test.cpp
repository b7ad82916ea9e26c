// The real kovo with its local outputs: a sound that a variable starts, played through
// OpenAL's file-writing back end into a file of the test; the joystick and keys without
// /dev/uinput and without a display, which the server survives with its log lines.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sstream>

#include "audio.h"
#include "kovo_process.h"
#include "temp_folder.h"

namespace kovo {
namespace {

using test::KovoProcess;
using ::testing::Contains;
using ::testing::AnyOf;
using ::testing::HasSubstr;

const auto* const kQtApp = ::testing::AddGlobalTestEnvironment(new test::QtApp);

TEST(KovoOutputs, AVariableStartsASoundAndTheOtherOutputsFailInTheLog) {
  test::TempFolder dir;
  std::filesystem::copy_file(std::string(KOVO_TEST_DATA) + "/audio/tone_mono.wav",
                             dir.file("tone.wav"));
  const std::string wave = dir.file("out.wav");
  dir.write("alsoft.conf", "[general]\ndrivers = wave\n[wave]\nfile = " + wave + "\n");
  dir.write("panel.txt",
            "Var 0001, Name GO, Value 1\n{\n  V0002 = 1\n  V0003 = 700\n  V0004 = 1\n}\n"
            "Var 0002, Name BEEP, Link SOUND\n"
            "Var 0003, Name STICK, Link VJOY, Device 1, Input 1, Type X\n"
            "Var 0004, Name KEY, Link KEYS\n");
  dir.write("kovo.ini",
            "KOVP_PORT=" + std::to_string(test::free_port(true)) +
                "\nKOVPCLIENT0_DISABLE=YES\nKOVPCLIENT1_DISABLE=YES\nCANBUS_DISABLE=YES\n"
                "MONITOR_DISABLE=YES\nFSUIPCDISABLE=YES\nVARDO_DISABLE=YES\n"
                "SOUND_DISABLE=NO\nVOLUME=100\nSOUND=*tone.wav\nVJOY_ENABLE=YES\n"
                "WINDOW=Sim\n#1=A\nCONFIG_FILE=panel.txt\n");
  const std::string program = test::own_program_folder(dir);
  dir.write("bin/vjoy.ini", "[Axes]\n1=1,1,X,0,512,1023\n");
  KovoProcess kovo({dir.file("kovo.ini")},
                   {{"ALSOFT_CONF", dir.file("alsoft.conf")}, {"DISPLAY", ""}},
                   program + "/kovo");
  ASSERT_TRUE(kovo.started());
  ASSERT_TRUE(kovo.wait_for_prefix("Keys: "));
  kovo.wait_for_line("never", 0, 500);  // the sound plays a while
  kovo.signal(SIGTERM);
  ASSERT_TRUE(kovo.wait_for_clean_exit()) << kovo.stderr_text();
  const auto& lines = kovo.lines();
  EXPECT_THAT(lines, Contains(HasSubstr("vJoy load error: cannot open /dev/uinput: ")));
  EXPECT_THAT(lines, Contains("Script error: EVJoySend: Fallo al enviar eje : input 1"));
  EXPECT_THAT(lines, Contains("Keys: no X display (DISPLAY is not set); key outputs type nothing"));
  EXPECT_THAT(lines, ::testing::Not(Contains(HasSubstr("Sound"))));

  const audio::Decoded out = audio::DecodeFile(wave, 1 << 24);
  ASSERT_TRUE(out.pcm) << out.error;
  int peak = 0;
  for (int16_t s : out.pcm->samples) peak = std::max(peak, std::abs(int(s)));
  EXPECT_GT(peak, 4000);
}

// A source written with lower-case Type letters, compiled and loaded by the server itself:
// the joystick variables are driven as with "Type X" and "Type B". Without a joystick the
// sends fail, and the failures in the log show that the variables tried.
TEST(KovoOutputs, ALowerCaseTypeLetterDrivesTheJoystickAsTheUpperCaseOne) {
  test::TempFolder dir;
  dir.write("panel.txt",
            "Var 0001, Name GO, Value 1\n{\n  V0002 = 700\n  V0003 = 1\n}\n"
            "Var 0002, Name STICK, Link VJOY, Device 1, Input 1, Type x\n"
            "Var 0003, Name FIRE, Link VJOY, Device 1, Input 2, Type b\n");
  dir.write("kovo.ini", "KOVP_PORT=" + std::to_string(test::free_port(true)) +
                            "\nKOVPCLIENT0_DISABLE=YES\nKOVPCLIENT1_DISABLE=YES\n"
                            "CANBUS_DISABLE=YES\nMONITOR_DISABLE=YES\nFSUIPCDISABLE=YES\n"
                            "VARDO_DISABLE=YES\nSOUND_DISABLE=YES\nVJOY_ENABLE=NO\n"
                            "CONFIG_FILE=panel.txt\n");
  KovoProcess kovo({dir.file("kovo.ini")}, {}, test::own_program_folder(dir) + "/kovo");
  ASSERT_TRUE(kovo.started());
  EXPECT_TRUE(kovo.wait_for_line("Script error: EVJoySend: Fallo al enviar eje : input 1"));
  EXPECT_TRUE(kovo.wait_for_line("Script error: EVJoySend: Fallo al enviar boton : input 2"));
  kovo.signal(SIGTERM);
  ASSERT_TRUE(kovo.wait_for_clean_exit()) << kovo.stderr_text();
}

TEST(KovoOutputs, WithoutAnAudioDeviceTheServerRunsOnSilent) {
  test::TempFolder dir;
  std::filesystem::copy_file(std::string(KOVO_TEST_DATA) + "/audio/tone_mono.wav",
                             dir.file("tone.wav"));
  dir.write("kovo.ini", "KOVP_PORT=" + std::to_string(test::free_port(true)) +
                            "\nKOVPCLIENT0_DISABLE=YES\nKOVPCLIENT1_DISABLE=YES\n"
                            "CANBUS_DISABLE=YES\nMONITOR_DISABLE=YES\nFSUIPCDISABLE=YES\n"
                            "VARDO_DISABLE=YES\nSOUND_DISABLE=NO\nSOUND=tone.wav\n");
  // An OpenAL back end that does not exist: no device at all.
  KovoProcess kovo({dir.file("kovo.ini")}, {{"ALSOFT_DRIVERS", "none-here"}},
                   test::own_program_folder(dir) + "/kovo");
  ASSERT_TRUE(kovo.wait_for_line(
      "Sound: no audio output device could be opened; the server runs without sound"));
  kovo.signal(SIGHUP);  // a reload does not try again
  ASSERT_TRUE(kovo.wait_for_line("*RELOADING KOVO*"));
  kovo.wait_for_line("never", 0, 300);
  kovo.signal(SIGTERM);
  ASSERT_TRUE(kovo.wait_for_clean_exit()) << kovo.stderr_text();
  int lines = 0;
  for (const auto& l : kovo.lines()) lines += l.rfind("Sound:", 0) == 0;
  EXPECT_EQ(lines, 1);
}

// An ALSA device that does not exist makes OpenAL Soft and ALSA both complain on standard
// error, as a machine without a sound card does. Only the server's own line is shown,
// unless the user asked OpenAL Soft for its log.
TEST(KovoOutputs, TheSoundLibrariesOwnMessagesStayOffTheTerminal) {
  // OpenAL Soft takes an empty ALSOFT_LOGLEVEL for 0: unset means not there at all.
  ::unsetenv("ALSOFT_LOGLEVEL");
  ::unsetenv("ALSOFT_LOGFILE");
  struct Case {
    const char* loglevel;  // ALSOFT_LOGLEVEL as the user set it; null: not set
    bool library_lines;
  };
  for (const Case& c : {Case{nullptr, false}, Case{"1", true}}) {
    SCOPED_TRACE(std::string("ALSOFT_LOGLEVEL=") + (c.loglevel ? c.loglevel : "(not set)"));
    test::TempFolder dir;
    std::filesystem::copy_file(std::string(KOVO_TEST_DATA) + "/audio/tone_mono.wav",
                               dir.file("tone.wav"));
    dir.write("alsoft.conf", "[general]\ndrivers = alsa\n[alsa]\ndevice = kovo-no-such-device\n");
    dir.write("kovo.ini", "KOVP_PORT=" + std::to_string(test::free_port(true)) +
                              "\nKOVPCLIENT0_DISABLE=YES\nKOVPCLIENT1_DISABLE=YES\n"
                              "CANBUS_DISABLE=YES\nMONITOR_DISABLE=YES\nFSUIPCDISABLE=YES\n"
                              "VARDO_DISABLE=YES\nSOUND_DISABLE=NO\nSOUND=tone.wav\n");
    std::vector<std::pair<std::string, std::string>> env{{"ALSOFT_CONF", dir.file("alsoft.conf")}};
    if (c.loglevel) env.emplace_back("ALSOFT_LOGLEVEL", c.loglevel);
    KovoProcess kovo({dir.file("kovo.ini")}, env, test::own_program_folder(dir) + "/kovo");
    ASSERT_TRUE(kovo.wait_for_line(
        "Sound: no audio output device could be opened; the server runs without sound"));
    kovo.signal(SIGTERM);
    const bool clean = kovo.wait_for_clean_exit();
    const std::string err = kovo.stderr_text();
    ASSERT_TRUE(clean) << err;
    std::vector<std::string> all = kovo.lines();
    std::istringstream in(err);
    for (std::string l; std::getline(in, l);) all.push_back(l);
    const auto library_line = AnyOf(HasSubstr("AL lib"), HasSubstr("ALSA lib"));
    if (c.library_lines) EXPECT_THAT(all, Contains(library_line));
    else EXPECT_THAT(all, ::testing::Not(Contains(library_line))) << err;
  }
}

}  // namespace
}  // namespace kovo
