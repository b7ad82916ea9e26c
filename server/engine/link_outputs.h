#pragma once
// Everything an assignment drives outside the engine goes through this one interface.
// The engine decides whether an output happens and computes its values (servo position,
// stepper target, display code...); an implementation only carries them out. Card
// outputs are called only when the variable has a bound card (`var.usb`), which is
// passed as `card`; the implementation checks that the card is of the kind it expects
// and that the cards are running. Every method does nothing by default.
#include <cstdint>

namespace kovo {

class CardLink;
class TVariable;

class LinkOutputs {
 public:
  virtual ~LinkOutputs() = default;

  // KOVP client link 0 or 1: is its socket open?
  virtual bool kovp_link_open(int link) { return false; }
  // Sends "Qor.Resp:<remote_var>=<valor>:" CR LF on client link 0 or 1.
  virtual void kovp_send(const TVariable& var, int link, int32_t remote_var, int32_t valor) {}

  // Panel card (c_exp).
  virtual void vardo_write(const TVariable& var, CardLink& card, uint16_t output, bool on) {}
  // code 10..15
  virtual void display_especial(const TVariable& var, CardLink& card, int32_t digito1,
                                int32_t cifras, int32_t code) {}
  virtual void display_numero(const TVariable& var, CardLink& card, int32_t digito1,
                              int32_t cifras, int32_t valor) {}
  virtual void servo_write(const TVariable& var, CardLink& card, uint16_t output,
                           uint16_t position) {}
  virtual void motor_write(const TVariable& var, CardLink& card, int32_t output,
                           int32_t aceleracion, int32_t valor) {}
  virtual void config_write(const TVariable& var, CardLink& card, uint8_t channel,
                            int32_t valor) {}

  // Single-function cards.
  // Stepper (c_stp): new target of motor `motor` (the variable's output number).
  virtual void stepper_target(const TVariable& var, CardLink& card, int32_t motor,
                              int64_t target) {}
  // Servo card (c_ser).
  virtual void usb_servo_write(const TVariable& var, CardLink& card, uint16_t servo,
                               uint16_t position) {}
  // Relay card (c_rel).
  virtual void relay_write(const TVariable& var, CardLink& card, uint8_t relay, bool on) {}
  // DC motor card (c_dcm).
  virtual void dc_motor_write(const TVariable& var, CardLink& card, uint16_t motor,
                              uint16_t value) {}

  // Key table entry `key_index` (1..400) typed into the window named by entry 0.
  virtual void send_keys(const TVariable& var, int32_t key_index) {}

  // Sound slot 1..1023: when it holds a sound, slot 0 takes it and it plays from its
  // start, or stops.
  virtual void sound_play(const TVariable& var, int32_t slot) {}
  virtual void sound_stop(const TVariable& var, int32_t slot) {}
  // SETSOUND, values already clamped: frequency (0 the sound's own rate, -1 unchanged),
  // volume 0..100 (-1 unchanged), pan -100..100. Slot 1..1023.
  virtual void set_sound_attributes(int32_t slot, int32_t frequency, int32_t volume,
                                    int32_t pan) {}

  // Virtual joystick; false when the value could not be sent.
  virtual bool joystick_axis(const TVariable& var, int32_t entrada, int32_t valor) {
    return true;
  }
  virtual bool joystick_button(const TVariable& var, int32_t entrada, bool pressed) {
    return true;
  }
};

}  // namespace kovo
