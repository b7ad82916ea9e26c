// Panel-card report codecs: input reports in, input blocks and analog values out;
// variable writes in, output reports out, byte for byte per model.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "c_exp.h"
#include "card_transport.h"

namespace kovo {
namespace {

struct Reports : CardTransport {
  std::vector<std::vector<uint8_t>> sent;
  void send_report(std::span<const uint8_t> data) override { sent.emplace_back(data.begin(), data.end()); }
  bool is_can() const override { return false; }
};

std::vector<uint8_t> hex(const std::string& text) {
  std::vector<uint8_t> out;
  std::istringstream in(text);
  std::string byte;
  while (in >> byte) out.push_back(uint8_t(std::stoul(byte, nullptr, 16)));
  return out;
}

std::string hex(const std::vector<uint8_t>& bytes) {
  std::string out;
  char buf[4];
  for (uint8_t b : bytes) {
    std::snprintf(buf, sizeof buf, "%02X ", b);
    out += buf;
  }
  if (!out.empty()) out.pop_back();
  return out;
}

std::unique_ptr<c_exp> make_card(int32_t tipo, CardTransport* t = nullptr, bool virt = false) {
  PanelCardSetup s;
  s.tipo = tipo;
  s.device = 3;
  s.virtualkovo = virt;
  s.transport = t;
  return std::make_unique<c_exp>(s);
}

// ---- decoding ----

constexpr int32_t kUntouched = 0x5A5A;

struct DecodeCase {
  const char* name;
  int32_t tipo;
  bool can;     // id is a CAN node kind, else a USB product id
  int32_t id;
  std::string in;
  std::vector<std::pair<int, int32_t>> blocks;  // newdata entries expected to change
  std::vector<std::pair<int, int32_t>> analog;  // vardo_ad entries expected to change
};

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class Decode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Decode, ReportBytesToBlocksAndAnalogValues) {
  const DecodeCase& c = GetParam();
  auto card = make_card(c.tipo);
  card->newdata.fill(kUntouched);
  card->vardo_ad.fill(kUntouched);
  const auto in = hex(c.in);
  if (c.can)
    card->can_frame(c.id, in);
  else
    card->usb_report(c.id, in);
  std::array<int32_t, c_exp::kBlocks> blocks;
  blocks.fill(kUntouched);
  for (auto [b, v] : c.blocks) blocks[size_t(b)] = v;
  std::array<int32_t, c_exp::kAnalogChannels + 1> analog;
  analog.fill(kUntouched);
  for (auto [ch, v] : c.analog) analog[size_t(ch)] = v;
  EXPECT_EQ(card->newdata, blocks);
  EXPECT_EQ(card->vardo_ad, analog);
}

INSTANTIATE_TEST_SUITE_P(
    Models, Decode,
    ::testing::Values(
        DecodeCase{"tz09_idle", 9, false, 14, "FF 5F FF BF", {{0, 0}, {1, 0}, {2, 0}, {3, 0}}, {}},
        DecodeCase{"tz09_all_on", 9, false, 13, "00 A0 00 40", {{0, 255}, {1, 255}, {2, 255}, {3, 255}}, {}},
        DecodeCase{"tz09_can", 8, true, 13, "00 A0 00 40 01 02 03 04", {{0, 255}, {1, 255}, {2, 255}, {3, 255}}, {}},
        DecodeCase{"tz09_short", 9, false, 15, "00 00", {{0, 255}, {1, 0x5F}}, {}},
        DecodeCase{"tz05", 5, false, 9, "00 00 00 80", {{0, 255}, {1, 0x5F}, {2, 255}, {3, 0xBF}}, {}},
        DecodeCase{"tz15", 15, false, 20, "FF 5F FF BF 84", {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 222}}, {}},
        DecodeCase{"tz22", 22, false, 29, "0F F0 00 FF", {{0, 0xF0}, {1, 0x0F}, {2, 0xFF}, {3, 0}}, {}},
        DecodeCase{"tz23", 23, false, 32, "FF FF FF FF 00 00 00 10", {{0, 0}, {1, 0xC0}, {2, 0}, {3, 0}}, {{1, 0xEF}}},
        DecodeCase{"tz11", 11, false, 16, "FE FD", {{0, 1}, {1, 2}, {2, 255}, {3, 255}}, {}},
        DecodeCase{"tz11_id38", 11, false, 38, "FE FD", {{0, 1}, {1, 2}, {2, 255}, {3, 255}}, {}},
        DecodeCase{"tz12", 12, false, 17, "FE FD", {{0, 1}, {1, 2}, {2, 255}, {3, 255}}, {}},
        DecodeCase{"tz16", 16, false, 21, "7F 00", {{0, 0x80}}, {}},
        DecodeCase{"tz21", 21, false, 28, "00 FF", {{0, 255}, {1, 0}}, {}},
        DecodeCase{"tz28_can", 28, true, 37, "00 FF 00 00 00 00 00 00", {{0, 255}, {1, 0}}, {}},
        DecodeCase{"tz19", 19, false, 24, "01 02 03", {{0, 0xFE}, {1, 0xFD}, {2, 0xFC}}, {}},
        DecodeCase{"tz29_can", 29, true, 38, "01 02 03 04 05 06 07 08", {{0, 0xFE}, {1, 0xFD}, {2, 0xFC}}, {}},
        DecodeCase{"tz18", 18, false, 23, "00 00 00 00", {{0, 255}, {1, 255}, {2, 255}, {3, 0x7F}}, {}},
        DecodeCase{"tz07", 7, false, 11, "01 02 03 04 09", {{0, 0xFD}, {1, 0xFE}, {2, 0xFC}, {3, 0xFB}, {4, -2}}, {}},
        DecodeCase{"glowbank", 6, false, 10, "10 20 30 40 50", {}, {{1, 0x10}, {2, 0x20}, {3, 0x40}, {4, 0x30}, {5, 0x50}}},
        DecodeCase{"lumetta_can", 17, true, 22, "10 20 30 40 50 60 70 80", {}, {{1, 0x10}, {2, 0x20}, {3, 0x40}, {4, 0x30}, {5, 0x50}}},
        DecodeCase{"lumetta_usb22", 17, false, 22, "10 20 30 40 50", {}, {{1, 0x10}, {2, 0x20}, {3, 0x40}, {4, 0x30}, {5, 0x50}}},
        DecodeCase{"lumetta_usb34", 17, false, 34, "10 20 30 40 50", {}, {{1, 0x10}, {2, 0x20}, {3, 0x40}, {4, 0x30}, {5, 0x50}}},
        DecodeCase{"gearpack_usb", 14, false, 18, "01 02 03 04 05 06 07 08 FE 01",
                   {{0, 1}, {1, 2}}, {{1, 1}, {2, 2}, {3, 4}, {4, 3}, {5, 5}, {6, 6}, {7, 7}, {8, 8}}},
        // A CAN frame has no bytes 8 and 9: the switch blocks keep their state.
        DecodeCase{"gearpack_can", 14, true, 18, "01 02 03 04 05 06 07 08",
                   {}, {{1, 1}, {2, 2}, {3, 4}, {4, 3}, {5, 5}, {6, 6}, {7, 7}, {8, 8}}},
        DecodeCase{"sensebank_low", 24, true, 33, "00 34 56 78 9A 21 43 F0",
                   {{0, 0x5A0F}}, {{1, 0x134}, {2, 0x256}, {3, 0x378}, {4, 0x49A}}},
        DecodeCase{"sensebank_high", 24, true, 33, "01 34 56 78 9A 21 43 FC",
                   {{0, 0x5B5A}, {1, 1}}, {{5, 0x134}, {6, 0x256}, {7, 0x378}, {8, 0x49A}}},
        DecodeCase{"sensebank_usb33", 24, false, 33, "00 34 56 78 9A 21 43 F0",
                   {{0, 0x5A0F}}, {{1, 0x134}, {2, 0x256}, {3, 0x378}, {4, 0x49A}}},
        DecodeCase{"sensebank_short", 24, true, 33, "00 34 56 78 9A 21 43", {}, {}},
        // Product id 35 makes a type-17 card read by the TZ26 decoder.
        DecodeCase{"tz26_page1", 17, false, 35, "01 A6 C8 FF 53 00 01",
                   {}, {{2, 255}, {3, 255}, {4, 0}, {5, 128}, {6, 0}, {7, 2}}},
        DecodeCase{"tz26_page2", 26, true, 35, "02 01 02 03 04 05 06 FF",
                   {}, {{8, 2}, {9, 3}, {10, 5}, {11, 6}, {12, 8}, {13, 9}}},
        DecodeCase{"tz26_page3", 26, true, 35, "03 F0 0F 05 06 53 FF A6",
                   {{0, 0x0F}, {1, 0xF0}, {2, 5}, {3, 6}}, {{14, 128}, {15, 0}, {1, 255}}},
        DecodeCase{"tz26_other_page", 26, true, 35, "04 F0 0F 05 06 53 FF A6", {}, {}},
        DecodeCase{"tz27_can", 27, true, 36, "00 11 22 0F F0", {{0, 0xF0}, {1, 0x0F}}, {{1, 0x11}, {2, 0x22}}},
        DecodeCase{"copy_only_id36", 9, false, 36, "00 00 00 00", {}, {}},
        DecodeCase{"single_function_id", 9, false, 5, "00 00 00 00", {}, {}},
        DecodeCase{"unknown_id", 9, false, 99, "00 00 00 00", {}, {}},
        DecodeCase{"tz25_can_no_decoder", 25, true, 34, "00 00 00 00 00 00 00 00", {}, {}},
        DecodeCase{"empty_report", 9, false, 14, "", {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DecodeInputs, Tz09ReportReachesTheInputsAtTheNextTick) {
  auto card = make_card(9);
  card->usb_report(14, hex("FE 5F FF 3F"));  // input 0 and block 3 bit 7
  card->vardo_timer();
  EXPECT_EQ(card->vardo_in[0], 1);
  EXPECT_EQ(card->vardo_in[1], 0);
  EXPECT_EQ(card->vardo_in[27 + 7], 1);
  EXPECT_TRUE(card->vardo_bloque[0]);
  EXPECT_FALSE(card->vardo_bloque[1]);
}

TEST(DecodeInputs, ReportsLongerThanTheBufferAreCut) {
  auto card = make_card(9);
  std::vector<uint8_t> big(100, 0);
  card->usb_report(14, big);
  EXPECT_EQ(card->buf_len, 32);
  EXPECT_EQ(card->newdata[0], 255);
}

TEST(KeyRing, KeysModelQueuesNonZeroCodesAndRefusesWhenFull) {
  auto card = make_card(13);
  card->usb_report(19, hex("00 05 00 07 00 00 00 09 0A"));  // only d0..d7 are keys
  std::vector<int> got;
  while (auto k = card->key_cola.pop()) got.push_back(*k);
  EXPECT_EQ(got, (std::vector<int>{5, 7, 9}));

  for (int i = 0; i < 10; ++i) card->can_frame(19, hex("01 02 03 04 05 06 07 08"));
  EXPECT_EQ(card->key_cola.size(), 63);  // the rest was refused, nothing overwritten
  EXPECT_EQ(card->key_cola.pop(), 1);

  auto other = make_card(9);
  other->usb_report(19, hex("05 06"));
  EXPECT_TRUE(other->key_cola.empty());
}

// ---- output reports ----

struct SendCase {
  const char* name;
  int32_t tipo;
  std::vector<std::string> start;   // reports of the first ticks, until one sends nothing
  std::function<void(c_exp&)> act;
  std::vector<std::string> after;   // reports after `act`, until one sends nothing
};

void PrintTo(const SendCase& c, std::ostream* os) { *os << c.name; }

std::vector<std::string> run_until_quiet(c_exp& card, Reports& reports) {
  std::vector<std::string> out;
  for (int i = 0; i < 8; ++i) {
    reports.sent.clear();
    card.vardo_timer();
    if (reports.sent.empty()) break;
    EXPECT_EQ(reports.sent.size(), 1u) << "one report per tick";
    out.push_back(hex(reports.sent.front()));
  }
  return out;
}

class Send : public ::testing::TestWithParam<SendCase> {};

TEST_P(Send, WritesToReportBytes) {
  const SendCase& c = GetParam();
  Reports reports;
  auto card = make_card(c.tipo, &reports);
  EXPECT_EQ(run_until_quiet(*card, reports), c.start);
  c.act(*card);
  EXPECT_EQ(run_until_quiet(*card, reports), c.after);
}

void digits(c_exp& card, std::initializer_list<int> codes) {
  int d = 0;
  for (int code : codes) card.display_write(d++, uint8_t(code));
}

INSTANTIATE_TEST_SUITE_P(
    Models, Send,
    ::testing::Values(
        SendCase{"tz09_reference", 9, {"AA AA AA AA AA AA 00 79"},
                 [](c_exp& c) {
                   digits(c, {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1, 2});
                   c.vardo_write(20, true);
                   c.vardo_write(21, false);
                   c.display_write(12, 3);  // beyond the card's digits
                 },
                 {"21 43 65 87 09 21 0F 79"}},
        SendCase{"tz09_brightness", 8, {"AA AA AA AA AA AA 00 79"},
                 [](c_exp& c) {
                   c.display_numero(16, 2, 0x150);
                   c.vardo_write(21, true);
                 },
                 {"AA AA AA AA AA AA F0 50"}},
        SendCase{"tz05_round_robin", 5,
                 {"AA AA AA AA AA 0A 00 79", "AA AA AA AA AA 0A 01 79", "00 00 00 00 00 00 02 79"},
                 [](c_exp& c) {
                   c.vardo_write(21, true);
                   c.vardo_write(22, true);
                 },
                 {"80 02 00 00 00 00 02 79"}},
        SendCase{"tz05_all_buffers", 5,
                 {"AA AA AA AA AA 0A 00 79", "AA AA AA AA AA 0A 01 79", "00 00 00 00 00 00 02 79"},
                 [](c_exp& c) {
                   c.vardo_write(20, true);  // Buf0[6] bit 7, bits 4..6 cleared
                   c.display_write(12, 3);   // Buf0[5] high half
                   c.display_write(19, 4);   // Buf1[2] high half
                   c.vardo_write(35, true);  // Buf2[1] bit 5
                 },
                 {"AA AA AA AA 3A 8A 00 79", "AA 4A AA AA AA 0A 01 79", "20 00 00 00 00 00 02 79"}},
        SendCase{"tz15_round_robin", 15,
                 {"AA AA AA AA AA AA 00 79", "AA AA AA AA AA 0A 01 79", "00 00 00 00 00 AA 02 79"},
                 [](c_exp& c) {
                   c.vardo_write(20, true);
                   c.vardo_write(38, true);
                   c.display_numero(32, 2, 0x40);  // brightness; marks Buf1
                 },
                 {"AA AA AA AA AA AA 10 40", "AA AA AA AA AA 0A 11 40", "00 00 02 00 00 00 12 40"}},
        SendCase{"tz07_outputs_only_kept", 7, {"00 00 00 00 00 00 02 79"},
                 [](c_exp& c) {
                   c.vardo_write(20, true);
                   c.display_write(0, 1);
                 },
                 {}},
        SendCase{"glowbank_halves", 6, {"01 7E 00 00 00 00", "00 7E 00 00 00 00"},
                 [](c_exp& c) { c.vardo_write(40, true); },
                 {"00 7E 00 00 80 00"}},
        SendCase{"glowbank_first_half", 6, {"01 7E 00 00 00 00", "00 7E 00 00 00 00"},
                 [](c_exp& c) {
                   c.vardo_write(0, true);
                   c.vardo_write(31, true);
                   c.vardo_write(63, true);
                   c.display_numero(0, 3, 60);  // brightness
                 },
                 {"00 3C 01 00 00 00", "01 3C 01 00 00 80"}},
        SendCase{"glowbank_beyond_outputs", 6, {"01 7E 00 00 00 00", "00 7E 00 00 00 00"},
                 [](c_exp& c) {
                   c.vardo_write(64, true);  // beyond its outputs
                 },
                 {}},
        SendCase{"tz12_alternating", 12,
                 {"AA AA AA AA AA AA 00 7E", "00 00 AA AA AA 0A 80 7E"},
                 [](c_exp& c) {
                   c.vardo_write(24, true);
                   c.vardo_write(20, true);
                 },
                 // The quiet tick left Buf1 next in turn.
                 {"01 00 AA AA AA 0A 81 7E", "AA AA AA AA AA AA 01 7E"}},
        SendCase{"tz13_keys_outputs", 13, {"00 00 AA AA AA 0A 00 7E"},
                 [](c_exp& c) {
                   c.vardo_write(9, true);
                   c.vardo_write(3, true);
                   c.vardo_write(10, true);
                 },
                 {"08 02 AA AA AA 0A 00 7E"}},
        SendCase{"tz10", 10, {"AA AA AA AA AA 00 00 79"},
                 [](c_exp& c) {
                   c.vardo_write(25, true);
                   c.vardo_write(21, true);
                   c.display_write(9, 1);
                   c.display_write(10, 1);
                 },
                 {"AA AA AA AA 1A 08 F0 79"}},
        SendCase{"tz11", 11, {"00 0A 0A 0A 0A 0A 00 79"},
                 [](c_exp& c) {
                   c.vardo_write(23, true);
                   c.vardo_write(20, true);
                   c.display_write(4, 0x3C);
                 },
                 {"01 0A 0A 0A 0A 3C 04 79"}},
        SendCase{"tz22_last_digits_blank_as_zero", 22, {"AA AA AA AA AA 00 00 79"},
                 [](c_exp& c) {
                   c.display_write(11, 3);
                   c.display_write(9, 10);
                 },
                 {"AA AA AA AA AA 30 00 79"}},
        SendCase{"tz23", 23, {"AA AA AA AA AA AA 00 FF"},
                 [](c_exp& c) { c.vardo_write(27, true); },
                 {"AA AA AA AA AA AA 80 FF"}},
        SendCase{"tz16_motor", 16, {"AA AA AA AA C8 00 00 32"},
                 [](c_exp& c) {
                   c.motor_write(1, 0x1234, 1000);
                   c.vardo_write(21, true);
                   c.motor_write(0, 9, 9);
                   c.display_write(8, 1);
                 },
                 {"AA AA AA AA 34 83 E8 32"}},
        SendCase{"tz21", 21, {"AA AA AA AA AA AA AA 0F"},
                 [](c_exp& c) {
                   c.vardo_write(20, true);
                   c.display_numero(16, 2, 0x23);
                   c.display_write(13, 5);
                 },
                 {"AA AA AA AA AA AA 5A 1F"}},
        SendCase{"tz28_brightness_in_byte_8", 28, {"AA AA AA AA AA 00 00 FF"},
                 [](c_exp& c) {
                   c.display_numero(16, 2, 40);
                   c.vardo_write(7, true);
                 },
                 {"AA AA AA AA AA 80 00 28"}},
        SendCase{"tz29_brightness_in_byte_8", 29, {"00 0A 0A 0A 0A 00 00 79"},
                 [](c_exp& c) {
                   c.display_numero(20, 1, 77);
                   c.vardo_write(3, true);
                   c.vardo_write(0, true);
                 },
                 {"00 0A 0A 0A 0A 00 0C 4D"}},
        SendCase{"lumetta_config", 17, {"00 00 00 00 00 00 00 79"},
                 [](c_exp& c) {
                   c.config_write(7, 0x1AB);
                   c.config_write(8, 1);
                   c.config_write(0, 1);
                 },
                 {"00 00 00 00 00 00 AB 79"}},
        SendCase{"tz25_config_limits", 25, {"00 00 00 00 00 00 96 00"},
                 [](c_exp& c) {
                   c.config_write(1, 40000);
                   c.config_write(2, -5);
                   c.config_write(3, 258);
                   c.config_write(4, 10);
                   c.config_write(5, 7);
                   c.config_write(6, 7);
                 },
                 {"8C 9F 00 00 01 02 32 01"}},
        SendCase{"tz26", 26, {"FF 00 00 00 00 00 00 7E"},
                 [](c_exp& c) {
                   c.config_write(1, 300);
                   c.vardo_write(35, true);
                   c.vardo_write(0, true);
                   c.vardo_write(36, true);
                 },
                 {"01 01 00 00 00 08 00 FF"}},
        SendCase{"tz27_active_low", 27, {"FF 00 00 00 00 00 00 00"},
                 [](c_exp& c) {
                   c.vardo_write(0, true);
                   c.vardo_write(4, true);
                   c.vardo_write(5, true);
                 },
                 {"EE 00 00 00 00 00 00 00"}},
        SendCase{"gearpack", 14, {"FF FF FF FF FF 00 00 00 00 00 00 00 00 00 00 00"},
                 [](c_exp& c) {
                   c.servo_write(1, 0);
                   c.servo_write(2, 1023);
                   c.servo_write(3, 2000);  // out of range: as position 0
                   c.servo_write(4, 700);
                   c.servo_write(5, 1);
                   c.servo_write(0, 1);
                   c.motor_write(0, 0, 0x1FF);
                   c.motor_write(3, 0, 7);
                   c.motor_write(4, 0, 7);
                   c.vardo_write(3, true);
                   c.vardo_write(8, true);
                   c.config_write(1, 300);
                   c.config_write(6, 6);
                   c.config_write(7, 7);
                 },
                 {"FF 00 FF 43 CD FF 00 00 07 08 2C 00 00 00 00 06"}},
        SendCase{"tz18", 18, {"00 00 00 AA AA 0A 00 79 00 00 00 00 00 00 00 00"},
                 [](c_exp& c) {
                   c.vardo_write(23, true);
                   c.vardo_write(24, true);
                 },
                 {"00 00 80 AA AA 0A 00 79 00 00 00 00 00 00 00 00"}},
        SendCase{"tz19_byte3_once", 19, {"00 00 63 AA AA 0A 00 79 00 00 00 00 00 00 00 00"},
                 [](c_exp& c) { c.vardo_write(9, true); },
                 {"00 02 00 AA AA 0A 00 79 00 00 00 00 00 00 00 00"}},
        SendCase{"default_config_map", 9, {"AA AA AA AA AA AA 00 79"},
                 [](c_exp& c) {
                   c.config_write(7, 0x155);
                   c.config_write(33, 1);
                 },
                 {"AA AA AA AA AA AA 55 79"}},
        SendCase{"sensebank_sends_nothing", 24, {},
                 [](c_exp& c) {
                   c.config_write(2, 5);
                   c.vardo_write(1001, true);
                 },
                 {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VirtualCards, NeverSendReports) {
  Reports reports;
  auto card = make_card(9, &reports, true);
  card->vardo_write(20, true);
  card->display_write(0, 1);
  card->config_write(1, 1);
  card->display_numero(16, 2, 9);
  for (int i = 0; i < 3; ++i) card->vardo_timer();
  EXPECT_TRUE(reports.sent.empty());
}

TEST(Decoders, SelectionByTransport) {
  EXPECT_EQ(panel_decoder_for_usb(35), PanelDecoder::tz26);
  EXPECT_EQ(panel_decoder_for_can(35), PanelDecoder::tz26);
  EXPECT_EQ(panel_decoder_for_usb(36), PanelDecoder::copy_only);
  EXPECT_EQ(panel_decoder_for_can(36), PanelDecoder::tz27);
  EXPECT_EQ(panel_decoder_for_usb(16), PanelDecoder::tz11);
  EXPECT_EQ(panel_decoder_for_usb(38), PanelDecoder::tz11);
  EXPECT_EQ(panel_decoder_for_can(38), PanelDecoder::tz29);
  EXPECT_EQ(panel_decoder_for_can(34), PanelDecoder::none);
  EXPECT_EQ(panel_decoder_for_usb(1), PanelDecoder::none);
  EXPECT_EQ(panel_decoder_for_can(30), PanelDecoder::none);
}

}  // namespace
}  // namespace kovo
