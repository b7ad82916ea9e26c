#include "c_exp.h"

#include <algorithm>
#include <charconv>
#include <string>

#include "card_device.h"
#include "card_transport.h"
#include "kovodll.h"

namespace kovo {

namespace {

bool has_output_map(int32_t tipo) {
  switch (tipo) {
    case 5: case 8: case 9: case 10: case 11: case 12: case 13: case 14: case 15: case 16:
    case 18: case 19: case 21: case 22: case 23: case 26: case 27: case 28: case 29:
      return true;
    default:
      return false;
  }
}

bool is_branchbox(int32_t tipo) { return tipo == 4 || tipo == 20; }

}  // namespace

c_exp::c_exp(const PanelCardSetup& s)
    : ind(s.idx),
      tipo(s.tipo),
      cdev(s.cdev),
      transport(s.transport),
      device(s.device),
      virtualkovo(s.virtualkovo),
      o_in(kObjects + 1),
      o_sw(kObjects + 1),
      o_swr(kObjects + 1) {
  // Boards: 1 to 4 for the base cards, whatever the card line says (64 digits each).
  if (tipo <= 4)
    vardo_cards = std::clamp<int32_t>(s.ncards, 1, kMaxBoards);
  else if (tipo == 20)
    vardo_cards = 2;
  else
    vardo_cards = 1;

  Buf0[0] = Buf1[0] = Buf2[0] = 0;
  for (int k = 1; k <= 5; ++k) Buf0[k] = Buf1[k] = 0xAA;
  Buf0[6] = Buf1[6] = 10;
  Buf0[7] = 0;
  Buf1[7] = 1;
  Buf2[7] = 2;
  Buf0[8] = Buf1[8] = Buf2[8] = 0x79;
  Buf2[1] = Buf2[2] = 0;

  if (!virtualkovo) {
    usb_vardo_inicializa();
    exp_inicializa();
  }
}

void c_exp::exp_inicializa() {
  if (tipo == 0) dll_arranca();
  display_inicializa();
}

// ---- notices ----

void c_exp::notify_output(int32_t n, bool value) {
  if (cdev == nullptr || cdev->conexiones.empty()) return;
  for (const c_con* c : cdev->conexiones) {
    if (c == nullptr) continue;
    c->send("SD:" + std::to_string(c->ndevice) + ":" + std::to_string(n) + "," +
            (value ? "1" : "0") + ";");
  }
}

void c_exp::notify_display(int32_t d, uint8_t code) {
  if (cdev == nullptr || cdev->conexiones.empty()) return;
  for (const c_con* c : cdev->conexiones) {
    if (c == nullptr) continue;
    c->send("DDP:" + std::to_string(c->ndevice) + ":" + std::to_string(d) + "," +
            std::to_string(code) + ";");
  }
}

// ---- outputs ----

void c_exp::vardo_write(int32_t n, bool value) {
  if (n < 0 || n >= kOutputs) return;
  notify_output(n, value);
  if (tipo == 0) {
    dll_salida(uint16_t(n), value ? 1 : 0);
    vardo_out[size_t(n)] = value ? 1 : 0;
    return;
  }
  if (virtualkovo) return;
  if (is_branchbox(tipo)) {
    put_comando(uint8_t(n % 256), value ? 1 : 0, 1);
    return;
  }
  if (tipo == 6) {
    vardo_write_GLOWBANK(n, value);
    return;
  }
  vardo_out[size_t(n)] = value ? 1 : 0;
  if (has_output_map(tipo)) {
    output_map(n, value);
  } else if ((tipo == 17 || tipo == 24 || tipo == 25) && n >= 1000) {
    indicator_pair(n, value);
  }
}

// Outputs from 1000 up are pairs of indicators carried on one display digit.
void c_exp::indicator_pair(int32_t n, bool value) {
  const int32_t d = (n - 1000) / 2;
  const int32_t h = (n - 1000) % 2;
  if (d >= kDigits) return;
  bool first = false, second = false;
  switch (vardo_dis[size_t(d)]) {
    case 4: first = true; break;
    case 5: second = true; break;
    case 7: first = second = true; break;
    default: break;
  }
  (h == 0 ? first : second) = value;
  const uint8_t code = first ? (second ? 7 : 4) : (second ? 5 : 10);
  display_write(d, code);
}

void c_exp::vardo_write_all(bool value) {
  if (is_branchbox(tipo)) {
    put_comando(60, value ? 1 : 0, 0);
    return;
  }
  for (int32_t k = 0; k < vardo_cards; ++k)
    for (int32_t n = 64 * k + 11; n <= 64 * k + 55; ++n) vardo_write(n, value);
}

bool c_exp::put_comando(uint8_t command, uint8_t data, uint8_t flag) {
  return cola.put(command, data, flag);
}

// ---- displays ----

void c_exp::display_write(int32_t d, uint8_t code) {
  if (d < 0 || d >= kDigits) return;
  if (virtualkovo) {
    notify_display(d, code);
    // The emulated base card drives its library even when lent.
    if (tipo != 0) return;
  }
  if (is_branchbox(tipo)) {
    if (code > 10) code = uint8_t(code - 19);
    put_comando(code, uint8_t(d), 0);
    return;
  }
  if (display_packer(d, code)) return;
  switch (tipo) {
    case 6: case 7: case 13: case 14: case 17: case 18: case 19: case 25: case 26: case 27:
      return;  // no displays
    default:
      display_bus(d, code);
  }
}

// The base card's bit-serial display bus: strobe high, digit and code bits, strobe pulse.
void c_exp::display_bus(int32_t d, uint8_t code) {
  vardo_dis[size_t(d)] = code;
  const int32_t base = d & ~63;
  vardo_write(base + 10, true);
  for (int i = 0; i < 6; ++i) vardo_write(base + i, ((d >> i) & 1) != 0);
  for (int i = 0; i < 4; ++i) vardo_write(base + 6 + i, ((code >> i) & 1) != 0);
  vardo_write(base + 10, false);
  vardo_write(base + 10, true);
  if (tipo == 0) dll_display(uint32_t(d), code);
}

// A first digit above the card's digits selects the brightness on the radio panels.
bool c_exp::set_brightness(int32_t first, int32_t value) {
  if (tipo == 6) {
    brillo = uint8_t(std::clamp<int32_t>(value, 0, 126));
    modificado1 = true;
    return true;
  }
  switch (tipo) {
    case 8: case 9: case 10: case 11: case 12: case 16: case 21: case 22: case 23: case 28:
    case 29:
      if (first <= 15) return false;
      break;
    case 15:
      if (first <= 31) return false;
      break;
    default:
      return false;
  }
  brillo = uint8_t(value);
  if (tipo == 23 && (brillo & 0x80) != 0) brillo = 0x80;
  // Models 28 and 29 carry their brightness in report byte 8.
  if (tipo == 28 || tipo == 29) Buf0[8] = brillo;
  if (tipo == 15)
    modificado1 = true;
  else
    modificado0 = true;
  return true;
}

void c_exp::display_numero(int32_t first, int32_t count, int32_t value) {
  if (first < 0 || first >= kDigits || count < 0 || count >= kDigits) return;
  if (set_brightness(first, value)) return;
  if (count == 0) return;
  if (count == 1) {
    display_write(first, value < 0 ? 10 : uint8_t(value));
    return;
  }
  int64_t v = value;
  if (v > -999994) {
    const std::string text = std::to_string(v);
    if (int32_t(text.size()) > count) {
      const std::string cut = text.substr(0, size_t(count));
      int64_t parsed = 0;
      std::from_chars(cut.data(), cut.data() + cut.size(), parsed);
      v = parsed;
    }
  }
  const bool negative = v < 0;
  const uint64_t magnitude = uint64_t(negative ? -v : v);
  bool started = false;
  for (int32_t p = count - 1; p >= 0; --p) {
    // Figure at place 10^p; magnitudes have at most 10 figures.
    uint64_t figure = 0;
    if (p < 19) {
      uint64_t place = 1;
      for (int32_t i = 0; i < p; ++i) place *= 10;
      figure = (magnitude / place) % 10;
    }
    const int32_t digit = first + p;
    if (negative && !started && figure == 0) {
      display_write(digit, 10);
      continue;
    }
    if (negative && !started && p < count - 1) display_write(digit + 1, 11);
    started = true;
    display_write(digit, uint8_t(figure));
  }
}

void c_exp::display_especial(int32_t first, int32_t count, uint8_t code) {
  if (first < 0 || first >= kDigits || count <= 0) return;
  const int64_t last = std::min<int64_t>(int64_t(first) + count - 1, kDigits - 1);
  for (int32_t d = int32_t(last); d >= first; --d) display_write(d, code);
}

void c_exp::display_apaga(int32_t first, int32_t count) { display_especial(first, count, 10); }

void c_exp::display_inicializa() {
  for (int32_t d = 0; d < 64 * vardo_cards; ++d) display_write(d, 10);
}

void c_exp::display_write_all(uint8_t code) {
  if (is_branchbox(tipo)) {
    put_comando(59, code, 0);
    return;
  }
  for (int32_t d = 0; d < 64 * vardo_cards; ++d) display_write(d, code);
}

// ---- servo, motor, configuration ----

void c_exp::servo_write(int32_t n, int32_t position) {
  if (tipo == 14) servo_writeGEARPACK(n, position);
}

void c_exp::motor_write(int32_t n, int32_t second, int32_t value) {
  if (tipo == 14)
    motor_writeGEARPACK(n, second, value);
  else if (tipo == 16)
    motor_writeTZ16(n, second, value);
}

void c_exp::config_write(int32_t channel, int32_t value) {
  switch (tipo) {
    case 14: config_writeGEARPACK(channel, value); return;
    case 17: config_writeLUMETTA(channel, value); return;
    case 25: config_writeTZ25(channel, value); return;
    case 26: config_writeTZ26(channel, value); return;
    default:
      if (channel < 1 || channel > kConfigChannels) return;
      Buf0[size_t(channel)] = uint8_t(value);
      modificado0 = true;
  }
}

// ---- inputs ----

void c_exp::vardo_input(int32_t n, bool value) {
  if (n < 0 || n >= kInputs) return;
  int32_t& block = newdata[size_t(n / 9)];
  const uint32_t bit = 1u << (n % 9);
  uint32_t v = uint32_t(block);
  v = value ? (v | bit) : (v & ~bit);
  block = int32_t(v & 0xFFFF);
}

void c_exp::vardo_inputa(int32_t channel, int32_t value) {
  if (channel < 1 || channel > kAnalogChannels) return;
  vardo_ad[size_t(channel)] = value & 0xFF;
}

// One block: on a change, remember it and set the block's inputs from its low `bits`
// bits (input number stride * block + bit); `mark` also flags the block as changed.
void c_exp::block_rule(int32_t b, int32_t bits, int32_t stride, bool mark) {
  if (newdata[size_t(b)] == lastdata[size_t(b)]) {
    if (mark) vardo_bloque[size_t(b)] = false;
    return;
  }
  lastdata[size_t(b)] = newdata[size_t(b)];
  vardo_newinput = true;
  if (mark) vardo_bloque[size_t(b)] = true;
  const uint32_t v = uint32_t(newdata[size_t(b)]);
  for (int32_t i = 0; i < bits; ++i) vardo_in[size_t(stride * b + i)] = uint8_t((v >> i) & 1);
}

void c_exp::block_rule_8(int32_t blocks) {
  for (int32_t b = 0; b < blocks; ++b) block_rule(b, 8, 9, true);
}

void c_exp::block_rule_9(int32_t blocks) {
  for (int32_t b = 0; b < blocks; ++b) block_rule(b, 9, 9, true);
}

void c_exp::block_rule_nobank(int32_t blocks) {
  for (int32_t b = 0; b < blocks; ++b) block_rule(b, 8, 8, false);
}

void c_exp::run_block_rule() {
  switch (tipo) {
    case 4: case 20:
      if (virtualkovo) block_rule_9(31);  // the Branchbox decoder sets a local card's inputs
      return;
    case 5: case 8: case 9: case 10: case 11: case 12: case 18: case 22: case 23:
      block_rule_8(4);
      return;
    case 7: case 15: block_rule_8(5); return;
    case 14: case 21: block_rule_8(2); return;
    case 16: block_rule_8(1); return;
    case 19: block_rule_8(3); return;
    case 24:
      if (virtualkovo)
        block_rule_8(2);
      else
        block_rule_9(2);
      return;
    case 26: block_rule_nobank(4); return;
    case 27: case 28: block_rule_nobank(2); return;
    case 29: block_rule_nobank(3); return;
    default: return;  // 6, 13, 17, 25: no digital inputs
  }
}

// The emulated card: strobe each block's scan line, read it, apply the 9-bit rule.
void c_exp::emulated_scan() {
  for (int32_t k = 0; k < vardo_cards; ++k) {
    for (int32_t j = 0; j < 8; ++j) {
      const int32_t b = 8 * k + j;
      vardo_write(64 * k + 56 + j, false);
      vardo_write(64 * k + 56 + j, true);
      newdata[size_t(b)] = int32_t(dll_entrada(uint16_t(b)));
      block_rule(b, 9, 9, true);
    }
  }
}

void c_exp::vardo_timer() {
  if (tipo == 0) {
    emulated_scan();
    return;
  }
  run_block_rule();
  if (!virtualkovo) run_sender();
}

void c_exp::send(const Report& r, int32_t nbytes) {
  if (transport == nullptr) return;
  transport->send_report(std::span<const uint8_t>(r.data() + 1, size_t(nbytes)));
}

}  // namespace kovo
