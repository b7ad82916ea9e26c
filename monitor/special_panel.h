#pragma once
// The panel of one single-function card (stepper, keys, servo, relay, DC motor), without
// widgets: which groups are enabled, the lamps, bars, fields and key list, and the
// device-link messages its controls send to the linked server.
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "card_info.h"

namespace kovo::monitor {

enum class LampColour : uint8_t { Grey, White, Red };

class SpecialPanel {
 public:
  static constexpr int kMotors = 3;
  static constexpr int kServoSlots = 8;
  static constexpr int kEnabledServoSlots = 6;
  static constexpr int kServos = 16;
  static constexpr int kRelays = 7;
  static constexpr int kDcMotors = 6;
  static constexpr int kAnalogFields = 8;
  static constexpr int kServoStart = 512;
  static constexpr int kDcCentre = 129;

  using Send = std::function<void(const std::string&)>;
  void set_send(Send send) { send_ = std::move(send); }
  // Told whenever anything the panel shows changed.
  void set_changed(std::function<void()> f) { changed_ = std::move(f); }

  // Enables the group of the linked card, then shows it: bank "1 to 8", the 16 stored
  // servo positions 0, the bank applied (enabled bars that move send their servo).
  void PreparaForm4(const tdev& card);
  const tdev& card() const { return card_; }

  // Notices of the linked card, checked for sender and device number: the text after
  // «<dev>:» of "SR:", "EA:" and "SK:".
  void apply_relays(std::string_view pairs);
  void apply_analog(std::string_view pairs);
  void apply_keys(std::string_view codes);

  // Stepper motor m (0..2): its target, and its configuration from the shared fields.
  void send_target(int m);
  void initialize(int m);
  // Bars; a bar that moves writes its field and, when enabled, sends its message.
  void move_servo_bar(int slot, int position);
  void zero_servo(int slot) { move_servo_bar(slot, 0); }
  void apply_bank(int bank);  // 0: "1 to 8", 1: "9 to 16"
  void move_dc_bar(int motor, int position);
  void centre_dc(int motor) { move_dc_bar(motor, kDcCentre); }
  // Relay k (0..6): on when its lamp is white, off otherwise.
  void press_relay(int k);

  // Entry fields (text as typed).
  std::array<std::string, kMotors> target{"0", "0", "0"};
  std::string half_full = "H", speed = "6", max_step = "4", steps_per_turn = "0";
  bool not_show = false;

  bool stepper_enabled() const { return card_.type == 90; }
  bool keys_enabled() const { return card_.type == 91; }
  bool servo_enabled(int slot) const { return card_.type == 92 && slot < kEnabledServoSlots; }
  bool servos_enabled() const { return card_.type == 92; }
  bool relays_enabled() const { return card_.type == 93; }
  bool dc_enabled() const { return card_.type == 94; }
  bool analog_enabled(int field) const { return analog_enabled_[size_t(field)]; }

  int bank() const { return bank_; }
  int servo_bar(int slot) const { return servo_bar_[size_t(slot)]; }
  // The servo a slot drives in the current bank, 1..16.
  int servo_of_slot(int slot) const { return bank_ * kServoSlots + slot + 1; }
  int dc_bar(int motor) const { return dc_bar_[size_t(motor)]; }
  LampColour lamp(int k) const { return lamps_[size_t(k)]; }
  const std::string& analog(int field) const { return analog_[size_t(field)]; }
  // The newest keys, at most kMaxKeys; keys_received() counts every key since the card
  // was linked, so a window that shows them can tell which ones are new.
  static constexpr size_t kMaxKeys = 2000;
  const std::deque<std::string>& keys() const { return keys_; }
  uint64_t keys_received() const { return keys_received_; }

 private:
  void send(const std::string& text) {
    if (send_) send_(text);
  }
  void changed() {
    if (changed_) changed_();
  }
  std::string header(std::string_view keyword) const;

  tdev card_;
  int bank_ = 0;
  std::array<int, kServoSlots> servo_bar_{kServoStart, kServoStart, kServoStart, kServoStart,
                                          kServoStart, kServoStart, kServoStart, kServoStart};
  std::array<int32_t, kServos> servo_stored_{};
  std::array<int, kDcMotors> dc_bar_{kDcCentre, kDcCentre, kDcCentre,
                                     kDcCentre, kDcCentre, kDcCentre};
  std::array<LampColour, kRelays> lamps_{};
  std::array<bool, kAnalogFields> analog_enabled_{};
  std::array<std::string, kAnalogFields> analog_{};
  std::deque<std::string> keys_;
  uint64_t keys_received_ = 0;
  Send send_;
  std::function<void()> changed_;
};

}  // namespace kovo::monitor
