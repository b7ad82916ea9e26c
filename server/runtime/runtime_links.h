#pragma once
// The runtime's side of every assignment's output: card outputs go to the card layer;
// the KOVP client links, keys, sounds and the joystick to their own outputs.
#include <array>
#include <string>

#include "card_io.h"
#include "joystick_output.h"
#include "key_sender.h"
#include "kovp_client_link.h"
#include "link_outputs.h"
#include "settings.h"
#include "sound_output.h"

namespace kovo {

class RuntimeLinkOutputs : public LinkOutputs {
 public:
  explicit RuntimeLinkOutputs(CardIo& cards) : cards_(cards) {}

  // The KOVP client links; until they are set the links count as closed.
  void set_kovp_links(KovpClientLinks* links) { kovp_links_ = links; }
  bool kovp_link_open(int link) override { return kovp_links_ && kovp_links_->link(link).open(); }
  void kovp_send(const TVariable& var, int link, int32_t remote_var, int32_t valor) override {
    if (kovp_links_) kovp_links_->link(link).Send(remote_var, valor);
  }

  // Keys, sounds and the joystick; until they are set nothing is typed or played and
  // joystick sends fail.
  struct Local {
    SoundOutput* sound = nullptr;
    TSendkeys* keys = nullptr;
    const std::array<std::string, kKeySequences + 1>* key_texts = nullptr;
    JoystickOutput* joystick = nullptr;
  };
  void set_local_outputs(Local local) { local_ = local; }

  void send_keys(const TVariable& var, int32_t key_index) override {
    if (local_.keys && local_.key_texts && key_index >= 1 && key_index <= kKeySequences)
      local_.keys->SendKeysTo((*local_.key_texts)[0], (*local_.key_texts)[size_t(key_index)]);
  }
  void sound_play(const TVariable& var, int32_t slot) override {
    if (local_.sound) local_.sound->Play(slot);
  }
  void sound_stop(const TVariable& var, int32_t slot) override {
    if (local_.sound) local_.sound->Stop(slot);
  }
  void set_sound_attributes(int32_t slot, int32_t frequency, int32_t volume,
                            int32_t pan) override {
    if (local_.sound) local_.sound->SetAttributes(slot, frequency, volume, pan);
  }
  bool joystick_axis(const TVariable& var, int32_t entrada, int32_t valor) override {
    return local_.joystick && local_.joystick->VJoySendAxis(entrada, valor);
  }
  bool joystick_button(const TVariable& var, int32_t entrada, bool pressed) override {
    return local_.joystick && local_.joystick->VJoySendButton(entrada, pressed);
  }

  void vardo_write(const TVariable& var, CardLink& card, uint16_t output, bool on) override {
    cards_.outputs().vardo_write(var, card, output, on);
  }
  void display_especial(const TVariable& var, CardLink& card, int32_t digito1, int32_t cifras,
                        int32_t code) override {
    cards_.outputs().display_especial(var, card, digito1, cifras, code);
  }
  void display_numero(const TVariable& var, CardLink& card, int32_t digito1, int32_t cifras,
                      int32_t valor) override {
    cards_.outputs().display_numero(var, card, digito1, cifras, valor);
  }
  void servo_write(const TVariable& var, CardLink& card, uint16_t output,
                   uint16_t position) override {
    cards_.outputs().servo_write(var, card, output, position);
  }
  void motor_write(const TVariable& var, CardLink& card, int32_t output, int32_t aceleracion,
                   int32_t valor) override {
    cards_.outputs().motor_write(var, card, output, aceleracion, valor);
  }
  void config_write(const TVariable& var, CardLink& card, uint8_t channel,
                    int32_t valor) override {
    cards_.outputs().config_write(var, card, channel, valor);
  }
  void stepper_target(const TVariable& var, CardLink& card, int32_t motor,
                      int64_t target) override {
    cards_.outputs().stepper_target(var, card, motor, target);
  }
  void usb_servo_write(const TVariable& var, CardLink& card, uint16_t servo,
                       uint16_t position) override {
    cards_.outputs().usb_servo_write(var, card, servo, position);
  }
  void relay_write(const TVariable& var, CardLink& card, uint8_t relay, bool on) override {
    cards_.outputs().relay_write(var, card, relay, on);
  }
  void dc_motor_write(const TVariable& var, CardLink& card, uint16_t motor,
                      uint16_t value) override {
    cards_.outputs().dc_motor_write(var, card, motor, value);
  }

 private:
  CardIo& cards_;
  KovpClientLinks* kovp_links_ = nullptr;
  Local local_;
};

}  // namespace kovo
