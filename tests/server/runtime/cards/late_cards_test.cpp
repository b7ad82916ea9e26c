// USB cards plugged after the script was loaded, over the fake HID controller: bound to
// the script as the load binds, with the same warnings and limits per card; their outputs
// take the values their variables hold and their first reports feed the script. A card
// plugged before the load is bound once, and a second card with an IDX already bound
// takes nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "card_runtime.h"
#include "card_script.h"
#include "fake_hid.h"
#include "hid_card.h"
#include "kovo_process.h"
#include "script_engine.h"
#include "script_loader.h"
#include "settings.h"
#include "temp_folder.h"
#include "usb_cards.h"
#include "user_dialogs.h"

namespace kovo {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

const auto* const kQtApp = ::testing::AddGlobalTestEnvironment(new test::QtApp);

using test::kTz19ReportLength;
using test::usb_card;

// The TZ19 of device 1 is IDX 3, that of device 2 IDX 4, the stepper card of device 6
// IDX 6. On IDX 3, input 1 drives LAMP2 (output 4), LAMP (output 3) is set from outside;
// nine switches on input 0 of each TZ19, one more than an input takes.
std::string script() {
  std::string s =
      "Var 0001, Name SW, Link VARDO_SW, Device 3, Input 1\n"
      "{\n  V0003 = V0001\n}\n"
      "Var 0002, Name LAMP, Link VARDO_OUT, Device 3, Output 3\n"
      "Var 0003, Name LAMP2, Link VARDO_OUT, Device 3, Output 4\n"
      "Var 0004, Name GAUGE, Link USB_GAUGEDRIVE, Device 6, Output 2, Type H, PosL 5, "
      "PosC 200, PosR 50\n";
  for (int i = 0; i < 9; ++i) {
    s += "Var 00" + std::to_string(10 + i) + ", Name A" + std::to_string(i) +
         ", Link VARDO_SW, Device 3, Input 0\n";
    s += "Var 00" + std::to_string(20 + i) + ", Name B" + std::to_string(i) +
         ", Link VARDO_SW, Device 4, Input 0\n";
  }
  return s;
}

class LateCards : public ::testing::Test {
 protected:
  void SetUp() override {
    auto fake = std::make_unique<hid::FakeController>();
    hid = fake.get();
    hid->add_device(usb_card("b", 24, "TZ19", 2, "1-b"), kTz19ReportLength);  // there before the load
    cards = std::make_unique<CardRuntime>(std::move(fake),
                                          [this](const std::string& l) { log.push_back(l); });
    cards->set_engine(&engine);
    engine.set_outputs(&cards->outputs());
    engine.set_log([this](const std::string& l) { log.push_back(l); });
    loader = std::make_unique<ScriptLoader>(engine, dialogs, cards->registry());
    // As the server does: a card that comes after the load binds through the loader.
    cards->registry()->set_arrival_binder(
        [this](int32_t idx, const std::vector<CardLink*>& links) {
          loader->BindArrivedCard(idx, links);
        });

    settings.load(dir.write("kovo.ini", "CANBUS_DISABLE=YES\nGANTRY=3,19,1,1\nGANTRY=4,19,1,2\n"
                                        "USBGAUGEDRIVE=6,6\n"),
                  dir.path().string() + "/");
    cards->start(settings);
    const std::string vxs = dir.file("cards.vxs");
    ASSERT_TRUE(test::compile_to_vxs(script(), vxs));
    ASSERT_TRUE(loader->LoadScriptFile(vxs, false).completed);
  }

  void tick() {
    cards->write_outputs();
    cards->poll_inputs(engine, [](const std::exception&) {});
  }
  CardLink* controller_of(const std::string& path) {
    for (const auto& d : cards->devices().devices())
      if (d->hidd != nullptr && d->hidd->info().path == path) return d->controller.get();
    return nullptr;
  }
  uint8_t last_output_byte(const std::string& path) {
    const auto w = hid->writes(path);
    return w.empty() || w.back().size() < 2 ? 0 : w.back()[1];
  }
  std::vector<std::string> warnings() const {
    std::vector<std::string> w;
    for (const auto& l : log)
      if (l.rfind("SCRIPT WARNING", 0) == 0) w.push_back(l);
    return w;
  }

  test::TempFolder dir;
  std::vector<std::string> log;
  HeadlessDialogs dialogs{[this](const std::string& l) { log.push_back(l); }};
  SettingsReader settings{[this](const std::string& l) { log.push_back(l); }};
  ScriptEngine engine;
  std::unique_ptr<ScriptLoader> loader;
  hid::FakeController* hid = nullptr;
  std::unique_ptr<CardRuntime> cards;
};

TEST_F(LateCards, APanelPluggedAfterTheLoadIsBoundAndShowsItsHeldValue) {
  const std::string ninth_b =
      "SCRIPT WARNING: Var 0028 (B8): input 0 outside 0..287 or with more than 8 variables, "
      "input not used";
  EXPECT_THAT(warnings(), ElementsAre(ninth_b));
  tick();  // the card that was there at the load is not bound again
  EXPECT_THAT(warnings(), ElementsAre(ninth_b));

  engine.vari(2).asignar(1);
  EXPECT_EQ(engine.vari(2).usb, nullptr);
  hid->add_device(usb_card("a", 24, "TZ19", 1, "1-a"), kTz19ReportLength);
  tick();
  CardLink* a = controller_of("a");
  ASSERT_NE(a, nullptr);
  EXPECT_THAT(cards->card_list(), ElementsAre("IDX = 4 - TZ19 - Device = 2",
                                              "IDX = 3 - TZ19 - Device = 1"));
  for (int n : {1, 2, 3, 10, 18}) EXPECT_EQ(engine.vari(n).usb, a) << n;
  // The new card has its own eight places on input 0: the ninth variable is told so.
  EXPECT_THAT(warnings(), ElementsAre(ninth_b,
                                      "SCRIPT WARNING: Var 0018 (A8): input 0 outside 0..287 "
                                      "or with more than 8 variables, input not used"));
  tick();
  EXPECT_EQ(last_output_byte("a"), 0x08);  // LAMP holds 1

  // Its first report feeds the script: input 1 drives LAMP2.
  hid->push_report("a", {0xFD, 0xFF, 0xFF});
  tick();
  tick();
  EXPECT_EQ(engine.vari(1).valor, 1);
  EXPECT_EQ(engine.vari(3).valor, 1);
  EXPECT_EQ(last_output_byte("a"), 0x18);

  // A second card of device 1 has IDX 3 too; the first of the list keeps the variables.
  const size_t warned = warnings().size();
  hid->add_device(usb_card("c", 24, "TZ19", 1, "1-c"), kTz19ReportLength);
  tick();
  ASSERT_NE(controller_of("c"), nullptr);
  for (int n : {1, 2, 3, 10}) EXPECT_EQ(engine.vari(n).usb, a) << n;
  EXPECT_EQ(warnings().size(), warned);
  hid->push_report("c", {0xFE, 0xFF, 0xFF});  // input 0
  tick();
  tick();
  for (int n = 10; n <= 18; ++n) EXPECT_EQ(engine.vari(n).valor, 0) << n;
  EXPECT_EQ(last_output_byte("c"), 0);

  // A stepper card plugged late gets the start report the load would have sent it.
  using Report = std::vector<uint8_t>;
  hid->add_device(usb_card("g", 1, "Gaugedrive", 6, "1-g"), 9);
  tick();
  ASSERT_FALSE(hid->writes("g").empty());
  EXPECT_EQ(hid->writes("g").front(), (Report{0, 0, 0, 0xC0, 0, 0, 0, 3, 0}));
  tick();
  EXPECT_EQ(hid->writes("g").back(), (Report{0, 0, 0, 133, 0, 0, 0, 3, 0}));
}

}  // namespace
}  // namespace kovo
