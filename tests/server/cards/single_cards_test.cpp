#include "single_cards.h"

#include <gtest/gtest.h>

#include <vector>

#include "can_nodes.h"
#include "card_test_support.h"
#include "fake_hid.h"
#include "hid_card.h"

namespace kovo {
namespace {

using Bytes = std::vector<uint8_t>;

// A card on a fake HID device whose output reports are `out_len` bytes long.
class SingleCard : public ::testing::Test {
 protected:
  void attach(size_t out_len = 9) {
    hid::DeviceInfo info{"/dev/hidraw7", 0, 5, "USBClickbox", "1-2", 7};
    hidc.add_device(info, out_len);
    hid_card = std::make_unique<HidCard>(hidc.open(info));
    card.hidd = hid_card.get();
    card.device = 7;
  }
  std::vector<Bytes> reports() const { return hidc.writes("/dev/hidraw7"); }
  c_con& subscribe(int32_t ndevice, bool virtual_peer = false) {
    auto c = std::make_unique<c_con>();
    c->conexion = &channel;
    c->ip = "10.0.0.9";
    c->port = 8100 + int32_t(subs.size());
    c->ndevice = ndevice;
    c->virtualkovo = virtual_peer;
    c->dev = &card;
    card.conexiones.push_back(c.get());
    subs.push_back(std::move(c));
    return *subs.back();
  }

  hid::FakeController hidc;
  std::unique_ptr<HidCard> hid_card;
  c_device card;
  test::RecordingChannel channel;
  std::vector<std::unique_ptr<c_con>> subs;
};

TEST_F(SingleCard, RelayReportCarriesTheInvertedMask) {
  attach();
  c_rel rel(card, 3);
  EXPECT_EQ(card.ad, rel.ad());
  rel.send_pending();  // the first run switches every relay off
  rel.salida_rel(3, 1);
  rel.send_pending();
  rel.send_pending();  // nothing new
  rel.salida_rel(3, 0);
  rel.salida_rel(99, 1);  // out of range: no bit, no table entry
  rel.send_pending();
  EXPECT_EQ(reports(), (std::vector<Bytes>{{0, 0xFF, 0, 0, 0, 0, 0, 0, 0},
                                           {0, 0xFB, 0, 0, 0, 0, 0, 0, 0},
                                           {0, 0xFF, 0, 0, 0, 0, 0, 0, 0}}));
}

TEST_F(SingleCard, VirtualRelayCardOnlyNotifies) {
  card.virtualkovo = true;
  subscribe(1012);
  subscribe(12);
  c_rel rel(card, 0);
  rel.modificado = false;
  rel.salida_rel(3, 1);
  EXPECT_EQ(channel.sent, (std::vector<std::string>{"10.0.0.9:8100 SR:1012:3,1;",
                                                    "10.0.0.9:8101 SR:12:3,1;"}));
  EXPECT_EQ(rel.relay, 0);
  EXPECT_FALSE(rel.modificado);
}

TEST_F(SingleCard, DcMotorsFillTheirBytes) {
  attach();
  subscribe(7);
  c_dcm dcm(card, 0);
  dcm.control_motor(1, 0x1FF);
  dcm.control_motor(6, 7);
  dcm.control_motor(7, 9);  // ignored, but still notified
  dcm.send_pending();
  EXPECT_EQ(reports(), (std::vector<Bytes>{{0, 0xFF, 0, 0, 0, 0, 7, 0, 0}}));
  EXPECT_EQ(channel.sent.size(), 3u);
  EXPECT_EQ(channel.sent[2], "10.0.0.9:8100 SDC:7:7,9;");
}

TEST_F(SingleCard, ServoKindOnePositions) {
  struct Case {
    int32_t servo, value;
    size_t low_byte;
    uint8_t low, pair_byte, pair_mask, pair_bits;
  };
  const Case cases[] = {
      {1, 0, 0, 0xFF, 6, 0xC0, 0xC0},      // 1023: pair bits 11
      {1, 1024, 0, 0xFF, 6, 0xC0, 0xC0},   // above 1023 counts as 0
      {2, -5, 1, 0xFF, 6, 0x30, 0x30},     // negative counts as 0
      {4, 1023, 3, 0x00, 6, 0x03, 0x00},
      {5, 512, 4, 0xFF, 7, 0xC0, 0x40},    // 1023-512 = 511 = 0x1FF
      {6, 700, 5, 0x43, 7, 0x30, 0x10},    // 323 = 0x143
  };
  for (const Case& c : cases) {
    c_device d;
    c_ser ser(d, 0, 1);
    ser.salida_ser(c.servo, c.value);
    EXPECT_EQ(ser.buf[c.low_byte], c.low) << c.servo << " " << c.value;
    EXPECT_EQ(ser.buf[c.pair_byte] & c.pair_mask, c.pair_bits) << c.servo << " " << c.value;
    EXPECT_EQ(ser.buf[c.pair_byte] & ~c.pair_mask & 0xFF, 0) << "other pairs kept";
  }
}

TEST_F(SingleCard, ServoKindTwoReportOfTwentyBytes) {
  attach(21);
  c_ser ser(card, 0, 2);
  ser.salida_ser(1, 1023);  // q = 511: bit 8 into buf[1] bit 0, low byte 0xFF
  ser.salida_ser(16, 300);  // q = 150
  ser.salida_ser(17, 5);    // ignored
  ser.send_pending();
  Bytes want(21, 0);
  want[2] = 0x01;
  want[4] = 0xFF;
  want[19] = 150;
  EXPECT_EQ(reports(), std::vector<Bytes>{want});
}

TEST(SingleCardCan, ServoKindThreeSendsOneFramePerGroup) {
  test::RecordingSocket socket;
  struct NoEvents : CanNodeEvents {
    void node_added(tcbusDevice&) override {}
    void node_unplugged(tcbusDevice&) override {}
    void node_data(tcbusDevice&, std::span<const uint8_t>) override {}
  } events;
  tcbusctl reg(socket, events);
  tcbusDevice node(reg, 3, 30, 10, 0);
  c_device card;
  card.Cbusd = &node;
  c_ser ser(card, 0, 3);
  ser.salida_ser(2, 1022);   // group 1: q = 511
  ser.salida_ser(16, 1022);  // group 3
  ser.send_pending();
  ASSERT_EQ(socket.sent.size(), 2u);
  auto data = [&](size_t i) { return Bytes(socket.sent[i].begin() + 28, socket.sent[i].end()); };
  EXPECT_EQ(data(0), (Bytes{0, 0x02, 0, 0xFF, 0, 0, 0, 0}));
  EXPECT_EQ(data(1), (Bytes{8, 0x08, 0, 0, 0, 0xFF, 0, 0}));
  EXPECT_EQ(ser.buf[19], 0);
  // A virtual servo card notifies and positions nothing.
  c_device virt;
  virt.virtualkovo = true;
  test::RecordingChannel ch;
  c_con sub;
  sub.conexion = &ch;
  sub.ndevice = 4;
  virt.conexiones.push_back(&sub);
  c_ser vser(virt, 0, 1);
  vser.salida_ser(2, 2000);
  EXPECT_EQ(ch.sent, std::vector<std::string>{":0 SSR:4:2,2000;"});
  EXPECT_EQ(vser.buf[1], 0);
}

TEST(Stepper, FollowsTheShorterWayAcrossZero) {
  c_device card;
  c_stp stp(card, 0);
  auto& m = stp.motor[1];
  m.steps_rev = 400;
  m.position = 390;
  m.max_step = 5;
  m.command = 0x11;
  m.tracking = true;
  m.target = 1000;  // 10 degrees
  std::vector<int32_t> positions;
  for (int i = 0; i < 7; ++i) {
    stp.track_all();
    positions.push_back(m.position);
    if (i == 0) {
      EXPECT_EQ(stp.buf[0], 0x11);  // forward
      EXPECT_EQ(stp.buf[1], 5);
      EXPECT_EQ(stp.buf[6], 3);
    }
    stp.modificado = false;
  }
  EXPECT_EQ(positions, (std::vector<int32_t>{395, 0, 5, 10, 11, 11, 11}));
}

TEST(Stepper, SeveralTurnsReachThePosition) {
  struct Case {
    int64_t target;
    int32_t start;
    int32_t end;
  };
  const Case cases[] = {
      {72000 + 9000, 0, 100},       // two turns and 90 degrees: a quarter turn
      {-9000, 0, 300},              // minus 90 degrees
      {int64_t(1) << 40, 0, -1},    // huge: computed in 64 bits, settles somewhere
      {36000, 7, 0},                // a full turn is zero
  };
  for (const Case& c : cases) {
    c_device card;
    c_stp stp(card, 0);
    auto& m = stp.motor[2];
    m.steps_rev = 400;
    m.position = c.start;
    m.max_step = 255;
    m.tracking = true;
    m.target = c.target;
    for (int i = 0; i < 10; ++i) stp.track_all();
    const int32_t settled = m.position;
    stp.modificado = false;
    stp.track_all();
    EXPECT_FALSE(stp.modificado) << c.target << " keeps turning";
    EXPECT_EQ(m.position, settled);
    if (c.end >= 0) {
      EXPECT_EQ(m.position, c.end) << c.target;
    }
  }
}

TEST(Stepper, ReverseStepsAndLimits) {
  c_device card;
  c_stp stp(card, 0);
  auto& m = stp.motor[3];
  m.steps_rev = 4000;
  m.position = 1000;
  m.max_step = 1000;  // one command carries at most 255 steps
  m.command = 0x05;
  m.tracking = true;
  m.target = 0;
  stp.track_all();
  EXPECT_EQ(stp.buf[4], 0x05 + 64);
  EXPECT_EQ(stp.buf[5], 255);
  EXPECT_EQ(m.position, 745);
  // At its target the motor sends nothing; a negative max_step moves nothing.
  c_stp still(card, 0);
  still.motor[1] = {100, 0, 1, -3, 400, 9000, true};
  still.track_all();
  EXPECT_FALSE(still.modificado);
  still.motor[1].target = 0;
  still.track_all();
  EXPECT_FALSE(still.modificado);
  EXPECT_EQ(still.motor[1].position, 100);
}

TEST_F(SingleCard, StepperReportClearsTheBufferAfterSending) {
  attach();
  c_stp stp(card, 0);
  stp.salida_stp(2, 0x81, 0);
  stp.send_pending();
  EXPECT_EQ(reports(), (std::vector<Bytes>{{0, 0, 0, 0x81, 0, 0, 0, 3, 0}}));
  EXPECT_EQ(stp.buf, (std::array<uint8_t, 8>{0, 0, 0, 0, 0, 0, 128, 0}));
}

TEST(SingleCardInput, ReportsFillAnalogBlocksAndSteps) {
  c_device card;
  c_stp stp(card, 0);
  // Gaugedrive: byte 0 picks the channel; channels 4 and 5 are cleared after it.
  decode_single_card_report(&stp, 1, std::array<uint8_t, 8>{4, 99, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(stp.ad()->ent[4], 0);
  EXPECT_TRUE(stp.ad()->modificado);
  decode_single_card_report(&stp, 1, std::array<uint8_t, 8>{2, 77, 0x90, 0x01, 0, 0, 0xC8, 0});
  EXPECT_EQ(stp.ad()->ent[2], 77);
  EXPECT_TRUE(stp.motor[1].tracking);
  EXPECT_EQ(stp.motor[1].steps_rev, 400);
  EXPECT_FALSE(stp.motor[2].tracking);
  EXPECT_EQ(stp.motor[3].steps_rev, 200);
  // Reported once: a later report does not change it.
  decode_single_card_report(&stp, 1, std::array<uint8_t, 8>{0, 0, 0x10, 0, 0, 0, 0, 0});
  EXPECT_EQ(stp.motor[1].steps_rev, 400);

  c_ser tilt(card, 0, 1);
  decode_single_card_report(&tilt, 3, std::array<uint8_t, 8>{1, 2, 3, 4, 5, 6, 7, 8});
  EXPECT_EQ((std::vector<int32_t>(tilt.ad()->ent.begin() + 1, tilt.ad()->ent.begin() + 6)),
            (std::vector<int32_t>{1, 2, 3, 4, 0}));

  c_rel rel(card, 0);
  decode_single_card_report(&rel, 5, std::array<uint8_t, 3>{1, 2, 3});  // too short: kept
  EXPECT_FALSE(rel.ad()->modificado);
  decode_single_card_report(&rel, 5, std::array<uint8_t, 8>{9, 8, 7, 6, 5, 4, 3, 2});
  EXPECT_EQ(rel.ad()->ent[5], 5);
  EXPECT_FALSE(decode_single_card_report(&rel, 6, std::array<uint8_t, 8>{}))
      << "a Spinwheel report is not a relay card's";

  // Tiltarm kind 2: 16-bit channels; a CAN frame carries only the first three.
  c_ser t2(card, 0, 2);
  t2.ad()->ent[4] = 1234;
  decode_single_card_report(&t2, 27, std::array<uint8_t, 8>{0, 0x34, 0x12, 1, 0, 2, 0, 0x55});
  EXPECT_EQ(t2.ad()->ent[1], 0x1234);
  EXPECT_EQ(t2.ad()->ent[3], 2);
  EXPECT_EQ(t2.ad()->ent[4], 1234);
  std::array<uint8_t, 15> usb{};
  usb[13] = 0xCD;
  usb[14] = 0xAB;
  decode_single_card_report(&t2, 27, usb);
  EXPECT_EQ(t2.ad()->ent[7], 0xABCD);
  // Only when byte 0 is 0.
  decode_single_card_report(&t2, 27, std::array<uint8_t, 8>{1, 9, 9, 9, 9, 9, 9, 9});
  EXPECT_EQ(t2.ad()->ent[1], 0);
}

TEST(SingleCardInput, KeyCodesQueueUntilTheRingIsFull) {
  c_device card;
  c_key key(card, 0);
  decode_single_card_report(&key, 2, std::array<uint8_t, 8>{5, 0, 7, 0, 0, 0, 0, 0});
  EXPECT_EQ(key.cola.pop(), 5);
  EXPECT_EQ(key.cola.pop(), 7);
  EXPECT_FALSE(key.cola.pop());
  // 63 codes wait; the 64th is refused instead of emptying the ring.
  for (int i = 0; i < 8; ++i)
    decode_single_card_report(&key, 2, std::array<uint8_t, 8>{1, 2, 3, 4, 5, 6, 7, 8});
  EXPECT_EQ(key.cola.size(), 63);
  EXPECT_EQ(key.cola.pop(), 1);
  for (int i = 1; i < 63; ++i) key.cola.pop();
  EXPECT_TRUE(key.cola.empty());
}

TEST(RoundHalfEven, Ties) {
  EXPECT_EQ(round_div_half_even(5, 2), 2);
  EXPECT_EQ(round_div_half_even(7, 2), 4);
  EXPECT_EQ(round_div_half_even(-5, 2), -2);
  EXPECT_EQ(round_div_half_even(-7, 2), -4);
  EXPECT_EQ(round_div_half_even(400000, 36000), 11);
}

}  // namespace
}  // namespace kovo
