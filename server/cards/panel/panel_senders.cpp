// Per-model initializers and the tick's senders that turn modified buffers into reports.
#include "c_exp.h"

namespace kovo {

void c_exp::usb_vardo_inicializa() {
  switch (tipo) {
    case 4: case 20:
      put_comando(61, 0, 0);
      put_comando(58, uint8_t(vardo_cards), 0);
      put_comando(57, 4, 0);
      break;
    case 5: case 7:
      Buf2[1] = Buf2[2] = 0;
      modificado2 = true;
      break;
    case 15:
      Buf2[1] = Buf2[2] = 0;
      Buf2[6] = 0xAA;
      brillo = 121;
      modificado2 = true;
      break;
    case 8: case 9: case 10: case 11: case 22: case 23: case 28:
      Buf0[1] = Buf0[2] = Buf0[6] = Buf0[8] = 0;
      Buf1[6] = 0;
      brillo = 121;
      tipob = 0;
      modificado0 = true;
      if (tipo == 23) brillo = 255;
      if (tipo == 28) Buf0[8] = brillo = 255;
      break;
    case 16:
      for (int k = 1; k <= 4; ++k) Buf0[size_t(k)] = 0;
      Buf0[5] = 200;
      Buf0[6] = Buf0[7] = 0;
      Buf0[8] = 50;
      brillo = 50;
      tipob = 0;
      modificado0 = true;
      break;
    case 21:
      for (int k = 1; k <= 7; ++k) Buf0[size_t(k)] = 0xAA;
      Buf0[8] = 15;
      brillo = 15;
      tipob = 0;
      modificado0 = true;
      break;
    case 6:
      modificado1 = modificado2 = true;
      break;
    case 12:
      Buf1[1] = Buf1[2] = Buf1[7] = 0;
      modificado1 = true;
      break;
    case 13:
      Buf0[1] = Buf0[2] = 0;
      modificado0 = true;
      break;
    case 14:
      for (int k = 1; k <= 5; ++k) Buf0[size_t(k)] = 0xFF;
      for (int k = 6; k <= 16; ++k) Buf0[size_t(k)] = 0;
      modificado0 = true;
      break;
    case 17:
      for (int k = 1; k <= 6; ++k) Buf0[size_t(k)] = 0;
      modificado0 = true;
      break;
    case 18:
      Buf0[1] = Buf0[2] = Buf0[3] = 0;
      modificado0 = true;
      break;
    case 19:
      Buf0[1] = Buf0[2] = 0;
      Buf0[3] = 99;
      modificado0 = true;
      break;
    case 24: case 26: case 27:
      Buf0[1] = 0xFF;
      for (int k = 2; k <= 8; ++k) Buf0[size_t(k)] = 0;
      modificado0 = true;
      break;
    case 25:
      for (int k = 1; k <= 6; ++k) Buf0[size_t(k)] = 0;
      Buf0[7] = 150;
      Buf0[8] = 0;
      modificado0 = true;
      break;
    case 29:
      for (int k = 1; k <= 7; ++k) Buf0[size_t(k)] = 0;
      Buf0[8] = 121;
      brillo = 121;
      modificado0 = true;
      break;
    default:
      break;
  }
}

void c_exp::run_sender() {
  switch (tipo) {
    case 4: case 20: usb_vardo_timerBRANCHBOX(); break;
    case 5: case 7: usb_vardo_timerROUND(false); break;
    case 15: usb_vardo_timerROUND(true); break;
    case 6: usb_vardo_timerGLOWBANK(); break;
    case 8: case 9: case 10: case 11: case 22: case 23: case 13: case 16: case 26:
      usb_vardo_timerRADIO();
      break;
    case 12: usb_vardo_timerTZ12(); break;
    case 21: usb_vardo_timerTZ21(); break;
    case 17: case 25: case 27: case 28: case 29: usb_vardo_timerBUF0(8); break;
    case 14: case 18: usb_vardo_timerBUF0(16); break;
    case 19: usb_vardo_timerTZ19(); break;
    default: break;  // 24: an input card, nothing to send
  }
}

void c_exp::usb_vardo_timerRADIO() {
  if (!modificado0) return;
  modificado0 = false;
  Report r{};
  for (int k = 1; k <= 7; ++k) r[size_t(k)] = Buf0[size_t(k)];
  r[8] = brillo;
  send(r, 8);
}

void c_exp::usb_vardo_timerTZ21() {
  if (!modificado0) return;
  modificado0 = false;
  Report r{};
  for (int k = 1; k <= 7; ++k) r[size_t(k)] = Buf0[size_t(k)];
  r[8] = uint8_t((brillo & 0x0F) | Buf0[8]);
  send(r, 8);
}

void c_exp::usb_vardo_timerBUF0(int32_t nbytes) {
  if (!modificado0) return;
  modificado0 = false;
  Report r{};
  for (int32_t k = 1; k <= nbytes; ++k) r[size_t(k)] = Buf0[size_t(k)];
  send(r, nbytes);
}

void c_exp::usb_vardo_timerTZ19() {
  if (!modificado0) return;
  usb_vardo_timerBUF0(16);
  Buf0[3] = 0;
}

// Three buffers in turn: one report per tick, the first modified buffer from tipob on.
void c_exp::usb_vardo_timerROUND(bool tz15) {
  for (int step = 0; step < 3; ++step) {
    const int x = tipob % 3;
    tipob = uint8_t((x + 1) % 3);
    bool& flag = x == 0 ? modificado0 : x == 1 ? modificado1 : modificado2;
    if (!flag) continue;
    flag = false;
    const Report& b = x == 0 ? Buf0 : x == 1 ? Buf1 : Buf2;
    Report r{};
    if (tz15) {
      for (int k = 1; k <= 6; ++k) r[size_t(k)] = b[size_t(k)];
      r[7] = uint8_t((b[7] & 0xF0) + x);
      r[8] = brillo;
    } else {
      for (int k = 1; k <= 8; ++k) r[size_t(k)] = b[size_t(k)];
    }
    send(r, 8);
    return;
  }
}

void c_exp::usb_vardo_timerTZ12() {
  for (int step = 0; step < 3; ++step) {
    const int x = tipob % 2;
    tipob = uint8_t((x + 1) % 2);
    bool& flag = x == 0 ? modificado0 : modificado1;
    if (!flag) continue;
    flag = false;
    const Report& b = x == 0 ? Buf0 : Buf1;
    Report r{};
    for (int k = 1; k <= 6; ++k) r[size_t(k)] = b[size_t(k)];
    r[7] = x == 0 ? uint8_t(Buf0[7] & 0x7F) : uint8_t(Buf1[7] | 0x80);
    r[8] = brillo;
    send(r, 8);
    return;
  }
}

// Glowbank: the phase (kept in modificado0) picks which half is looked at first; it
// flips at every tick.
void c_exp::usb_vardo_timerGLOWBANK() {
  const bool phase = modificado0;
  modificado0 = !modificado0;
  bool second_half;
  if (!phase)
    second_half = !modificado1 && modificado2;
  else
    second_half = modificado2 || !modificado1;
  bool& flag = second_half ? modificado2 : modificado1;
  if (!flag) return;
  flag = false;
  Report r{};
  r[1] = second_half ? 0 : 1;
  r[2] = brillo;
  const int32_t first = second_half ? 32 : 0;
  for (int32_t group = 0; group < 4; ++group) {
    uint8_t byte = 0;
    for (int32_t i = 0; i < 8; ++i)
      if (vardo_out[size_t(first + 8 * group + i + 1)] != 0) byte = uint8_t(byte | (0x80 >> i));
    r[size_t(6 - group)] = byte;
  }
  send(r, 6);
}

}  // namespace kovo
