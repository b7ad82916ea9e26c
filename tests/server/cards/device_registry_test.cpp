#include "device_registry.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "c_exp.h"
#include "card_models.h"
#include "card_test_support.h"
#include "fake_hid.h"
#include "hid_card.h"
#include "script_engine.h"
#include "script_variable.h"
#include "single_cards.h"

namespace kovo {
namespace {

using Bytes = std::vector<uint8_t>;

class Registry : public ::testing::Test {
 protected:
  Registry() : reg(&hidc, socket) {
    reg.set_unbind([this](CardLink& c) { unbound.push_back(&c); });
    reg.set_list_changed([this] { ++list_refreshes; });
    reg.can().configure(5, 10, gateway);
  }
  void start(std::vector<c_tabla_devices> lines) {
    reg.set_card_lines(std::move(lines));
    reg.create_device_lists();
    reg.start_devices();
  }
  // A vendor-0 USB card at port `instance`.
  hid::DeviceInfo plug(const std::string& path, uint16_t pid, uint16_t instance,
                       std::string product = "Card", size_t out_len = 9, uint16_t vendor = 0) {
    hid::DeviceInfo info{path, vendor, pid, std::move(product), "1-" + std::to_string(instance),
                         instance};
    hidc.add_device(info, out_len);
    reg.poll_hid();
    return info;
  }
  void can_datagram(uint8_t kind, uint16_t node, uint8_t node_kind, std::array<uint8_t, 8> data) {
    const TCanFrame f = build_can_frame(kind, uint32_t(node) << 8 | node_kind, 8, data);
    reg.can().receive(f, gateway);
  }
  c_device* card_with(uint16_t device) {
    for (const auto& d : reg.devices())
      if (d->device == device) return d.get();
    return nullptr;
  }
  c_con& subscribe(c_device& card, int32_t ndevice, bool virtual_peer = false) {
    c_con c;
    c.conexion = &channel;
    c.ip = "10.0.0.2";
    c.port = 9000;
    c.ndevice = ndevice;
    c.virtualkovo = virtual_peer;
    return *reg.add_subscriber(card, c);
  }

  const std::string gateway = "10.0.0.1";
  std::vector<CardLink*> unbound;
  int list_refreshes = 0;
  hid::FakeController hidc;
  test::RecordingSocket socket;
  test::RecordingChannel channel;
  DeviceRegistry reg;
};

TEST_F(Registry, IdxBinding) {
  struct Card {
    int32_t tipo;
    uint16_t device;
    int32_t idx;
    uint16_t ncards;
  };
  struct Case {
    const char* what;
    std::vector<c_tabla_devices> lines;
    std::vector<Card> cards;
  };
  const Case cases[] = {
      {"a wildcard line takes only the first card of its type",
       {{7, 93, 0, 1}},
       {{93, 3, 7, 1}, {93, 4, -1, 1}}},
      {"an explicit line after a wildcard is not reached",
       {{1, 93, 0, 1}, {2, 93, 12, 1}},
       {{93, 12, 1, 1}, {93, 5, -1, 1}}},
      {"an explicit line before the wildcard is taken even when the wildcard is claimed",
       {{2, 93, 12, 1}, {1, 93, 0, 1}},
       {{93, 5, 1, 1}, {93, 12, 2, 1}}},
      {"a line with no cards is never matched", {{4, 94, 0, 0}}, {{94, 1, -1, 1}}},
      {"no line: one board", {{4, 94, 0, 3}}, {{90, 1, -1, 1}}},
      {"servo variants match and claim type 92",
       {{5, 92, 0, 1}},
       {{192, 8, 5, 1}, {193, 9, -1, 1}, {92, 10, -1, 1}}},
      {"boards of a base card", {{3, 4, 0, 2}}, {{4, 6, 3, 2}}},
      {"type 20 has two boards", {{3, 20, 6, 1}}, {{20, 6, 3, 2}}},
  };
  for (const Case& c : cases) {
    start(c.lines);
    for (const Card& k : c.cards) {
      c_device* d = reg.create_device(k.tipo, nullptr, nullptr, false, k.device);
      EXPECT_EQ(d->idx, k.idx) << c.what << ": card " << k.device;
      EXPECT_EQ(d->ncards, k.ncards) << c.what << ": card " << k.device;
      EXPECT_EQ(d->tipo, stored_model_type(k.tipo)) << c.what;
    }
    reg.shutdown_devices();
  }
}

TEST_F(Registry, DigitsFollowTheBoards) {
  start({{1, 4, 0, 2}, {2, 0, 0, 4}});
  c_device* branchbox = reg.create_device(4, nullptr, nullptr, false, 6);
  c_device* tz20 = reg.create_device(20, nullptr, nullptr, false, 7);
  EXPECT_EQ(branchbox->n_digits, 128);
  EXPECT_EQ(tz20->n_digits, 128);
  EXPECT_EQ(tz20->ncards, 2);
  EXPECT_TRUE(reg.cards_created());
  ASSERT_EQ(reg.panel_cards().size(), 3u);
  EXPECT_EQ(reg.devices()[0]->n_digits, 256) << "the emulated card of four boards";
}

TEST_F(Registry, CardListLines) {
  start({{0, 0, 0, 1}, {4, 93, 0, 1}});  // the emulated card takes IDX 0
  plug("/dev/hidraw1", 5, 12, "Clickbox Seven");
  plug("/dev/hidraw2", 5, 13, "Clickbox Eight");
  can_datagram(1, 12, 9, {0, 10});
  reg.create_virtual_device(93, 20);
  reg.create_device(50, nullptr, nullptr, false, 99);  // no transport, no line
  EXPECT_EQ(reg.device_list_lines(),
            (std::vector<std::string>{"IDX = 0 - Gantry Shadow - Device = $000",
                                      "IDX = 4 - Clickbox Seven - Device = 12",
                                      "IDX = * - Clickbox Eight - Device = 13",
                                      "IDX = * - CanBusTZ05 - Device = 5012",
                                      "IDX = * - USBClickbox - Device = 1020"}));
  EXPECT_GT(list_refreshes, 0);
  // The Config Devices summary lists each relay card's analog block as its own entry.
  const auto sums = reg.device_summaries();
  EXPECT_EQ(std::count_if(sums.begin(), sums.end(), [](const c_device2& s) { return s.ana == 1; }),
            3);
}

TEST_F(Registry, UsbCardsComeAndGoWithTheirDevice) {
  start({{1, 93, 0, 1}});
  hid::DeviceInfo other = plug("/dev/hidraw9", 5, 0, "Keyboard", 9, 0x046D);
  EXPECT_EQ(hidc.open_count(other.path), 0) << "other vendors are never opened";
  // Two cards without a port number share device number 0.
  plug("/dev/hidraw1", 5, 0);
  plug("/dev/hidraw2", 6, 0);
  ASSERT_EQ(reg.devices().size(), 2u);
  c_device* relay_card = reg.devices()[0].get();
  EXPECT_EQ(relay_card->tipo, 93);
  EXPECT_EQ(relay_card->idx, 1);
  CardLink* relay_ctl = relay_card->controller.get();
  subscribe(*relay_card, 12);

  hidc.remove_device("/dev/hidraw1");
  reg.poll_hid();
  ASSERT_EQ(reg.devices().size(), 1u);
  EXPECT_EQ(reg.devices()[0]->tipo, 94) << "the other card with number 0 stays";
  EXPECT_EQ(channel.sent, std::vector<std::string>{"10.0.0.2:9000 STOPDEVICE 12:"});
  EXPECT_TRUE(reg.subscribers().empty());
  EXPECT_EQ(unbound, std::vector<CardLink*>{relay_ctl});

  // Plugged again: a new card; the wildcard line stays claimed until the next start.
  plug("/dev/hidraw1", 5, 0);
  ASSERT_EQ(reg.devices().size(), 2u);
  EXPECT_EQ(reg.devices()[1]->idx, -1);
}

TEST_F(Registry, UsbReportsReachTheirCardsAndOutputsLeave) {
  ScriptEngine engine;
  start({});
  plug("/dev/hidraw1", 5, 7);  // Clickbox
  c_device* card = card_with(7);
  ASSERT_NE(card, nullptr);
  auto* rel = dynamic_cast<c_rel*>(card->controller.get());
  ASSERT_NE(rel, nullptr);
  rel->ad()->vari[2] = &engine.vari(20);
  subscribe(*card, 7);
  subscribe(*card, 1007, /*virtual_peer=*/true);

  hidc.push_report("/dev/hidraw1", {10, 20, 30, 40, 50, 60});
  reg.poll_hid();
  std::vector<std::pair<int32_t, int32_t>> assigned;
  auto assign = [&](TVariable& v, int32_t value) { assigned.emplace_back(v.number(), value); };
  reg.poll_analog_blocks(assign);
  reg.poll_analog_blocks(assign);  // nothing new
  EXPECT_EQ(assigned, (std::vector<std::pair<int32_t, int32_t>>{{20, 20}}));
  EXPECT_EQ(channel.sent,
            std::vector<std::string>{"10.0.0.2:9000 EA:7:1,10;2,20;3,30;4,40;5,50;"});

  channel.sent.clear();
  rel->salida_rel(1, 1);
  reg.send_relays();
  EXPECT_EQ(hidc.writes("/dev/hidraw1"), (std::vector<Bytes>{{0, 0xFE, 0, 0, 0, 0, 0, 0, 0}}));
  EXPECT_EQ(channel.sent.size(), 2u) << "SR goes to every subscriber";
}

TEST_F(Registry, KeyRingsDrainIntoTheirVariables) {
  ScriptEngine engine;
  start({});
  plug("/dev/hidraw3", 2, 12, "Pushpad");
  c_device* card = card_with(12);
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(hidc.writes("/dev/hidraw3").size(), 1u) << "the key card's start report";
  auto* key = dynamic_cast<c_key*>(card->controller.get());
  ASSERT_NE(key, nullptr);
  key->vari.push_back(&engine.vari(30));
  subscribe(*card, 12);
  subscribe(*card, 1012, true);
  hidc.push_report("/dev/hidraw3", {5, 0, 7, 0, 0, 0, 0, 0});
  reg.poll_hid();
  std::vector<int32_t> values;
  reg.poll_keys([&](TVariable&, int32_t v) { values.push_back(v); });
  EXPECT_EQ(values, (std::vector<int32_t>{5, 0, 7, 0}));
  EXPECT_EQ(channel.sent, std::vector<std::string>{"10.0.0.2:9000 SK:12:5;7;"});
}

TEST_F(Registry, PanelCardReportsGoToTheirDecoder) {
  start({});
  plug("/dev/hidraw5", 14, 5, "TZ09");       // a radio panel
  plug("/dev/hidraw6", 22, 6, "Lumetta");    // no USB decoder of its own: read as on CAN
  auto* radio = dynamic_cast<c_exp*>(card_with(5)->controller.get());
  auto* lumetta = dynamic_cast<c_exp*>(card_with(6)->controller.get());
  ASSERT_NE(radio, nullptr);
  ASSERT_NE(lumetta, nullptr);
  hidc.push_report("/dev/hidraw5", {0x00, 0xA0, 0x00, 0x40});
  hidc.push_report("/dev/hidraw6", {11, 22, 33, 44, 55});
  reg.poll_hid();
  EXPECT_EQ((std::vector<int32_t>(radio->newdata.begin(), radio->newdata.begin() + 4)),
            (std::vector<int32_t>{255, 255, 255, 255}));
  EXPECT_EQ(lumetta->vardo_ad[1], 11);
  EXPECT_EQ(lumetta->vardo_ad[5], 55);
}

TEST_F(Registry, LoaderBindsVariablesToCards) {
  ScriptEngine engine;
  start({{3, 26, 0, 1}, {4, 90, 0, 1}});
  c_device* panel = reg.create_device(26, nullptr, nullptr, false, 1);
  c_device* stepper = reg.create_device(90, nullptr, nullptr, false, 2);
  CardLink* p = reg.FindCardByIdx(CardKind::Panel, 3);
  ASSERT_EQ(p, panel->controller.get());
  EXPECT_EQ(reg.FindCardByIdx(CardKind::Panel, 4), nullptr);
  EXPECT_EQ(reg.FindCardByIdx(CardKind::AnalogBlock, 4), stepper->ad);
  auto* e = dynamic_cast<c_exp*>(p);

  // Eight variables fit on one input; a ninth is refused.
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(reg.bind_switch(*p, engine.vari(i), 40, "P"), InputBind::Bound);
  EXPECT_EQ(reg.bind_switch(*p, engine.vari(9), 40, ""), InputBind::InputsRefused);
  EXPECT_EQ(reg.bind_switch(*p, engine.vari(9), 288, ""), InputBind::InputsRefused);
  EXPECT_EQ(reg.bind_switch(*p, engine.vari(9), -1, ""), InputBind::InputsRefused);
  EXPECT_TRUE(e->o_sw[1].existe);
  EXPECT_EQ(e->lentrada[40].refs[7], 8);
  // An encoder at the end of the inputs: three inputs do not fit, two do.
  EXPECT_EQ(reg.bind_encoder(*p, engine.vari(10), 286, 3, 3, 0, 0), InputBind::InputsRefused);
  EXPECT_EQ(reg.bind_encoder(*p, engine.vari(10), 286, 2, 2, 1, 10), InputBind::Bound);
  EXPECT_EQ(e->lentrada[287].refs[0], 1001);
  EXPECT_EQ(reg.bind_encoder(*p, engine.vari(10), 2147483647, 2, 2, 1, 0),
            InputBind::InputsRefused);
  // An analog channel the card lacks goes to channel 1.
  EXPECT_EQ(reg.bind_analog(*p, engine.vari(11), 20, 10, 128, 250), InputBind::Bound);
  ASSERT_EQ(e->ad[1].objetos.size(), 1u);
  EXPECT_EQ(e->ad[1].objetos[0]->posd, 250);

  // Stepper records and their start reports.
  CardLink* s = reg.FindCardByIdx(CardKind::Stepper, 4);
  ASSERT_NE(s, nullptr);
  reg.bind_stepper_motor(*s, 2, true, 0, 400, 10);
  reg.bind_stepper_motor(*s, 1, false, 5, 200, 10);
  reg.bind_stepper_motor(*s, 4, false, 5, 200, 10);  // ignored
  reg.bind_usb_analog(*stepper->ad, engine.vari(12), 9);  // ignored
  reg.bind_usb_analog(*stepper->ad, engine.vari(12), 3);
  EXPECT_EQ(stepper->ad->vari[3], &engine.vari(12));
  auto* stp = dynamic_cast<c_stp*>(s);
  reg.send_stepper_start_reports();  // no transport here: only the speed commands remain
  EXPECT_EQ(stp->buf[0], 133);
  EXPECT_EQ(stp->buf[1], 0);
  EXPECT_EQ(stp->motor[2].steps_rev, 400);
}

TEST_F(Registry, StepperStartReportOverUsb) {
  start({{4, 90, 0, 1}});
  plug("/dev/hidraw8", 1, 8, "Gaugedrive");
  CardLink* s = reg.FindCardByIdx(CardKind::Stepper, 4);
  ASSERT_NE(s, nullptr);
  reg.bind_stepper_motor(*s, 2, true, 0, 400, 10);
  reg.send_stepper_start_reports();
  EXPECT_EQ(hidc.writes("/dev/hidraw8"), (std::vector<Bytes>{{0, 0, 0, 0xC0, 0, 0, 0, 3, 0}}));
}

TEST_F(Registry, ReportsAfterUnplugAreDropped) {
  start({});
  plug("/dev/hidraw1", 2, 3);
  hidc.push_report("/dev/hidraw1", {9});
  hidc.remove_device("/dev/hidraw1");
  hidc.push_report("/dev/hidraw1", {9});
  reg.poll_hid();
  EXPECT_TRUE(reg.devices().empty());
}

TEST_F(Registry, CardsDisabledFindsNothing) {
  reg.set_cards_disabled(true);
  start({{0, 0, 0, 1}});
  plug("/dev/hidraw1", 5, 3);
  can_datagram(1, 12, 9, {0, 10});
  EXPECT_TRUE(reg.devices().empty());
  EXPECT_EQ(reg.can().nodes().size(), 1u) << "the node exists without a card";
}

TEST_F(Registry, CanNodesBecomeCards) {
  ScriptEngine engine;
  start({{2, 93, 5003, 1}});
  can_datagram(1, 3, 5, {0, 10});  // a Clickbox node
  c_device* card = card_with(5003);
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->idx, 2);
  EXPECT_EQ(card->Cbusd, reg.can().nodes()[0].get());

  // Announced again: the same card stays.
  can_datagram(1, 3, 5, {0, 10});
  EXPECT_EQ(card_with(5003), card);
  EXPECT_EQ(reg.devices().size(), 1u);

  // Data frames feed its analog block; outputs leave as frames.
  can_datagram(0, 3, 5, {1, 2, 3, 4, 5, 6, 7, 8});
  EXPECT_EQ(card->ad->ent[5], 5);
  socket.sent.clear();
  reg.send_relays();  // the first run switches the relays off
  ASSERT_EQ(socket.sent.size(), 1u);
  EXPECT_EQ((Bytes(socket.sent[0].begin() + 24, socket.sent[0].end())),
            (Bytes{0x82, 0, 3, 5, 0xFF, 0, 0, 0, 0, 0, 0, 0}));

  // Silent for more than the time-out: the card leaves with its node.
  subscribe(*card, 5003);
  for (int i = 0; i < 6; ++i) reg.can().timeout();
  EXPECT_TRUE(reg.devices().empty());
  EXPECT_EQ(channel.sent, std::vector<std::string>{"10.0.0.2:9000 STOPDEVICE 5003:"});
}

TEST_F(Registry, ReloadCountsEveryCardFreedAndMade) {
  start({{0, 0, 0, 1}});
  plug("/dev/hidraw1", 5, 3);
  const uint32_t before = reg.device_change_counter();
  reg.shutdown_devices();
  EXPECT_TRUE(reg.devices().empty());
  EXPECT_EQ(hidc.open_count("/dev/hidraw1"), 1);
  reg.create_device_lists();
  reg.start_devices();
  EXPECT_EQ(reg.devices().size(), 2u);
  EXPECT_EQ(hidc.open_count("/dev/hidraw1"), 2) << "checked in at shutdown, out again at start";
  EXPECT_EQ(reg.device_change_counter(), before + 4);
}

TEST_F(Registry, VirtualCardsAndTheirLinks) {
  start({});
  c_device* v = reg.create_virtual_device(90, 5);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->device, 1005);
  EXPECT_EQ(reg.create_virtual_device(93, 65000), nullptr) << "1000 + 65000 would wrap";
  reg.virtual_analog_input(2, 77, *v);
  reg.virtual_analog_input(9, 77, *v);  // out of range
  EXPECT_EQ(v->ad->ent[2], 77);
  subscribe(*v, 5, /*virtual_peer=*/true);
  subscribe(*v, 6);
  reg.stop_virtual_links();
  EXPECT_EQ(channel.sent, std::vector<std::string>{"10.0.0.2:9000 STOPDEVICE 5:"});
  EXPECT_TRUE(reg.subscribers().empty());
  EXPECT_TRUE(v->conexiones.empty());
}

TEST_F(Registry, WriteCardOutputsMovesSteppers) {
  start({});
  plug("/dev/hidraw4", 1, 4, "Gaugedrive");
  c_device* card = card_with(4);
  ASSERT_NE(card, nullptr);
  auto* stp = dynamic_cast<c_stp*>(card->controller.get());
  ASSERT_NE(stp, nullptr);
  // The card reports 400 steps per revolution on motor 1.
  hidc.push_report("/dev/hidraw4", {0, 0, 0x90, 0x01, 0, 0, 0, 0});
  reg.poll_hid();
  stp->motor[1].max_step = 10;
  stp->motor[1].target = 900;  // 9 degrees = 10 steps
  reg.write_card_outputs();
  reg.write_card_outputs();
  EXPECT_EQ(hidc.writes("/dev/hidraw4"),
            (std::vector<Bytes>{{0, 0, 10, 0, 0, 0, 0, 3, 0}}));
  EXPECT_EQ(stp->motor[1].position, 10);
}

}  // namespace
}  // namespace kovo
