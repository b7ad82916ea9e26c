#include "io_map.h"

#include <algorithm>

#include "device_link_text.h"

namespace kovo::monitor {

namespace {

// The panel-card types whose outputs come in blocks of 64 per board.
bool BoardOutputs(int32_t type) { return type < 5 || type == 20; }

int Clamp(int64_t v, int64_t lo, int64_t hi) { return int(std::clamp(v, lo, hi)); }

}  // namespace

std::string IoMap::header(std::string_view keyword) const {
  return std::string(keyword) + std::to_string(card_.device) + ":";
}

std::string IoMap::digits_range() const {
  return digits_ > 0 ? "(0-" + std::to_string(digits_ - 1) + ")" : std::string();
}

void IoMap::set_input(int cell, CellColour c) {
  if (inputs_[size_t(cell)] == c) return;
  inputs_[size_t(cell)] = c;
  if (cell_changed_) cell_changed_(false, cell);
}

void IoMap::set_output(int cell, CellColour c) {
  if (outputs_[size_t(cell)] == c) return;
  outputs_[size_t(cell)] = c;
  if (cell_changed_) cell_changed_(true, cell);
}

void IoMap::PreparaForm3(const tdev& card) {
  card_ = card;
  digits_ = Clamp(card.n_digits, 0, kMaxDigits);
  const int boards = Clamp(card.ncards, 0, kOutputCells / 64);
  const int first_out = Clamp(card.n_digoutini, 0, kOutputCells);

  for (int i = 0; i < kInputCells; ++i) set_input(i, CellColour::Grey);
  for (int i = 0; i < 5; ++i) analog_[size_t(i)].clear();
  caption_black_.fill(false);
  const int inputs = Clamp(int64_t(card.n_diginputs) * card.ncards, 0, kInputCells);
  for (int i = 0; i < inputs; ++i) set_input(i, CellColour::White);

  for (int i = 0; i < kOutputCells; ++i) {
    set_output(i, CellColour::Grey);
    output_numbers_[size_t(i)] = i;
  }
  if (!BoardOutputs(card.type) && card.n_digoutputs > 0) {
    // Output n of a type 6 card lives in cell n + 1: its cells are the ones made white.
    const int shift = card.type == 6 ? 1 : 0;
    const int from = std::min(first_out + shift, kOutputCells);
    const int end = Clamp(int64_t(first_out) + shift + card.n_digoutputs, 0, kOutputCells);
    for (int i = from; i < end; ++i) set_output(i, CellColour::White);
  }
  if (BoardOutputs(card.type)) {
    for (int i = 0; i < 4; ++i) caption_black_[size_t(i)] = true;
    for (int b = 0; b < boards; ++b) {
      const int base = b * 64;
      const int end = Clamp(int64_t(base) + first_out + std::max(card.n_digoutputs, 0),
                            0, base + 64);
      for (int i = std::min(base + first_out, base + 64); i < end; ++i)
        set_output(i, CellColour::White);
      for (int i = 0; i <= 10; ++i) set_output(base + i, CellColour::Maroon);
      for (int i = 56; i <= 63; ++i) set_output(base + i, CellColour::Maroon);
    }
  }
  if (card.type == 23) caption_black_[0] = true;
  if (card.type == 6) {
    for (int i = 0; i < 5; ++i) caption_black_[size_t(i)] = true;
    for (int i = 1; i < kOutputCells; ++i) output_numbers_[size_t(i)] = i - 1;
  }
  fields_changed();
}

void IoMap::apply_inputs(std::string_view pairs) {
  FieldReader r(pairs);
  for (const Pair& p : ReadPairs(r))
    if (p.a >= 0 && p.a < kInputCells)
      set_input(p.a, p.b != 0 ? CellColour::Green : CellColour::White);
}

void IoMap::apply_outputs(std::string_view pairs) {
  FieldReader r(pairs);
  for (const Pair& p : ReadPairs(r)) {
    const int64_t cell = card_.type == 6 ? int64_t(p.a) + 1 : p.a;
    if (cell < 0 || cell >= kOutputCells) continue;
    const CellColour now = outputs_[size_t(cell)];
    if (now == CellColour::Grey || now == CellColour::Maroon) continue;
    set_output(int(cell), p.b != 0 ? CellColour::Green : CellColour::White);
  }
}

void IoMap::apply_analog(std::string_view pairs) {
  if (not_show) return;
  FieldReader r(pairs);
  for (const Pair& p : ReadPairs(r))
    if (p.a >= 1 && p.a <= kAnalogFields) analog_[size_t(p.a - 1)] = std::to_string(p.b);
  fields_changed();
}

void IoMap::press_output(int cell) {
  if (cell < 0 || cell >= kOutputCells) return;
  const CellColour c = outputs_[size_t(cell)];
  if (c != CellColour::White && c != CellColour::Green) return;
  send(header("SD:") + std::to_string(output_numbers_[size_t(cell)]) +
       (c == CellColour::White ? ",1;" : ",0;"));
}

void IoMap::all(int value) {
  int from = 0, to = 0;  // cells scanned, to exclusive
  if (BoardOutputs(card_.type)) {
    to = Clamp(int64_t(card_.ncards) * 64, 0, kOutputCells);
  } else if (card_.type == 6) {
    from = 1;
    to = 65;
  } else {
    from = Clamp(card_.n_digoutini, 0, kOutputCells);
    to = Clamp(int64_t(card_.n_digoutini) + card_.n_digoutputs, from, kOutputCells);
  }
  std::string pairs;
  for (int i = from; i < to; ++i) {
    const CellColour c = outputs_[size_t(i)];
    if (c == CellColour::Grey || c == CellColour::Maroon) continue;
    pairs += std::to_string(output_numbers_[size_t(i)]) + "," + std::to_string(value) + ";";
  }
  if (!pairs.empty()) send(header("SD:") + pairs);
  if (digits_ > 0) {
    std::string digits = header("DDP:");
    for (int p = 0; p < digits_; ++p) digits += std::to_string(p) + (value ? ",8;" : ",10;");
    send(digits);
  }
}

void IoMap::send_digit() {
  if (digits_ <= 0) return;
  const auto p = ReadFieldInteger(digit_position);
  const auto v = ReadFieldInteger(digit_value);
  const bool p_ok = p && *p >= 0 && *p < digits_;
  const bool v_ok = v && *v >= 0 && *v <= 15;
  if (!p_ok) digit_position = "0";
  if (!v_ok) digit_value = "0";
  if (!p_ok || !v_ok) fields_changed();
  if (p_ok && v_ok)
    send(header("DDP:") + std::to_string(*p) + "," + std::to_string(*v) + ";");
}

void IoMap::send_number() {
  if (digits_ <= 0) return;
  const auto p = ReadFieldInteger(number_position);
  const auto n = ReadFieldInteger(number_value);
  const bool p_ok = p && *p >= 0 && *p < digits_;
  const bool n_ok = n && *n >= 0 && *n <= 999999;
  if (!p_ok) number_position = "0";
  if (!n_ok) number_value = "0";
  if (!p_ok || !n_ok) {
    fields_changed();
    return;
  }
  const std::string number = std::to_string(*n);
  if (*p + int(number.size()) > digits_) {
    number_position = "0";
    fields_changed();
    return;
  }
  send(header("DDN:") + std::to_string(*p) + "," + number + ";");
}

}  // namespace kovo::monitor
