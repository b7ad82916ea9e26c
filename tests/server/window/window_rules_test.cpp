// The main window's rules without widgets: lamps over the status texts, the headless
// state log, the Config Devices list, the log feed's cap and the help language.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "device_link_list.h"
#include "device_registry.h"
#include "headless_state_log.h"
#include "help_pages.h"
#include "named_pipe.h"
#include "log_feed.h"
#include "status_lamps.h"
#include "temp_folder.h"

namespace kovo {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

TEST(LampRules, EachLampFollowsItsStatusText) {
  const struct {
    Lamp (*rule)(std::string_view);
    const char* text;
    Lamp expected;
  } cases[] = {
      {CardLamp, "", Lamp::Off},
      {CardLamp, "Disabled", Lamp::Off},
      {CardLamp, " Running ", Lamp::Run},
      {CardLamp, "Stopped", Lamp::Wait},
      {SimLamp, "", Lamp::Off},
      {SimLamp, "Disabled", Lamp::Off},
      {SimLamp, "Ok", Lamp::On},
      {SimLamp, "OK", Lamp::On},
      {SimLamp, "ok ", Lamp::On},
      {SimLamp, "Active - Not connected", Lamp::Wait},
      {SimLamp, "Cannot link to FSUIPC or WideClient", Lamp::Wait},
      {ClientLabelState, "Connected", Lamp::On},
      {ClientLabelState, "Active - Not connected", Lamp::Wait},
      {ClientLabelState, "Disabled", Lamp::Off},
      {ClientLabelState, "", Lamp::Off},
      {CanLamp, "Enabled", Lamp::On},
      {CanLamp, "Error", Lamp::Fail},
      {CanLamp, "Disabled", Lamp::Off},
  };
  for (const auto& c : cases) EXPECT_EQ(c.rule(c.text), c.expected) << "'" << c.text << "'";
}

TEST(LampRules, KovpServerAndClientLinks) {
  EXPECT_EQ(KovpServerLamp(true, false), Lamp::On);
  EXPECT_EQ(KovpServerLamp(true, true), Lamp::On);
  EXPECT_EQ(KovpServerLamp(false, true), Lamp::Fail);
  EXPECT_EQ(KovpServerLamp(false, false), Lamp::Off);

  const struct {
    const char* link0;
    const char* link1;
    Lamp expected;
  } cases[] = {
      {"Connected", "Disabled", Lamp::On},
      {"Disabled", "Connected", Lamp::On},
      {"Connected", "Active - Not connected", Lamp::On},
      {"Active - Not connected", "Disabled", Lamp::Wait},
      {"Disabled", "Disabled", Lamp::Off},
  };
  for (const auto& c : cases) {
    StatusSnapshot s;
    s.links[0].status = c.link0;
    s.links[1].status = c.link1;
    const LampStates l = ComputeLamps(s);
    EXPECT_EQ(l.clients, c.expected) << c.link0 << " / " << c.link1;
    EXPECT_EQ(l.client_labels[0], ClientLabelState(c.link0));
    EXPECT_EQ(l.client_labels[1], ClientLabelState(c.link1));
  }
}

StatusSnapshot running_snapshot() {
  StatusSnapshot s;
  s.card_status = "Running";
  s.kovp_active = true;
  s.kovp_host = "Localhost (10.0.0.5)";
  s.kovp_port = "8092";
  s.kovp_bound = {"0.0.0.0"};
  s.kovp_bound_port = 8092;
  s.sim_status = "Active - Not connected";
  s.links[0] = {"localhost", "8096", "Disabled"};
  s.links[1] = {"panel.local", "8097", "Active - Not connected"};
  s.can_status = "Disabled";
  return s;
}

TEST(HeadlessStateLog, TellsEachPartOnceAndThenOnlyItsChanges) {
  int64_t now = 0;
  HeadlessStateLog log([&] { return now; });
  EXPECT_THAT(log.Update(StatusSnapshot{}), IsEmpty()) << "nothing before the first start";
  StatusSnapshot s = running_snapshot();
  EXPECT_THAT(log.Update(s),
              ElementsAre("KOVP server: listening on every address (0.0.0.0) port 8092",
                          "KOVP clients: 0", "Simulator: Active - Not connected",
                          "KOVP client #0: Disabled",
                          "KOVP client #1: Active - Not connected (panel.local:8097)",
                          "Cards: 0 connected (Running)", "CANBus: Disabled"));
  EXPECT_THAT(log.Update(s), IsEmpty());
  now += 1000;
  s.clients = 1;
  s.cards = {"IDX = 1 - Vardo - Device = 3"};
  s.sim_status = "Ok";
  s.sim_name = "MSFS";
  s.sim_version = "7.025c";
  EXPECT_THAT(log.Update(s), ElementsAre("KOVP clients: 1", "Simulator: Ok - MSFS 7.025c",
                                         "Cards: 1 connected (Running)"));
  now += 1000;
  // The addresses really bound, not the window's label.
  s.kovp_bound = {"10.0.0.5", "127.0.0.1"};
  EXPECT_THAT(log.Update(s), ElementsAre("KOVP server: listening on 10.0.0.5, 127.0.0.1 port 8092"));
  now += 1000;
  s.kovp_active = false;
  s.kovp_failed = true;
  EXPECT_THAT(log.Update(s), ElementsAre("KOVP server: FAILED on port 8092"));
}

TEST(HeadlessStateLog, APartChangingFastIsWrittenOnceASecondEndingWithItsLatestState) {
  int64_t now = 0;
  HeadlessStateLog log([&] { return now; });
  StatusSnapshot s = running_snapshot();
  EXPECT_THAT(log.Update(s), SizeIs(7));
  EXPECT_EQ(log.held_for(), -1);
  // A connect-and-close flood: the first change is told at once, the rest of its
  // second wait.
  now = 2000;
  s.clients = 1;
  EXPECT_THAT(log.Update(s), ElementsAre("KOVP clients: 1"));
  for (int i = 2; i <= 50; ++i) {
    now += 10;
    s.clients = i;
    EXPECT_THAT(log.Update(s), IsEmpty()) << i;
  }
  EXPECT_EQ(log.held_for(), 510);
  // Another part is not held back by the flood of this one.
  s.sim_status = "Ok";
  EXPECT_THAT(log.Update(s), ElementsAre("Simulator: Ok"));
  // Once the second has passed, the latest count.
  now = 3000;
  EXPECT_THAT(log.Update(s), ElementsAre("KOVP clients: 50"));
  EXPECT_EQ(log.held_for(), -1);
  // Back where it was last written within the second: nothing to tell.
  now += 100;
  s.clients = 3;
  EXPECT_THAT(log.Update(s), IsEmpty());
  s.clients = 50;
  EXPECT_THAT(log.Update(s), IsEmpty());
  EXPECT_EQ(log.held_for(), -1);
  now += 5000;
  s.clients = 2;
  EXPECT_THAT(log.Update(s), ElementsAre("KOVP clients: 2"));
}

struct NoSocket : CanSocket {
  bool active() const override { return false; }
  void send_datagram(std::span<const uint8_t>) override {}
};

TEST(DeviceLinkList, HoldsCopiesThatOutliveTheCards) {
  NoSocket can;
  DeviceRegistry registry(nullptr, can);
  const std::vector<CardLine> table{
      {7, kTypeTiltarm, 1, 1005}, {12, kTypeAnalogic, 1, 1005}, {13, kTypeAnalogic, 1, 1005},
      {14, kTypeAnalogic, 1, 1099}};
  registry.create_device_lists();
  c_device* tiltarm = registry.create_virtual_device(kTypeTiltarm, 5);
  registry.create_virtual_device(kTypePushpad, 6);
  ASSERT_NE(tiltarm, nullptr);
  tiltarm->idx = 7;

  const std::vector<DeviceLinkEntry> list = BuildDeviceLinkList(registry, table);
  ASSERT_EQ(list.size(), 3u) << "the Tiltarm twice (card and analog block), the Pushpad once";
  EXPECT_EQ(list[0].tipo, kTypeTiltarm);
  EXPECT_FALSE(list[0].analog);
  EXPECT_EQ(list[0].idx, 7);
  EXPECT_TRUE(list[1].analog);
  EXPECT_EQ(list[1].idx, 13) << "the last analog line of that device";
  EXPECT_EQ(list[1].device, 1005);
  EXPECT_EQ(list[2].tipo, kTypePushpad);
  EXPECT_EQ(list[2].device, 1006);
  EXPECT_EQ(list[2].transport, CardTransportKind::Virtual);
  EXPECT_FALSE(list[0].name.empty());

  // The card leaves while the dialog holds the list: the list stays as it was.
  const std::vector<DeviceLinkEntry> copy = list;
  registry.destroy_device(tiltarm);
  EXPECT_EQ(list, copy);
  EXPECT_EQ(BuildDeviceLinkList(registry, table).size(), 1u);
}

TEST(DeviceLinkList, FindAnalogIdx) {
  const std::vector<CardLine> table{{3, kTypeAnalogic, 1, 40}, {4, kTypeTiltarm, 1, 41},
                                    {5, kTypeAnalogic, 1, 40}};
  EXPECT_EQ(FindAnalogIdx(table, 40), 5);
  EXPECT_EQ(FindAnalogIdx(table, 41), -1) << "only analog lines count";
  EXPECT_EQ(FindAnalogIdx({}, 40), -1);
}

TEST(LogFeed, KeepsTheNewestLinesAndWakesOncePerBatch) {
  int wakes = 0;
  LogFeed feed([&] { ++wakes; }, 3);
  for (int i = 1; i <= 5; ++i) feed.Push("line " + std::to_string(i));
  EXPECT_EQ(wakes, 1);
  EXPECT_THAT(feed.Take(), ElementsAre("line 3", "line 4", "line 5"));
  EXPECT_THAT(feed.Take(), IsEmpty());
  std::thread([&] { feed.Push("from another thread"); }).join();
  EXPECT_EQ(wakes, 2);
  EXPECT_THAT(feed.Take(), ElementsAre("from another thread"));
}

TEST(HelpPages, LanguageFollowsTheConfiguratorsSettings) {
  test::TempFolder dir;
  const std::string folder = dir.path().string() + "/";
  EXPECT_EQ(ReadHelpLanguage(folder), HelpLanguage::English) << "no Config_kovo.ini";
  const struct {
    const char* text;
    HelpLanguage expected;
  } cases[] = {
      {"1\r\nC:\\scripts\r\n", HelpLanguage::Spanish},
      {"1", HelpLanguage::Spanish},
      {"0\n", HelpLanguage::English},
      {"", HelpLanguage::English},
      {"11\n", HelpLanguage::English},
  };
  for (const auto& c : cases) {
    dir.write("Config_kovo.ini", c.text);
    EXPECT_EQ(ReadHelpLanguage(folder), c.expected) << c.text;
  }
  // The Help button never waits on a pipe nor reads /dev/zero without end.
  const test::NamedPipe pipe(dir.file("pipe"), std::chrono::seconds(600));
  std::filesystem::create_symlink("/dev/zero", dir.file("zero"));
  for (const char* target : {"pipe", "zero"}) {
    std::filesystem::remove(dir.file("Config_kovo.ini"));
    std::filesystem::create_symlink(dir.file(target), dir.file("Config_kovo.ini"));
    EXPECT_EQ(ReadHelpLanguage(folder), HelpLanguage::English) << target;
  }
  EXPECT_EQ(HelpPagePath(folder, HelpLanguage::Spanish, "kovo"), folder + "help/es/kovo.html");
  EXPECT_EQ(HelpPagePath(folder, HelpLanguage::English, "kovp"), folder + "help/en/kovp.html");
}

}  // namespace
}  // namespace kovo
