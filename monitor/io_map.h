#pragma once
// The I/O map of one panel card, without widgets: the colours and numbers of its input
// and output cells, its analog fields and its digit editors, and the device-link
// messages its controls send to the linked server.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "card_info.h"

namespace kovo::monitor {

enum class CellColour : uint8_t { Grey, White, Green, Maroon };

class IoMap {
 public:
  static constexpr int kInputCells = 288;   // 4 blocks of 8 columns of 9 rows
  static constexpr int kOutputCells = 256;  // 4 blocks of 8 columns of 8 rows
  static constexpr int kAnalogFields = 8;
  // The most display positions a card may claim; more would only build endless messages.
  static constexpr int kMaxDigits = 1024;

  using Send = std::function<void(const std::string&)>;
  // Told of every cell whose colour changed (output = false for input cells).
  using CellChanged = std::function<void(bool output, int cell)>;

  void set_send(Send send) { send_ = std::move(send); }
  void set_cell_changed(CellChanged f) { cell_changed_ = std::move(f); }
  // Told when the analog fields, the digit fields or the captions changed.
  void set_fields_changed(std::function<void()> f) { fields_changed_ = std::move(f); }

  // Prepares the cells for the linked card; counts past the grid are clamped to it.
  void PreparaForm3(const tdev& card);
  const tdev& card() const { return card_; }

  // Notices of the linked card, already checked for sender and device number: "ED:",
  // "SD:" and "EA:" with the text after «<dev>:».
  void apply_inputs(std::string_view pairs);
  void apply_outputs(std::string_view pairs);
  void apply_analog(std::string_view pairs);

  // A press on output cell `cell`: asks the server to switch it; the colour changes only
  // when the server's notice comes back.
  void press_output(int cell);
  void all_on() { all(1); }
  void all_off() { all(0); }

  // Digit editors; a field that fails its check is reset to "0" and nothing is sent.
  std::string digit_position = "0", digit_value = "0";
  std::string number_position = "0", number_value = "0";
  void send_digit();
  void send_number();

  bool not_show = false;  // "Not Show": analog notices leave the fields as they are

  CellColour input(int cell) const { return inputs_[size_t(cell)]; }
  CellColour output(int cell) const { return outputs_[size_t(cell)]; }
  // The output number a cell shows and sends (one below its position on type 6 cards).
  int output_number(int cell) const { return output_numbers_[size_t(cell)]; }
  const std::string& analog(int field) const { return analog_[size_t(field)]; }
  bool analog_caption_black(int field) const { return caption_black_[size_t(field)]; }
  int digits() const { return digits_; }
  // "(0-<last>)", or empty for a card without digits.
  std::string digits_range() const;

 private:
  void set_input(int cell, CellColour c);
  void set_output(int cell, CellColour c);
  void all(int value);
  void fields_changed() {
    if (fields_changed_) fields_changed_();
  }
  void send(const std::string& text) {
    if (send_) send_(text);
  }
  std::string header(std::string_view keyword) const;

  tdev card_;
  int digits_ = 0;
  std::array<CellColour, kInputCells> inputs_{};
  std::array<CellColour, kOutputCells> outputs_{};
  std::array<int, kOutputCells> output_numbers_{};
  std::array<std::string, kAnalogFields> analog_{};
  std::array<bool, kAnalogFields> caption_black_{};
  Send send_;
  CellChanged cell_changed_;
  std::function<void()> fields_changed_;
};

}  // namespace kovo::monitor
