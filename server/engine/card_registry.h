#pragma once
// What the loader needs from the card layer to bind variables to cards, at the load and
// when a card comes later. The card registry implements it; without one (or before cards
// are discovered) no card is found and variables simply have no card.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kovo {

class CardLink;
class TVariable;

// The card lists that FindCardByIdx searches.
enum class CardKind { Panel, Relay, AnalogBlock, Servo, DcMotor, Keys, Stepper };

// Outcome of binding a panel-card input object.
enum class InputBind {
  Bound,
  ObjectsFull,     // the card's 500 objects of that kind are taken
  InputsRefused,   // an input is outside 0..287 or already has 8 variables
};

class CardRegistry {
 public:
  virtual ~CardRegistry() = default;

  // The first card of that list whose IDX is `idx`; nullptr when none.
  virtual CardLink* FindCardByIdx(CardKind kind, int32_t idx) = 0;

  // Panel card (c_exp), a card FindCardByIdx(Panel) returned.
  // A switch object on input `entrada`; `tipo` is the variable's type text.
  virtual InputBind bind_switch(CardLink& card, TVariable& var, int32_t entrada,
                                const std::string& tipo) = 0;
  // An encoder object on `inputs` (2 or 3) consecutive inputs from `entrada`;
  // `nentradas` and `tipo` as the encoder object keeps them.
  virtual InputBind bind_encoder(CardLink& card, TVariable& var, int32_t entrada,
                                 int32_t inputs, int32_t nentradas, int32_t tipo,
                                 int32_t aceleracion) = 0;
  // An analog object on channel `entrada` (the card puts channels it lacks on 1) with
  // the calibration points as the record holds them.
  virtual InputBind bind_analog(CardLink& card, TVariable& var, int32_t entrada,
                                int32_t posi, int32_t posc, int32_t posd) = 0;
  // The card's key list.
  virtual void bind_panel_keys(CardLink& card, TVariable& var) = 0;

  // Keys card (c_key): its variable list.
  virtual void bind_pushpad(CardLink& card, TVariable& var) = 0;
  // Stepper card (c_stp): motor record 1..3 (checked by the loader).
  virtual void bind_stepper_motor(CardLink& card, int32_t motor, bool half_step,
                                  int32_t speed, int32_t steps_rev, int32_t max_step) = 0;
  // Analog block (c_ad): channel 1..8 (checked by the loader).
  virtual void bind_usb_analog(CardLink& card, TVariable& var, int32_t channel) = 0;

  // After a load: the start report of every stepper card and each motor's speed command.
  virtual void send_stepper_start_reports() = 0;
  // The same for one card, when it is a stepper card.
  virtual void send_stepper_start_report(CardLink& card) = 0;

  // ---- cards that come after the load ----
  // A card made between loads is handed to the binder (unset: to nobody) with its IDX and
  // the links that lookups can yield: the card, and its analog block if it has one. The hand-over
  // waits until the card layer next writes outputs or reads inputs, so that the card is
  // whole by then (a lent card knows its lender) and its first report is still unread.
  using ArrivalBinder = std::function<void(int32_t idx, const std::vector<CardLink*>& links)>;
  virtual void set_arrival_binder(ArrivalBinder binder) = 0;
  // The load binds every card there is: none that came before it is new to the script.
  virtual void forget_arrived_cards() = 0;
};

}  // namespace kovo
