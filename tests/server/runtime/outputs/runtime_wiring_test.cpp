// The local outputs inside the server runtime, on fake platforms: assignments reach the
// sound, key and joystick outputs; starts, reloads and the shutdown hand each its turn.
#include <QCoreApplication>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "compiled_file.h"
#include "fake_audio.h"
#include "fake_joystick.h"
#include "fake_keyboard.h"
#include "kovo_process.h"
#include "server_runtime.h"
#include "shm_fsuipc_link.h"
#include "temp_folder.h"
#include "user_dialogs.h"

namespace kovo {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;

const auto* const kQtApp = ::testing::AddGlobalTestEnvironment(new test::QtApp);

ScriptRecord linked(int32_t index, int32_t nvar, int32_t link, int32_t entrada = 0,
                    const char* tipo = "") {
  ScriptRecord r;
  r.index = index;
  r.var.activo = true;
  r.var.nvar = nvar;
  r.var.nombre = "V" + std::to_string(nvar);
  r.var.link = link;
  r.var.device = 1;
  r.var.entrada = entrada;
  r.var.tipo = tipo;
  return r;
}

class OutputsInRuntime : public ::testing::Test {
 protected:
  void SetUp() override {
    log.add_observer([this](const std::string& l) { lines.push_back(l); });
    std::string bytes;
    for (const auto& r : {linked(0, 1, LINK_SOUND), linked(1, 2, LINK_VJOY, 1, "X"),
                          linked(2, 3, LINK_KEYS)}) {
      const auto b = encode_vxs_record(r);
      bytes.append(reinterpret_cast<const char*>(b.data()), b.size());
    }
    dir.write("outputs.vxs", bytes);
    std::filesystem::copy_file(std::string(KOVO_TEST_DATA) + "/audio/tone_mono.wav",
                               dir.file("tone.wav"));
    dir.write("vjoy.ini", "[Axes]\n1=1,1,X,0,512,1023,0,0\n");
  }
  std::string ini(const std::string& more) {
    return dir.write("kovo.ini",
                     "KOVP_PORT=1\nKOVPCLIENT0_DISABLE=YES\nKOVPCLIENT1_DISABLE=YES\n"
                     "CANBUS_DISABLE=YES\nFSUIPCDISABLE=YES\nVARDO_DISABLE=YES\n"
                     "MONITOR_DISABLE=YES\nCONFIG_FILE=outputs.vxs\nVJOY_ENABLE=YES\n"
                     "WINDOW=Sim\n#1=A\n" + more);
  }
  void start(const std::string& more) {
    ServerRuntime::Options o;
    o.program_folder = dir.path().string();
    o.arguments = {ini(more)};
    o.sim = std::make_unique<ShmFsuipcLink>("/kovo-out-none-" + std::to_string(getpid()));
    o.outputs.open_audio = [this](std::string&) -> std::unique_ptr<audio::Device> {
      auto d = std::make_unique<audio::FakeDevice>();
      sound = d.get();
      return d;
    };
    o.outputs.open_keyboard = [this](std::string&) -> std::unique_ptr<keys::Keyboard> {
      auto k = std::make_unique<keys::FakeKeyboard>();
      k->add_window("Sim", 5);
      keyboard = k.get();
      return k;
    };
    o.outputs.joystick = [this] {
      auto b = std::make_unique<joystick::FakeBackend>();
      joy = b.get();
      return b;
    };
    runtime = std::make_unique<ServerRuntime>(std::move(o), log, dialogs);
    runtime->Start();
    ASSERT_TRUE(running());
  }
  bool running() {
    for (int i = 0; i < 2000 && runtime->start_pending(); ++i) {
      QCoreApplication::processEvents(QEventLoop::AllEvents);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return runtime->runtime_running();
  }
  void reload(const std::string& more) {
    ini(more);
    runtime->TrayReload();
    ASSERT_TRUE(running());
  }

  test::TempFolder dir;
  std::vector<std::string> lines;
  RuntimeLog log{false};
  HeadlessDialogs dialogs{[this](const std::string& t) { log.line(t); }};
  audio::FakeDevice* sound = nullptr;
  keys::FakeKeyboard* keyboard = nullptr;
  joystick::FakeBackend* joy = nullptr;
  std::unique_ptr<ServerRuntime> runtime;
};

TEST_F(OutputsInRuntime, AssignmentsDriveTheOutputs) {
  start("SOUND_DISABLE=NO\nSOUND=TONE.WAV\n");
  ScriptEngine& e = runtime->engine();
  e.vari(1).asignar(1);
  e.vari(2).asignar(1023);
  e.vari(3).asignar(1);
  ASSERT_TRUE(sound);
  EXPECT_EQ(sound->find(runtime->sound().sound(1))->plays, 1);
  EXPECT_EQ(joy->device(1)->axes[joystick::Axis::X], 32767);
  ASSERT_TRUE(keyboard);
  EXPECT_THAT(keyboard->events, ElementsAre("+Shift", "+a", "-a", "-Shift"));
  EXPECT_THAT(lines, ::testing::Not(Contains(::testing::HasSubstr("Script error"))));
}

TEST_F(OutputsInRuntime, VolumeAtEveryStartAndSoundsFreedAtReload) {
  start("SOUND_DISABLE=NO\nVOLUME=30\nSOUND=tone.wav\n");
  EXPECT_DOUBLE_EQ(sound->master_gain, 0.3);
  reload("SOUND_DISABLE=NO\nVOLUME=60\nSOUND=tone.wav\nSOUND=tone.wav\n");
  EXPECT_DOUBLE_EQ(sound->master_gain, 0.6);
  EXPECT_EQ(sound->sounds.size(), 2u);
  // Switched off: the old sounds go, no new ones come.
  reload("SOUND_DISABLE=YES\nSOUND=tone.wav\n");
  EXPECT_TRUE(sound->sounds.empty());
  runtime->engine().vari(1).asignar(1);  // an empty slot: nothing
  EXPECT_EQ(joy->created, 1);  // the joystick stayed through the reloads
  runtime->Exit();
  EXPECT_EQ(joy->device(1), nullptr);
}

TEST_F(OutputsInRuntime, JoystickSendsThatFailAreReportedOncePer5000Ms) {
  start("");
  joy->is_available = false;
  reload("");  // checked once in this process: the devices stay
  runtime->engine().vari(2).asignar(100);
  EXPECT_THAT(lines, ::testing::Not(Contains(::testing::HasSubstr("Script error"))));
  reload("VJOY_ENABLE=NO\n");
  runtime->engine().vari(2).asignar(200);
  runtime->engine().vari(2).asignar(300);
  EXPECT_THAT(lines, Contains("Script error: EVJoySend: Fallo al enviar eje : input 1"));
  int reports = 0;
  for (const auto& l : lines) reports += l.rfind("Script error", 0) == 0;
  EXPECT_EQ(reports, 1);  // the same failure again within 5000 ms is not logged
}

}  // namespace
}  // namespace kovo
