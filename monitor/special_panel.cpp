#include "special_panel.h"

#include "device_link_text.h"

namespace kovo::monitor {

std::string SpecialPanel::header(std::string_view keyword) const {
  return std::string(keyword) + std::to_string(card_.device) + ":";
}

void SpecialPanel::PreparaForm4(const tdev& card) {
  card_ = card;
  keys_.clear();
  keys_received_ = 0;
  analog_enabled_.fill(false);
  lamps_.fill(card.type == 93 ? LampColour::White : LampColour::Grey);
  int analog = 0;
  switch (card.type) {
    case 90: analog = 3; break;
    case 92: analog = card.n_anainputs >= 5 ? 8 : 4; break;
    case 93:
    case 94: analog = 5; break;
    default: break;
  }
  for (int i = 0; i < analog; ++i) analog_enabled_[size_t(i)] = true;
  servo_stored_.fill(0);
  apply_bank(0);
  changed();
}

void SpecialPanel::apply_relays(std::string_view pairs) {
  FieldReader r(pairs);
  for (const Pair& p : ReadPairs(r))
    if (p.a >= 1 && p.a <= kRelays)
      lamps_[size_t(p.a - 1)] = p.b != 0 ? LampColour::Red : LampColour::White;
  changed();
}

void SpecialPanel::apply_analog(std::string_view pairs) {
  if (not_show) return;
  FieldReader r(pairs);
  for (const Pair& p : ReadPairs(r))
    if (p.a >= 1 && p.a <= kAnalogFields) analog_[size_t(p.a - 1)] = std::to_string(p.b);
  changed();
}

void SpecialPanel::apply_keys(std::string_view codes) {
  FieldReader r(codes);
  while (!r.done()) {
    const auto code = r.number();
    if (!code) break;
    keys_.push_back(" Key [" + std::to_string(*code) + "]");
    ++keys_received_;
    if (keys_.size() > kMaxKeys) keys_.pop_front();
  }
  changed();
}

void SpecialPanel::send_target(int m) {
  if (m < 0 || m >= kMotors || !stepper_enabled()) return;
  const auto v = ReadFieldInteger(target[size_t(m)]);
  if (!v) {
    target[size_t(m)] = "0";
    changed();
    return;
  }
  send(header("SST:") + std::to_string(m + 1) + "," + std::to_string(*v) + ";");
}

void SpecialPanel::initialize(int m) {
  if (m < 0 || m >= kMotors || !stepper_enabled()) return;
  if (half_full != "H" && half_full != "F") {
    half_full = "H";
    changed();
    return;
  }
  struct Check {
    std::string* field;
    int32_t max;
    const char* reset;
  };
  int32_t values[3] = {};
  const Check checks[3] = {{&speed, 255, "6"}, {&max_step, 255, "4"}, {&steps_per_turn, 65535, "0"}};
  for (int i = 0; i < 3; ++i) {
    const auto v = ReadFieldInteger(*checks[i].field);
    if (!v || *v < 0 || *v > checks[i].max) {
      *checks[i].field = checks[i].reset;
      changed();
      return;
    }
    values[i] = *v;
  }
  send(header("CST:") + std::to_string(m + 1) + "," + (half_full == "H" ? "1" : "0") + "," +
       std::to_string(values[0]) + "," + std::to_string(values[1]) + "," +
       std::to_string(values[2]) + ";");
}

void SpecialPanel::move_servo_bar(int slot, int position) {
  if (slot < 0 || slot >= kServoSlots || servo_bar_[size_t(slot)] == position) return;
  servo_bar_[size_t(slot)] = position;
  servo_stored_[size_t(servo_of_slot(slot) - 1)] = position;
  if (servo_enabled(slot))
    send(header("SSR:") + std::to_string(servo_of_slot(slot)) + "," + std::to_string(position) +
         ";");
  changed();
}

void SpecialPanel::apply_bank(int bank) {
  bank_ = bank == 1 ? 1 : 0;
  for (int s = 0; s < kServoSlots; ++s)
    move_servo_bar(s, servo_stored_[size_t(servo_of_slot(s) - 1)]);
  changed();
}

void SpecialPanel::move_dc_bar(int motor, int position) {
  if (motor < 0 || motor >= kDcMotors || dc_bar_[size_t(motor)] == position) return;
  dc_bar_[size_t(motor)] = position;
  if (dc_enabled())
    send(header("SDC:") + std::to_string(motor + 1) + "," + std::to_string(position) + ";");
  changed();
}

void SpecialPanel::press_relay(int k) {
  if (k < 0 || k >= kRelays || !relays_enabled()) return;
  send(header("SR:") + std::to_string(k + 1) +
       (lamps_[size_t(k)] == LampColour::White ? ",1;" : ",0;"));
}

}  // namespace kovo::monitor
