// The card runtime over the fake HID controller: panel cards plugged, bound to a loaded
// script, an input report that moves a switch, the output report its lines produce,
// plug and unplug of single cards, and the shutdown of a reload.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "card_runtime.h"
#include "card_script.h"
#include "fake_hid.h"
#include "kovo_process.h"
#include "script_engine.h"
#include "script_loader.h"
#include "settings.h"
#include "temp_folder.h"
#include "usb_cards.h"
#include "user_dialogs.h"

namespace kovo {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

const auto* const kQtApp = ::testing::AddGlobalTestEnvironment(new test::QtApp);

using test::kTz19ReportLength;
using test::usb_card;

// Two TZ19 panels (product id 24) on explicit card lines: device 1 is IDX 3, device 2 is
// IDX 4. On each, input 1 drives output 3 through a variable's line; on IDX 3 input 0
// runs a line that divides by zero. A relay card (device 3, IDX 5) has a relay and an
// analog channel bound; a stepper card (device 6, IDX 6) a half-step motor 2 with speed 5,
// 200 steps a turn and at most 50 steps a run.
constexpr const char* kScript =
    "Var 0001, Name SWA, Link VARDO_SW, Device 3, Input 1\n"
    "{\n  V0002 = V0001\n}\n"
    "Var 0002, Name LAMPA, Link VARDO_OUT, Device 3, Output 3\n"
    "Var 0011, Name SWB, Link VARDO_SW, Device 4, Input 1\n"
    "{\n  V0012 = V0011\n}\n"
    "Var 0012, Name LAMPB, Link VARDO_OUT, Device 4, Output 3\n"
    "Var 0021, Name BAD, Link VARDO_SW, Device 3, Input 0\n"
    "{\n  V0022 = DIV V0021, V0023\n}\n"
    "Var 0022, Name Q\n"
    "Var 0023, Name ZERO\n"
    "Var 0031, Name RELAY, Link USB_CLICKBOX, Device 5, Output 2\n"
    "Var 0032, Name POT, Link USB_ANALOGIC, Device 5, Input 1\n"
    "Var 0041, Name GAUGE, Link USB_GAUGEDRIVE, Device 6, Output 2, Type H, PosL 5, "
    "PosC 200, PosR 50\n";

class HidCards : public ::testing::Test {
 protected:
  void SetUp() override {
    auto fake = std::make_unique<hid::FakeController>();
    hid = fake.get();
    hid->add_device(usb_card("a", 24, "TZ19", 1), kTz19ReportLength);
    hid->add_device(usb_card("b", 24, "TZ19", 2), kTz19ReportLength);
    hid->add_device(usb_card("c", 5, "Clickbox", 3), 9);
    hid->add_device(usb_card("g", 1, "Gaugedrive", 6), 9);
    cards = std::make_unique<CardRuntime>(std::move(fake),
                                          [this](const std::string& l) { log.push_back(l); });
    cards->set_engine(&engine);
    engine.set_outputs(&cards->outputs());

    const std::string ini =
        dir.write("kovo.ini",
                  "CANBUS_DISABLE=YES\nGANTRY=3,19,1,1\nGANTRY=4,19,1,2\nUSBCLICKBOX=5,3\n"
                  "USBGAUGEDRIVE=6,6\n");
    settings.load(ini, dir.path().string() + "/");
    cards->start(settings);

    const std::string vxs = dir.file("cards.vxs");
    ASSERT_TRUE(test::compile_to_vxs(kScript, vxs));
    ScriptLoader loader(engine, dialogs, cards->registry());
    ASSERT_TRUE(loader.LoadScriptFile(vxs, false).completed);
  }

  // One 10 ms tick's card work.
  void tick() {
    cards->write_outputs();
    cards->poll_inputs(engine, [this](const std::exception& e) { errors.push_back(e.what()); });
  }
  CardLink* controller_of(uint16_t device) {
    for (const auto& d : cards->devices().devices())
      if (d->device == device) return d->controller.get();
    return nullptr;
  }
  // Byte 1 of the last output report written to a device (0 when none was written).
  uint8_t last_output_byte(const std::string& path) {
    const auto w = hid->writes(path);
    if (w.empty()) return 0;
    EXPECT_EQ(w.back().size(), kTz19ReportLength);
    return w.back().size() > 1 ? w.back()[1] : 0;
  }

  test::TempFolder dir;
  std::vector<std::string> log;
  std::vector<std::string> errors;
  HeadlessDialogs dialogs{[this](const std::string& l) { log.push_back(l); }};
  SettingsReader settings{[this](const std::string& l) { log.push_back(l); }};
  ScriptEngine engine;
  hid::FakeController* hid = nullptr;
  std::unique_ptr<CardRuntime> cards;
};

TEST_F(HidCards, ASwitchReportDrivesTheOutputOfItsCardOnly) {
  EXPECT_TRUE(cards->running());
  EXPECT_THAT(cards->card_list(),
              ElementsAre("IDX = 3 - TZ19 - Device = 1", "IDX = 4 - TZ19 - Device = 2",
                          "IDX = 5 - Clickbox - Device = 3", "IDX = 6 - Gaugedrive - Device = 6"));
  EXPECT_THAT(log, Contains("Card connected: IDX = 3 - TZ19 - Device = 1"));
  ASSERT_NE(controller_of(1), nullptr);
  EXPECT_EQ(engine.vari(1).usb, controller_of(1));
  EXPECT_EQ(engine.vari(2).usb, controller_of(1));
  EXPECT_EQ(engine.vari(12).usb, controller_of(2));
  tick();  // the cards' first reports (outputs off)
  EXPECT_EQ(last_output_byte("a"), 0);

  // Inputs are active low: 0xFC presses inputs 0 and 1. The line of input 0 fails; the
  // error is reported and input 1 still reaches its variable.
  hid->push_report("a", {0xFC, 0xFF, 0xFF});
  tick();
  EXPECT_EQ(engine.vari(1).valor, 1);
  EXPECT_EQ(engine.vari(2).valor, 1);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "Division by zero");
  tick();  // the changed output goes out with the next tick
  EXPECT_EQ(last_output_byte("a"), 0x08);
  EXPECT_EQ(last_output_byte("b"), 0);

  hid->push_report("a", {0xFF, 0xFF, 0xFF});
  tick();
  tick();
  EXPECT_EQ(engine.vari(2).valor, 0);
  EXPECT_EQ(last_output_byte("a"), 0);
}

TEST_F(HidCards, UnplugTakesOnlyThatCardAndItsBindings) {
  CardLink* b = controller_of(2);
  hid->remove_device("a");
  tick();
  EXPECT_THAT(cards->card_list(),
              ElementsAre("IDX = 4 - TZ19 - Device = 2", "IDX = 5 - Clickbox - Device = 3",
                          "IDX = 6 - Gaugedrive - Device = 6"));
  EXPECT_THAT(log, Contains("Card disconnected: IDX = 3 - TZ19 - Device = 1"));
  for (int n : {1, 2, 21}) EXPECT_EQ(engine.vari(n).usb, nullptr) << n;
  EXPECT_EQ(engine.vari(11).usb, b);
  EXPECT_EQ(engine.vari(12).usb, b);
  // An output variable whose card left does nothing.
  engine.vari(2).asignar(1);

  hid->push_report("b", {0xFD, 0xFF, 0xFF});
  tick();
  tick();
  EXPECT_EQ(engine.vari(12).valor, 1);
  EXPECT_EQ(last_output_byte("b"), 0x08);
  EXPECT_THAT(errors, IsEmpty());
}

TEST_F(HidCards, SingleFunctionCardOutputsAndAnalogBlockFollowTheirCard) {
  // The relay card's first polling run switches every relay off (inverted mask).
  cards->poll_slow(engine, [](const std::exception&) {});
  ASSERT_FALSE(hid->writes("c").empty());
  EXPECT_EQ(hid->writes("c").back()[1], 0xFF);
  engine.vari(31).asignar(1);
  cards->poll_slow(engine, [](const std::exception&) {});
  EXPECT_EQ(hid->writes("c").back()[1], 0xFD);  // relay 2 on
  // Analog channels of the card's report reach the bound variable in the polling run.
  hid->push_report("c", {40, 0, 0, 0, 0});
  tick();
  cards->poll_slow(engine, [](const std::exception&) {});
  EXPECT_EQ(engine.vari(32).valor, 40);

  // The analog variable is bound to the card's analog block, which leaves with the card.
  ASSERT_NE(engine.vari(32).usb, nullptr);
  hid->remove_device("c");
  tick();
  EXPECT_EQ(engine.vari(31).usb, nullptr);
  EXPECT_EQ(engine.vari(32).usb, nullptr);
  EXPECT_NE(engine.vari(2).usb, nullptr);
}

TEST_F(HidCards, StepperStartReportsThenTheMotorFollowsItsTarget) {
  using Report = std::vector<uint8_t>;
  // After the load: the start report (motor 2 half-stepped), then motor 2's speed.
  const auto w = hid->writes("g");
  ASSERT_FALSE(w.empty());
  EXPECT_EQ(w.back(), (Report{0, 0, 0, 0xC0, 0, 0, 0, 3, 0}));
  tick();
  EXPECT_EQ(hid->writes("g").back(), (Report{0, 0, 0, 133, 0, 0, 0, 3, 0}));

  // Once the card reports its motors' steps, a target of 90 degrees is 50 steps away.
  hid->push_report("g", {0, 0, 0, 0, 200, 0, 0, 0});
  engine.vari(41).asignar(9000);
  tick();
  tick();
  EXPECT_EQ(hid->writes("g").back(), (Report{0, 0, 0, 5, 50, 0, 0, 3, 0}));
}

TEST_F(HidCards, PluggedCardsAppearWithoutALineAndEverythingGoesAtShutdown) {
  // A DC motor card (product id 6) that no card line names, and a device of another vendor.
  hid->add_device(usb_card("e", 6, "Spinwheel", 4), 9);
  hid::DeviceInfo foreign = usb_card("f", 24, "Keyboard", 5);
  foreign.vendor_id = 0x046D;
  hid->add_device(foreign);
  tick();
  EXPECT_THAT(cards->card_list(),
              ElementsAre("IDX = 3 - TZ19 - Device = 1", "IDX = 4 - TZ19 - Device = 2",
                          "IDX = 5 - Clickbox - Device = 3", "IDX = 6 - Gaugedrive - Device = 6",
                          "IDX = * - Spinwheel - Device = 4"));
  EXPECT_EQ(hid->open_count("f"), 0);

  cards->shutdown();
  EXPECT_FALSE(cards->running());
  EXPECT_THAT(cards->card_list(), IsEmpty());
  for (int n : {1, 2, 11, 12, 31, 32}) EXPECT_EQ(engine.vari(n).usb, nullptr) << n;
  EXPECT_THAT(log, Contains("Card disconnected: IDX = * - Spinwheel - Device = 4"));
  // Assignments after the shutdown reach no card.
  engine.vari(12).asignar(0);
  engine.vari(31).asignar(0);
  EXPECT_THAT(log, Not(Contains(::testing::HasSubstr("Script error"))));

  // A card line whose device number does not fit 16 bits names no card (70004 must not
  // be taken for 70004 - 65536 = 4468).
  hid->add_device(usb_card("h", 24, "TZ19", 4468), kTz19ReportLength);
  settings.load(dir.write("kovo.ini", "CANBUS_DISABLE=YES\nGANTRY=7,19,1,70004\n"),
                dir.path().string() + "/");
  cards->start(settings);
  EXPECT_THAT(cards->card_list(), Contains("IDX = * - TZ19 - Device = 4468"));
}

}  // namespace
}  // namespace kovo
