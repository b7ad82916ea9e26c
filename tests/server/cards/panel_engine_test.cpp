// The panel-card engine: number formatting, indicator pairs, block rules, virtual and
// emulated cards, the Branchbox command ring and its map-transfer protocol.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "c_exp.h"
#include "card_device.h"
#include "card_transport.h"
#include "kovodll.h"

namespace kovo {
namespace {

struct Reports : CardTransport {
  std::vector<std::vector<uint8_t>> sent;
  void send_report(std::span<const uint8_t> data) override { sent.emplace_back(data.begin(), data.end()); }
  bool is_can() const override { return false; }
};

struct Notices : NoticeChannel {
  std::vector<std::string> sent;
  void send_notice(const c_con&, std::string_view text) override {
    sent.emplace_back(text);
  }
};

std::unique_ptr<c_exp> make_card(int32_t tipo, CardTransport* t = nullptr, bool virt = false,
                                 c_device* dev = nullptr, uint16_t ncards = 1) {
  PanelCardSetup s;
  s.tipo = tipo;
  s.idx = 1;
  s.device = 7;
  s.ncards = ncards;
  s.virtualkovo = virt;
  s.cdev = dev;
  s.transport = t;
  return std::make_unique<c_exp>(s);
}

std::vector<uint8_t> bytes(std::initializer_list<int> v) {
  return std::vector<uint8_t>(v.begin(), v.end());
}

// ---- number formatting (type 24 keeps every digit in vardo_dis via the display bus) ----

struct NumberCase {
  int32_t first, count, value;
  std::vector<int> digits;  // expected codes of digits first + count - 1 down to first
};

void PrintTo(const NumberCase& c, std::ostream* os) {
  *os << "(" << c.first << ", " << c.count << ", " << c.value << ")";
}

class DisplayNumero : public ::testing::TestWithParam<NumberCase> {};

TEST_P(DisplayNumero, WritesFiguresFromTheTopDigitDown) {
  const NumberCase& c = GetParam();
  auto card = make_card(24);
  card->vardo_dis.fill(99);
  card->display_numero(c.first, c.count, c.value);
  std::vector<int> got;
  for (int32_t d = c.first + c.count - 1; d >= c.first; --d)
    got.push_back(d < 256 ? card->vardo_dis[size_t(d)] : -1);
  EXPECT_EQ(got, c.digits);
  for (int32_t d = 0; d < 256; ++d) {  // no digit outside the field is touched
    if (d < c.first || d >= c.first + c.count) {
      EXPECT_EQ(card->vardo_dis[size_t(d)], 99) << d;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DisplayNumero,
    ::testing::Values(
        NumberCase{0, 4, 42, {0, 0, 4, 2}},
        NumberCase{0, 4, -42, {10, 11, 4, 2}},
        NumberCase{0, 4, -4200, {11, 4, 2, 0}},   // cut to its first four characters
        NumberCase{0, 3, 12345, {1, 2, 3}},
        NumberCase{0, 2, -5, {11, 5}},
        NumberCase{0, 2, -123, {11, 1}},
        NumberCase{10, 1, -3, {10}},              // a single negative digit is blank
        NumberCase{10, 1, 7, {7}},
        NumberCase{0, 7, -1000000, {1, 0, 0, 0, 0, 0, 0}},  // not cut, no room for a sign
        NumberCase{0, 12, INT32_MIN, {10, 11, 2, 1, 4, 7, 4, 8, 3, 6, 4, 8}},
        NumberCase{0, 4, -2147483647, {3, 6, 4, 7}},  // too long to cut: lowest figures
        NumberCase{0, 30, 5, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                              0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5}},
        NumberCase{254, 3, 123, {-1, 2, 3}}));    // digits past 255 are dropped

TEST(DisplayNumeroRange, OutOfRangeFirstOrCountChangesNothing) {
  auto card = make_card(24);
  const auto before = card->vardo_dis;
  card->display_numero(256, 2, 11);
  card->display_numero(-1, 2, 11);
  card->display_numero(0, -2, 11);
  card->display_numero(0, 0, 11);
  card->display_especial(300, 2, 3);
  EXPECT_EQ(card->vardo_dis, before);
  card->display_especial(250, INT32_MAX, 3);  // cut at the last digit
  for (int d = 0; d < 256; ++d) EXPECT_EQ(card->vardo_dis[size_t(d)], d >= 250 ? 3 : before[size_t(d)]) << d;
}

TEST(DisplayNumeroBrightness, FirstDigitAboveTheDisplaysSetsBrightness) {
  struct Case {
    int32_t tipo, first, value;
    int brillo;
  } cases[] = {
      {9, 16, 200, 200},  {9, 15, 200, 121},  // digit 15 is a display digit
      {15, 32, 90, 90},   {15, 31, 90, 121},
      {23, 20, 0xC5, 0x80}, {23, 20, 0x80, 0x80}, {23, 20, 0x7F, 0x7F},
      {6, 0, 500, 126},   {6, 0, -3, 0},
  };
  for (const Case& c : cases) {
    auto card = make_card(c.tipo);
    card->display_numero(c.first, 3, c.value);
    EXPECT_EQ(card->brillo, c.brillo) << "type " << c.tipo << " first " << c.first;
  }
}

// ---- outputs ----

TEST(IndicatorPairs, Type24CarriesPairsOnDisplayDigitsOverTheBus) {
  auto card = make_card(24);
  card->vardo_write(1003, true);
  EXPECT_EQ(card->vardo_dis[1], 5);
  // The bus wrote digit 1 and code 5 and left the strobe high.
  EXPECT_EQ(card->vardo_out[0], 1);
  EXPECT_EQ(card->vardo_out[1], 0);
  EXPECT_EQ(card->vardo_out[6], 1);
  EXPECT_EQ(card->vardo_out[7], 0);
  EXPECT_EQ(card->vardo_out[8], 1);
  EXPECT_EQ(card->vardo_out[10], 1);
  card->vardo_write(1002, true);
  EXPECT_EQ(card->vardo_dis[1], 7);
  card->vardo_write(1003, false);
  EXPECT_EQ(card->vardo_dis[1], 4);
  card->vardo_write(1002, false);
  EXPECT_EQ(card->vardo_dis[1], 10);
  card->vardo_write(1511, true);  // digit 255, the last one
  EXPECT_EQ(card->vardo_dis[255], 5);
}

TEST(OutputRange, NumbersOutsideTheTablesAreIgnored) {
  Notices ch;
  c_device dev;
  c_con con{&ch, &dev, 5, 0, "127.0.0.1", 9000, false};
  dev.conexiones.push_back(&con);
  for (int32_t tipo : {24, 9, 4, 6}) {
    auto card = make_card(tipo, nullptr, false, &dev);
    ch.sent.clear();
    const auto out = card->vardo_out;
    const int ring = card->cola.size();
    card->vardo_write(1512, true);
    card->vardo_write(-1, true);
    card->vardo_write(70000, true);
    EXPECT_EQ(card->vardo_out, out) << tipo;
    EXPECT_EQ(card->cola.size(), ring) << tipo;
    EXPECT_TRUE(ch.sent.empty()) << tipo;
  }
}

TEST(Notices, OutputsNotifyEverySubscriberDisplaysOnlyWhenVirtual) {
  Notices ch;
  c_device dev;
  c_con a{&ch, &dev, 5, 0, "h", 1, false};
  c_con b{&ch, &dev, 1012, 0, "h", 2, true};
  dev.conexiones = {&a, &b};

  auto local = make_card(9, nullptr, false, &dev);
  ch.sent.clear();
  local->vardo_write(12, true);
  local->display_write(3, 4);
  EXPECT_EQ(ch.sent, (std::vector<std::string>{"SD:5:12,1;", "SD:1012:12,1;"}));
  EXPECT_EQ(local->vardo_out[12], 1);

  auto lent = make_card(9, nullptr, true, &dev);
  ch.sent.clear();
  const auto buf0 = lent->Buf0;
  lent->vardo_write(20, true);
  lent->display_write(3, 4);
  EXPECT_EQ(ch.sent, (std::vector<std::string>{"SD:5:20,1;", "SD:1012:20,1;", "DDP:5:3,4;",
                                                "DDP:1012:3,4;"}));
  EXPECT_EQ(lent->vardo_out[20], 0);  // a virtual card changes nothing locally
  EXPECT_EQ(lent->Buf0, buf0);
}

// ---- block rules ----

TEST(BlockRules, EightNineAndNoBankNumbering) {
  struct Case {
    int32_t tipo;
    bool virt;
    int32_t block;
    int32_t value;
    std::vector<int> on;  // inputs expected on
    bool marks_block;
  } cases[] = {
      {9, false, 2, 0x181, {18, 25}, true},        // 8-bit: bit 8 dropped
      {24, false, 1, 0x181, {9, 16, 17}, true},    // 9-bit
      {24, true, 1, 0x181, {9, 16}, true},         // a lent Sensebank uses the 8-bit rule
      {4, true, 30, 0x101, {270, 278}, true},      // a lent Branchbox: 9-bit, 31 blocks
      {27, false, 1, 0x81, {8, 15}, false},        // no banks: 8 per block
      {29, false, 2, 0x03, {16, 17}, false},
  };
  for (const Case& c : cases) {
    auto card = make_card(c.tipo, nullptr, c.virt);
    card->newdata[size_t(c.block)] = c.value;
    card->vardo_timer();
    std::vector<int> on;
    for (int i = 0; i < c_exp::kInputs; ++i)
      if (card->vardo_in[size_t(i)]) on.push_back(i);
    EXPECT_EQ(on, c.on) << "type " << c.tipo;
    EXPECT_TRUE(card->vardo_newinput);
    EXPECT_EQ(card->vardo_bloque[size_t(c.block)], c.marks_block) << "type " << c.tipo;
    card->vardo_newinput = false;
    card->vardo_timer();  // unchanged: the block flag drops, nothing new
    EXPECT_FALSE(card->vardo_newinput);
    EXPECT_FALSE(card->vardo_bloque[size_t(c.block)]);
  }
}

TEST(BlockRules, BlocksBeyondTheModelsCountAreNotScanned) {
  auto card = make_card(16);  // one block
  card->newdata[1] = 0xFF;
  card->vardo_timer();
  EXPECT_FALSE(card->vardo_newinput);
}

TEST(VirtualInputs, EdAndEaMessagesBecomeInputsAtTheNextTick) {
  auto card = make_card(9, nullptr, true);
  card->vardo_input(20, true);   // block 2, bit 2
  card->vardo_input(287, true);  // last input
  card->vardo_input(288, true);  // out of range
  card->vardo_input(-1, true);
  EXPECT_EQ(card->newdata[2], 4);
  EXPECT_EQ(card->newdata[31], 0x100);
  card->vardo_timer();
  EXPECT_EQ(card->vardo_in[20], 1);
  card->vardo_input(20, false);
  card->vardo_timer();
  EXPECT_EQ(card->vardo_in[20], 0);

  card->vardo_inputa(16, 0x1FF);
  card->vardo_inputa(0, 9);
  card->vardo_inputa(17, 9);
  EXPECT_EQ(card->vardo_ad[16], 0xFF);
  EXPECT_EQ(card->vardo_ad[0], 0);
}

// ---- emulated base card ----

class Emulated : public ::testing::Test {
 protected:
  void SetUp() override {
    emu().reset();
    emu().record_calls(true);
  }
  void TearDown() override {
    emu().record_calls(false);
    emu().reset();
  }
  static emucard::EmuCard& emu() { return emucard::EmuCard::instance(); }
};

TEST_F(Emulated, StartBlanksEveryDigitThroughTheLibrary) {
  auto card = make_card(0, nullptr, false, nullptr, 2);
  EXPECT_EQ(emu().starts(), 1);
  int displays = 0;
  for (const auto& c : emu().take_calls())
    if (c.kind == emucard::Call::display) {
      EXPECT_EQ(c.value, 10u);
      ++displays;
    }
  EXPECT_EQ(displays, 128);
}

TEST_F(Emulated, EachTickStrobesAndReadsEveryBlock) {
  auto card = make_card(0, nullptr, false, nullptr, 2);
  emu().take_calls();
  emu().set_block(9, 0x101 | 0x400);  // bit 10 is beyond the block's inputs
  card->vardo_timer();
  std::vector<emucard::Call> expected;
  for (int k = 0; k < 2; ++k)
    for (uint32_t j = 0; j < 8; ++j) {
      const uint32_t out = 64 * k + 56 + j;
      expected.push_back({emucard::Call::salida, out, 0});
      expected.push_back({emucard::Call::salida, out, 1});
      expected.push_back({emucard::Call::entrada, 8 * k + j, 0});
    }
  EXPECT_EQ(emu().take_calls(), expected);
  EXPECT_EQ(card->vardo_in[81], 1);
  EXPECT_EQ(card->vardo_in[89], 1);
  EXPECT_TRUE(card->vardo_bloque[9]);
  emu().set_block(9, 0x101);  // only bit 10 changed: still a block change
  card->vardo_newinput = false;
  card->vardo_timer();
  EXPECT_TRUE(card->vardo_newinput);
  EXPECT_EQ(card->vardo_in[89], 1);
}

TEST_F(Emulated, DisplayWriteDrivesTheBusThenTheLibrary) {
  auto card = make_card(0, nullptr, false, nullptr, 2);
  emu().take_calls();
  card->display_write(70, 9);
  using C = emucard::Call;
  const std::vector<C> expected = {
      {C::salida, 74, 1}, {C::salida, 64, 0}, {C::salida, 65, 1}, {C::salida, 66, 1},
      {C::salida, 67, 0}, {C::salida, 68, 0}, {C::salida, 69, 0}, {C::salida, 70, 1},
      {C::salida, 71, 0}, {C::salida, 72, 0}, {C::salida, 73, 1}, {C::salida, 74, 0},
      {C::salida, 74, 1}, {C::display, 70, 9}};
  EXPECT_EQ(emu().take_calls(), expected);
  EXPECT_EQ(card->vardo_dis[70], 9);
}

TEST_F(Emulated, ALentBaseCardUsesTheLibraryWithoutStartingIt) {
  auto card = make_card(0, nullptr, true);
  EXPECT_EQ(emu().starts(), 0);
  EXPECT_TRUE(emu().take_calls().empty());
  emu().set_block(0, 1);
  card->vardo_timer();
  EXPECT_EQ(card->vardo_in[0], 1);
  card->display_write(5, 4);
  EXPECT_EQ(emu().display(5), 4);
  card->vardo_write(20, true);
  EXPECT_EQ(emu().output(20), 1);
}

TEST_F(Emulated, BoardsAreLimitedToFour) {
  auto card = make_card(0, nullptr, false, nullptr, 9);
  EXPECT_EQ(card->vardo_cards, 4);
  emu().take_calls();
  card->vardo_timer();  // blocks 0..31 only
  int reads = 0;
  for (const auto& c : emu().take_calls())
    if (c.kind == emucard::Call::entrada) ++reads;
  EXPECT_EQ(reads, 32);
}

// ---- command ring ----

TEST(CommandRingTest, HoldsFiveHundredTwelveAndRefusesTheNext) {
  CommandRing ring;
  for (int i = 0; i < CommandRing::kCapacity; ++i)
    ASSERT_TRUE(ring.put(uint8_t(i), uint8_t(i >> 8), 0)) << i;
  EXPECT_FALSE(ring.put(1, 2, 0));
  EXPECT_EQ(ring.size(), 512);
  for (int i = 0; i < CommandRing::kCapacity; ++i) {
    ASSERT_FALSE(ring.empty());
    EXPECT_EQ(ring.front().command, uint8_t(i));
    ring.pop();
  }
  EXPECT_TRUE(ring.empty());
  EXPECT_TRUE(ring.put(7, 7, 0));  // wraps around
  EXPECT_EQ(ring.front().command, 7);
}

class Branchbox : public ::testing::Test {
 protected:
  void SetUp() override {
    card = make_card(4, &reports);
    drain();
  }
  void drain() {
    while (!card->cola.empty()) card->vardo_timer();
    reports.sent.clear();
  }
  std::vector<uint8_t> tick() {
    reports.sent.clear();
    card->vardo_timer();
    return reports.sent.empty() ? std::vector<uint8_t>{} : reports.sent.front();
  }
  Reports reports;
  std::unique_ptr<c_exp> card;
};

TEST(BranchboxStart, FirstReportsCarryTheStartCommandsThenTheBlankDigits) {
  Reports reports;
  auto card = make_card(4, &reports, false, nullptr, 2);
  EXPECT_EQ(card->cola.size(), 3 + 128);
  card->vardo_timer();
  card->vardo_timer();
  ASSERT_EQ(reports.sent.size(), 2u);
  EXPECT_EQ(reports.sent[0], bytes({61, 0, 58, 2, 57, 4, 10, 0}));
  EXPECT_EQ(reports.sent[1], bytes({10, 1, 10, 2, 10, 3, 10, 4}));
}

TEST_F(Branchbox, DisplayPairsAndAllCommands) {
  card->display_write(3, 11);  // the minus sign is sent as 248
  card->display_write(4, 7);
  card->display_write_all(8);
  card->vardo_write_all(true);
  EXPECT_EQ(tick(), bytes({248, 3, 7, 4, 59, 8, 60, 1}));
  EXPECT_TRUE(tick().empty());  // nothing left: no report
}

TEST_F(Branchbox, OutputWritesAreGroupedFromTheirBase) {
  card->vardo_write(20, true);
  card->vardo_write(21, true);
  card->vardo_write(27, true);
  card->vardo_write(28, true);  // 8 above the base: a new group
  card->vardo_write(21, false);  // only the latest group is open: a group of its own
  EXPECT_EQ(tick(), bytes({20, 0x83, 28, 0x01, 21, 0xC0, 0xFF, 0xFF}));
  EXPECT_EQ(card->vardo_out[21], 0);
  EXPECT_EQ(card->vardo_out[27], 1);
}

TEST_F(Branchbox, FixedGroupsOpenAtTheirBase) {
  card->vardo_write(50, true);
  card->vardo_write(53, true);
  EXPECT_EQ(tick(), bytes({48, 0x24, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  // A write to the base itself is sent with its own value and does not stall the ring.
  card->vardo_write(48, true);
  card->vardo_write(240, true);
  card->vardo_write(247, true);
  EXPECT_EQ(tick(), bytes({48, 0x25, 240, 0x81, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_TRUE(card->cola.empty());
}

TEST_F(Branchbox, OutputNumbersWrapAtTwoHundredFiftySix) {
  card->vardo_write(256 + 20, true);
  EXPECT_EQ(tick(), bytes({20, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST_F(Branchbox, AtMostFourItemsPerReportOldestFirst) {
  for (uint8_t d = 0; d < 6; ++d) card->display_write(d, d);
  EXPECT_EQ(tick(), bytes({0, 0, 1, 1, 2, 2, 3, 3}));
  EXPECT_EQ(tick(), bytes({4, 4, 5, 5, 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST_F(Branchbox, AFullRingRefusesNewEntriesAndKeepsTheOldOnes) {
  for (int i = 0; i < 512; ++i) EXPECT_TRUE(card->put_comando(uint8_t(i % 50), 1, 0));
  EXPECT_FALSE(card->put_comando(99, 99, 0));
  card->display_write(0, 5);  // refused too
  EXPECT_EQ(card->cola.size(), 512);
  EXPECT_EQ(tick(), bytes({0, 1, 1, 1, 2, 1, 3, 1}));
}

// Input reports: a map report names the modules and their blocks, then block values
// follow (low bytes, then the ninth bits, eight blocks per byte).
TEST_F(Branchbox, MapAndValuesInOneReportArePublished) {
  const auto rep = bytes({0x01, 0x03, 0x12, 0x34, 0x01});
  card->usb_report(0, rep);
  EXPECT_EQ(card->ttblk, 0);
  EXPECT_TRUE(card->vardo_newinput);
  EXPECT_TRUE(card->vardo_bloque[0]);
  EXPECT_TRUE(card->vardo_bloque[1]);
  const int block0 = 0x112, block1 = 0x034;
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(card->vardo_in[size_t(i)], (block0 >> i) & 1) << i;
    EXPECT_EQ(card->vardo_in[size_t(9 + i)], (block1 >> i) & 1) << i;
  }
}

TEST_F(Branchbox, TransferOverSeveralReportsPublishesWhenComplete) {
  // Base module blocks 0 and 7; extension module 3 block 2; analog channel 2 in front.
  card->can_frame(0, bytes({0x29, 0x77, 0x81, 0x04, 0xAA}));
  EXPECT_EQ(card->vardo_ad[2], 0x77);
  EXPECT_EQ(card->pmapa, 2);
  EXPECT_EQ(card->tblk, 3);
  EXPECT_EQ(card->ttblk, 2);
  EXPECT_FALSE(card->vardo_newinput);
  card->can_frame(0, bytes({0x80, 0xBB, 0xCC, 0x05}));  // last two low bytes, ninth bits
  EXPECT_TRUE(card->vardo_newinput);
  EXPECT_EQ(card->siguemapa, 2);
  const int block7 = 0x0BB, block26 = 0x1CC, block0 = 0x1AA;
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(card->vardo_in[size_t(i)], (block0 >> i) & 1);
    EXPECT_EQ(card->vardo_in[size_t(63 + i)], (block7 >> i) & 1);
    EXPECT_EQ(card->vardo_in[size_t(234 + i)], (block26 >> i) & 1);
  }
  EXPECT_TRUE(card->vardo_bloque[26]);
  // Later data reports publish the same blocks again; extra bytes are ignored.
  card->vardo_newinput = false;
  card->can_frame(0, bytes({0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}));
  EXPECT_TRUE(card->vardo_newinput);
  EXPECT_EQ(card->vardo_in[0], 0);  // 0x1AA: bit 0 clear
  EXPECT_EQ(card->vardo_in[8], 1);
}

TEST_F(Branchbox, ShortAndEmptyReportsAreSafe) {
  card->usb_report(0, {});
  card->usb_report(0, bytes({0x0F}));  // four modules, no map bytes: no blocks
  EXPECT_EQ(card->pmapa, 4);
  EXPECT_EQ(card->tblk, 0);
  EXPECT_TRUE(card->vardo_newinput);  // an empty map still publishes
  card->usb_report(0, bytes({0x70}));  // channel 7 announced, value byte missing
  EXPECT_EQ(card->vardo_ad[7], 0);
  std::vector<uint8_t> big(64, 0xFF);  // longer than any report: only 8 bytes are read
  card->usb_report(0, big);
  EXPECT_EQ(card->vardo_ad[7], 0xFF);
}

}  // namespace
}  // namespace kovo
