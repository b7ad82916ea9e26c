#pragma once
// The card part of every assignment's output: each call acts on the variable's bound
// card object when it is of the kind the call is for. Panel-card outputs wait until a
// panel card has been made (`cards_created`). Main thread only.
#include "link_outputs.h"

namespace kovo {

class DeviceRegistry;
class c_exp;

class CardOutputs : public LinkOutputs {
 public:
  explicit CardOutputs(DeviceRegistry& registry) : registry_(registry) {}

  // Panel card (c_exp).
  void vardo_write(const TVariable& var, CardLink& card, uint16_t output, bool on) override;
  void display_especial(const TVariable& var, CardLink& card, int32_t digito1, int32_t cifras,
                        int32_t code) override;
  void display_numero(const TVariable& var, CardLink& card, int32_t digito1, int32_t cifras,
                      int32_t valor) override;
  void servo_write(const TVariable& var, CardLink& card, uint16_t output,
                   uint16_t position) override;
  void motor_write(const TVariable& var, CardLink& card, int32_t output, int32_t aceleracion,
                   int32_t valor) override;
  void config_write(const TVariable& var, CardLink& card, uint8_t channel,
                    int32_t valor) override;

  // Single-function cards.
  void stepper_target(const TVariable& var, CardLink& card, int32_t motor,
                      int64_t target) override;
  void usb_servo_write(const TVariable& var, CardLink& card, uint16_t servo,
                       uint16_t position) override;
  void relay_write(const TVariable& var, CardLink& card, uint8_t relay, bool on) override;
  void dc_motor_write(const TVariable& var, CardLink& card, uint16_t motor,
                      uint16_t value) override;

 private:
  // The card as a panel card, when panel cards exist; else null.
  c_exp* panel(CardLink& card) const;

  DeviceRegistry& registry_;
};

}  // namespace kovo
