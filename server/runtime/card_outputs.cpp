#include "card_outputs.h"

#include "c_exp.h"
#include "device_registry.h"
#include "single_cards.h"

namespace kovo {

c_exp* CardOutputs::panel(CardLink& card) const {
  if (!registry_.cards_created()) return nullptr;
  return dynamic_cast<c_exp*>(&card);
}

void CardOutputs::vardo_write(const TVariable&, CardLink& card, uint16_t output, bool on) {
  if (c_exp* e = panel(card)) e->vardo_write(output, on);
}

void CardOutputs::display_especial(const TVariable&, CardLink& card, int32_t digito1,
                                   int32_t cifras, int32_t code) {
  // The engine passes 10..15; anything else is not a display code.
  if (code < 0 || code > 255) return;
  if (c_exp* e = panel(card)) e->display_especial(digito1, cifras, uint8_t(code));
}

void CardOutputs::display_numero(const TVariable&, CardLink& card, int32_t digito1,
                                 int32_t cifras, int32_t valor) {
  if (c_exp* e = panel(card)) e->display_numero(digito1, cifras, valor);
}

void CardOutputs::servo_write(const TVariable&, CardLink& card, uint16_t output,
                              uint16_t position) {
  if (c_exp* e = panel(card)) e->servo_write(output, position);
}

void CardOutputs::motor_write(const TVariable&, CardLink& card, int32_t output,
                              int32_t aceleracion, int32_t valor) {
  if (c_exp* e = panel(card)) e->motor_write(output, aceleracion, valor);
}

void CardOutputs::config_write(const TVariable&, CardLink& card, uint8_t channel,
                               int32_t valor) {
  if (c_exp* e = panel(card)) e->config_write(channel, valor);
}

void CardOutputs::stepper_target(const TVariable&, CardLink& card, int32_t motor,
                                 int64_t target) {
  auto* s = dynamic_cast<c_stp*>(&card);
  if (s == nullptr || motor < 1 || motor > 3) return;
  s->motor[size_t(motor)].target = target;
}

void CardOutputs::usb_servo_write(const TVariable&, CardLink& card, uint16_t servo,
                                  uint16_t position) {
  if (auto* s = dynamic_cast<c_ser*>(&card)) s->salida_ser(servo, position);
}

void CardOutputs::relay_write(const TVariable&, CardLink& card, uint8_t relay, bool on) {
  if (auto* r = dynamic_cast<c_rel*>(&card)) r->salida_rel(relay, on ? 1 : 0);
}

void CardOutputs::dc_motor_write(const TVariable&, CardLink& card, uint16_t motor,
                                 uint16_t value) {
  if (auto* d = dynamic_cast<c_dcm*>(&card)) d->control_motor(motor, value);
}

}  // namespace kovo
