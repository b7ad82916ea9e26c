#pragma once
// Turns a panel card's changed inputs into values of script variables: switches, push
// buttons and rotary encoders from the digital inputs, calibrated values from the analog
// channels; the card's UDP subscribers get "ED:" and "EA:" notices of what changed.
// Plain C++; main thread only.
#include <cstdint>
#include <functional>

namespace kovo {

class c_exp;
class TVariable;

// Assigns a value to a variable. The runtime's assign reports a script error itself and
// returns, so that one bad script line does not drop the rest of the inputs.
using InputAssignFn = std::function<void(TVariable&, int32_t)>;

// The count of input polls (`TickCount`): encoders time their steps with it.
class PollCounter {
 public:
  static constexpr int32_t kWrapAbove = 2147483645;
  // One poll: +1, back to 0 past kWrapAbove.
  int32_t advance() {
    count_ = count_ >= kWrapAbove ? 0 : count_ + 1;
    return count_;
  }
  int32_t value() const { return count_; }
  void set(int32_t v) { count_ = v; }

 private:
  int32_t count_ = 0;
};

// The analog channels 1..n_anainputs whose raw value changed since the last call: each
// object on the channel gets its value (calibrated for the models below 5).
void ProcessAnalogInputs(c_exp& card, const InputAssignFn& assign);

// The digital inputs that changed (all inputs of a card without banks, else those of
// the changed blocks), when the card has new input; `tick` is the poll count now.
void ProcessDigitalInputs(c_exp& card, int32_t tick, const InputAssignFn& assign);

// The value an analog object gives for raw value `raw` on a card of model `tipo`.
int32_t AnalogValue(int32_t tipo, int32_t raw, int32_t posi, int32_t posc, int32_t posd);

}  // namespace kovo
