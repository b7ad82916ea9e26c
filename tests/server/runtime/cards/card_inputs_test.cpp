// Panel-card inputs turned into values: switches, push buttons, the three kinds of rotary
// encoder with their acceleration, analog calibration, and the notices to subscribers.
#include "card_inputs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <utility>
#include <vector>

#include "c_exp.h"
#include "device_registry.h"
#include "script_engine.h"

namespace kovo {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Assigned = std::vector<std::pair<int32_t, int32_t>>;  // variable, value

struct NullSocket : CanSocket {
  bool active() const override { return false; }
  void send_datagram(std::span<const uint8_t>) override {}
};

struct Channel : NoticeChannel {
  std::vector<std::string> texts;
  void send_notice(const c_con&, std::string_view text) override {
    texts.emplace_back(text);
  }
};

// One panel card of model `tipo` with no transport, its inputs set through the block
// rule as a report would set them, and every assignment recorded.
class PanelInputs : public ::testing::Test {
 protected:
  void make(int32_t tipo) {
    registry.create_device_lists();
    dev = registry.create_device(tipo, nullptr, nullptr, false, 7);
    card = dynamic_cast<c_exp*>(dev->controller.get());
    ASSERT_NE(card, nullptr);
  }
  void SetUp() override { make(19); }

  TVariable& var(int32_t n) { return engine.vari(n); }
  void set(int32_t input, bool on) { card->vardo_input(input, on); }
  // One input poll: the block rule, then the digital inputs.
  Assigned poll() {
    card->vardo_timer();
    ++tick;
    Assigned got;
    ProcessDigitalInputs(*card, tick, [&got](TVariable& v, int32_t value) {
      got.emplace_back(v.number(), value);
    });
    return got;
  }
  Assigned step(std::initializer_list<std::pair<int32_t, bool>> changes) {
    for (auto [input, on] : changes) set(input, on);
    return poll();
  }
  void encoder(int32_t n, int32_t first, int32_t inputs, int32_t tipo, int32_t acel) {
    ASSERT_EQ(registry.bind_encoder(*card, var(n), first, inputs, inputs, tipo, acel),
              InputBind::Bound);
  }

  NullSocket socket;
  DeviceRegistry registry{nullptr, socket};
  ScriptEngine engine;
  c_device* dev = nullptr;
  c_exp* card = nullptr;
  int32_t tick = 100;
};

TEST_F(PanelInputs, SwitchFollowsItsInputAndPushButtonToggles) {
  ASSERT_EQ(registry.bind_switch(*card, var(1), 2, ""), InputBind::Bound);
  ASSERT_EQ(registry.bind_switch(*card, var(2), 2, "P"), InputBind::Bound);
  // Both objects of one input act in binding order; the button only on presses.
  EXPECT_THAT(step({{2, true}}), ElementsAre(std::pair(1, 1), std::pair(2, 1)));
  EXPECT_THAT(step({{2, false}}), ElementsAre(std::pair(1, 0)));
  EXPECT_THAT(step({{2, true}}), ElementsAre(std::pair(1, 1), std::pair(2, 0)));
  EXPECT_THAT(step({{2, false}}), ElementsAre(std::pair(1, 0)));
  // No change, no values; an input nobody is bound to gives none either.
  EXPECT_THAT(poll(), IsEmpty());
  EXPECT_THAT(step({{5, true}}), IsEmpty());
}

struct EncoderCase {
  const char* name;
  int32_t tipo;
  int32_t inputs;
  // Input changes, one poll each; the first one only sets the encoder's state.
  std::vector<std::vector<std::pair<int32_t, bool>>> polls;
  Assigned expected;
};

class Encoders : public PanelInputs, public ::testing::WithParamInterface<EncoderCase> {};

TEST_P(Encoders, StepDirection) {
  const EncoderCase& c = GetParam();
  encoder(5, 0, c.inputs, c.tipo, 0);
  Assigned got;
  for (const auto& changes : c.polls) {
    for (auto [input, on] : changes) set(input, on);
    for (auto p : poll()) got.push_back(p);
  }
  EXPECT_EQ(got, c.expected);
}

const Assigned kUp3 = {{5, 1}, {5, 0}, {5, 1}, {5, 0}, {5, 1}, {5, 0}};
const Assigned kDown3 = {{5, -1}, {5, 0}, {5, -1}, {5, 0}, {5, -1}, {5, 0}};

INSTANTIATE_TEST_SUITE_P(
    Kinds, Encoders,
    ::testing::Values(
        // One-hot rotary on inputs 0, 1, 2: acts on rising inputs only.
        EncoderCase{"OneHotForward", 0, 3,
                    {{{0, true}}, {{0, false}, {1, true}}, {{1, false}, {2, true}},
                     {{2, false}, {0, true}}},
                    kUp3},
        EncoderCase{"OneHotBackward", 0, 3,
                    {{{0, true}}, {{0, false}, {2, true}}, {{2, false}, {1, true}},
                     {{1, false}, {0, true}}},
                    kDown3},
        // Clock on input 0, direction on input 1: the direction at the clock's change.
        EncoderCase{"ClockAndDirection", 1, 2,
                    {{{0, true}}, {{1, true}, {0, false}}, {{0, true}}, {{1, false}, {0, false}}},
                    {{5, 1}, {5, 0}, {5, 1}, {5, 0}, {5, -1}, {5, 0}}},
        // Quadrature: 00 -> 01 -> 11 -> 10 -> 00 counts up, the reverse down.
        EncoderCase{"QuadratureForward", 2, 2,
                    {{{1, true}}, {{0, true}}, {{1, false}}, {{0, false}}},
                    kUp3},
        EncoderCase{"QuadratureBackward", 2, 2,
                    {{{0, true}}, {{1, true}}, {{0, false}}, {{1, false}}},
                    kDown3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PanelInputs, EncoderAccelerationSquaresTheRoundedRate) {
  encoder(5, 0, 2, 2, 10);
  // Quadrature steps up; the gap between steps is counted in polls.
  const std::pair<int32_t, bool> seq[] = {{1, true}, {0, true}, {1, false}, {0, false}};
  set(seq[0].first, seq[0].second);
  poll();  // first event: state only
  struct Gap {
    int32_t polls;
    int32_t step;
  };
  // 10 / 1 = 10 -> 101; 10 / 5 = 2 -> 5; 10 / 20 = 0.5 rounds to 0 -> 1.
  const Gap gaps[] = {{1, 101}, {5, 5}, {20, 1}};
  for (size_t i = 0; i < 3; ++i) {
    tick += gaps[i].polls - 1;
    set(seq[i + 1].first, seq[i + 1].second);
    EXPECT_THAT(poll(), ElementsAre(std::pair(5, gaps[i].step), std::pair(5, 0)))
        << "gap " << gaps[i].polls;
  }
}

TEST_F(PanelInputs, HugeAccelerationGivesTheLargestStepNotAnOverflow) {
  encoder(5, 0, 2, 2, INT32_MAX);
  step({{1, true}});
  EXPECT_THAT(step({{0, true}}), ElementsAre(std::pair(5, INT32_MAX), std::pair(5, 0)));
  EXPECT_THAT(step({{0, false}}), ElementsAre(std::pair(5, -INT32_MAX), std::pair(5, 0)));
}

TEST_F(PanelInputs, OneStepPerPollAndTheSkippedChangeIsNotRemembered) {
  encoder(5, 0, 2, 2, 0);
  step({{1, true}});  // state 1 (01)
  // Both inputs change in one poll: the first change reads 10 (state 3, up from 1), the
  // second one gives no step.
  EXPECT_THAT(step({{0, true}, {1, false}}), ElementsAre(std::pair(5, 1), std::pair(5, 0)));
  // From state 3, 11 (state 2) is a step down.
  EXPECT_THAT(step({{1, true}}), ElementsAre(std::pair(5, -1), std::pair(5, 0)));
}

TEST_F(PanelInputs, ACardWithoutBanksHasAllItsInputsScanned) {
  make(27);  // 16 inputs, eight to a byte, no changed-block flags
  ASSERT_EQ(registry.bind_switch(*card, var(1), 9, ""), InputBind::Bound);
  ASSERT_EQ(registry.bind_switch(*card, var(2), 15, ""), InputBind::Bound);
  card->newdata[1] = 0x82;  // inputs 9 and 15
  EXPECT_THAT(poll(), ElementsAre(std::pair(1, 1), std::pair(2, 1)));
}

TEST_F(PanelInputs, SubscribersThatAreNotVirtualGetTheChangedInputs) {
  Channel plain, borrowed;
  registry.add_subscriber(*dev, c_con{&plain, nullptr, 12, 0, "10.0.0.1", 1, false});
  registry.add_subscriber(*dev, c_con{&borrowed, nullptr, 13, 0, "10.0.0.2", 1, true});
  step({{3, true}});
  step({{3, false}, {4, true}});
  EXPECT_THAT(plain.texts, ElementsAre("ED:12:3,1;", "ED:12:3,0;4,1;"));
  EXPECT_THAT(borrowed.texts, IsEmpty());
}

TEST(AnalogValue, CalibratedBelowModel5RawFromModel5) {
  struct Case {
    int32_t tipo, raw, posi, posc, posd, expected;
  };
  const Case cases[] = {
      {4, 10, 10, 128, 250, 0},   {4, 128, 10, 128, 250, 128}, {4, 250, 10, 128, 250, 255},
      {4, 5, 10, 128, 250, 0},    {4, 255, 10, 128, 250, 255}, {4, 69, 10, 128, 250, 64},
      // 61 * 127 / 122 = 63.5: halves go to the even neighbour.
      {4, 189, 10, 128, 250, 192}, {5, 5, 10, 128, 250, 5},    {24, 300, 0, 0, 0, 300},
      // A maximum below the minimum leaves no span: no division by zero.
      {0, 0, 200, 200, 100, 0},   {0, 255, 200, 150, 100, 256},
  };
  for (const Case& c : cases)
    EXPECT_EQ(AnalogValue(c.tipo, c.raw, c.posi, c.posc, c.posd), c.expected)
        << "model " << c.tipo << " raw " << c.raw;
}

TEST_F(PanelInputs, AnalogChannelsThatChangedReachTheirObjectsAndSubscribers) {
  make(24);  // Sensebank: 8 analog channels, raw values
  ASSERT_EQ(registry.bind_analog(*card, var(3), 3, 0, 0, 0), InputBind::Bound);
  ASSERT_EQ(registry.bind_analog(*card, var(5), 5, 0, 0, 0), InputBind::Bound);
  // A channel the card does not have is read as channel 1.
  ASSERT_EQ(registry.bind_analog(*card, var(9), 12, 0, 0, 0), InputBind::Bound);
  Channel plain;
  registry.add_subscriber(*dev, c_con{&plain, nullptr, 12, 0, "10.0.0.1", 1, false});
  card->vardo_inputa(3, 200);
  card->vardo_inputa(5, 17);
  Assigned got;
  const auto record = [&got](TVariable& v, int32_t value) { got.emplace_back(v.number(), value); };
  ProcessAnalogInputs(*card, record);
  EXPECT_THAT(got, ElementsAre(std::pair(3, 200), std::pair(5, 17)));
  EXPECT_THAT(plain.texts, ElementsAre("EA:12:3,200;5,17;"));
  got.clear();
  ProcessAnalogInputs(*card, record);  // nothing changed
  card->vardo_inputa(1, 40);
  ProcessAnalogInputs(*card, record);
  EXPECT_THAT(got, ElementsAre(std::pair(9, 40)));
  EXPECT_THAT(plain.texts, ElementsAre("EA:12:3,200;5,17;", "EA:12:1,40;"));
}

TEST(PollCounter, WrapsToZeroPastTheTop) {
  PollCounter c;
  c.set(PollCounter::kWrapAbove - 1);
  EXPECT_EQ(c.advance(), PollCounter::kWrapAbove);
  EXPECT_EQ(c.advance(), 0);
  EXPECT_EQ(c.advance(), 1);
}

}  // namespace
}  // namespace kovo
