#pragma once
// The emulated base card's library: four calls as the card layer uses them. The card is
// kept in memory: blocks read as 0 unless a test sets them; outputs and displays are kept.
#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

namespace kovo {

// The library's four calls.
void dll_arranca();
uint32_t dll_entrada(uint16_t block);
void dll_salida(uint16_t output, uint8_t value);
void dll_display(uint32_t digit, uint8_t code);

namespace emucard {

// One call as the card saw it, for tests that check what the card layer drives.
struct Call {
  enum Kind { arranca, entrada, salida, display } kind;
  uint32_t number;  // block, output or digit
  uint32_t value;   // output value or display code; 0 otherwise
  bool operator==(const Call&) const = default;
};

// The card's memory behind the four calls (one card, like the hardware it stands for).
class EmuCard {
 public:
  static EmuCard& instance();

  void reset();  // blocks, outputs, displays, start count and call log back to zero
  void set_block(uint16_t block, uint32_t value);
  uint8_t output(uint16_t n) const;
  uint8_t display(uint32_t digit) const;  // 0 for digits beyond 255
  int starts() const;
  void record_calls(bool on);
  std::vector<Call> take_calls();

  // The library's side of the four calls.
  void arranca();
  uint32_t entrada(uint16_t block);
  void salida(uint16_t output, uint8_t value);
  void show(uint32_t digit, uint8_t code);

 private:
  void log(Call c);
  mutable std::mutex mu_;
  std::array<uint32_t, 65536> blocks_{};
  std::array<uint8_t, 65536> outputs_{};
  std::array<uint8_t, 256> displays_{};
  int starts_ = 0;
  bool recording_ = false;
  std::vector<Call> calls_;
};

}  // namespace emucard
}  // namespace kovo
