#include "kovodll.h"

namespace kovo {
namespace emucard {

EmuCard& EmuCard::instance() {
  static EmuCard card;
  return card;
}

void EmuCard::reset() {
  std::lock_guard lock(mu_);
  blocks_.fill(0);
  outputs_.fill(0);
  displays_.fill(0);
  starts_ = 0;
  calls_.clear();
}

void EmuCard::set_block(uint16_t block, uint32_t value) {
  std::lock_guard lock(mu_);
  blocks_[block] = value;
}

uint8_t EmuCard::output(uint16_t n) const {
  std::lock_guard lock(mu_);
  return outputs_[n];
}

uint8_t EmuCard::display(uint32_t digit) const {
  std::lock_guard lock(mu_);
  return digit < displays_.size() ? displays_[digit] : 0;
}

int EmuCard::starts() const {
  std::lock_guard lock(mu_);
  return starts_;
}

void EmuCard::record_calls(bool on) {
  std::lock_guard lock(mu_);
  recording_ = on;
  calls_.clear();
}

std::vector<Call> EmuCard::take_calls() {
  std::lock_guard lock(mu_);
  std::vector<Call> out;
  out.swap(calls_);
  return out;
}

void EmuCard::log(Call c) {
  if (recording_) calls_.push_back(c);
}

void EmuCard::arranca() {
  std::lock_guard lock(mu_);
  ++starts_;
  log({Call::arranca, 0, 0});
}

uint32_t EmuCard::entrada(uint16_t block) {
  std::lock_guard lock(mu_);
  log({Call::entrada, block, 0});
  return blocks_[block];
}

void EmuCard::salida(uint16_t output, uint8_t value) {
  std::lock_guard lock(mu_);
  outputs_[output] = value;
  log({Call::salida, output, value});
}

void EmuCard::show(uint32_t digit, uint8_t code) {
  std::lock_guard lock(mu_);
  if (digit < displays_.size()) displays_[digit] = code;
  log({Call::display, digit, code});
}

}  // namespace emucard

void dll_arranca() { emucard::EmuCard::instance().arranca(); }
uint32_t dll_entrada(uint16_t block) { return emucard::EmuCard::instance().entrada(block); }
void dll_salida(uint16_t output, uint8_t value) {
  emucard::EmuCard::instance().salida(output, value);
}
void dll_display(uint32_t digit, uint8_t code) { emucard::EmuCard::instance().show(digit, code); }

}  // namespace kovo
