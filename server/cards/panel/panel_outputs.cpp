// Per-model output maps, display packers and the servo, motor and configuration maps.
#include <algorithm>

#include "c_exp.h"

namespace kovo {

namespace {

void put_bit(uint8_t& byte, int bit, bool on) {
  if (on)
    byte = uint8_t(byte | (1u << bit));
  else
    byte = uint8_t(byte & ~(1u << bit));
}

// Sets or clears a group of bits together.
void put_bits(uint8_t& byte, uint8_t mask, bool on) {
  byte = on ? uint8_t(byte | mask) : uint8_t(byte & ~mask);
}

void put_low(uint8_t& byte, uint8_t code) { byte = uint8_t((byte & 0xF0) | (code & 0x0F)); }
void put_high(uint8_t& byte, uint8_t code) { byte = uint8_t((byte & 0x0F) | ((code & 0x0F) << 4)); }

struct BitPlace {
  uint8_t byte;
  uint8_t bit;
};

// TZ05 outputs 21..35 in Buf2.
constexpr BitPlace kTz05Buf2[15] = {
    {2, 1}, {1, 7}, {2, 2}, {2, 4}, {2, 3}, {2, 5}, {1, 0}, {2, 7},
    {2, 6}, {1, 1}, {1, 2}, {1, 4}, {1, 3}, {1, 6}, {1, 5}};

}  // namespace

void c_exp::output_map(int32_t n, bool v) {
  switch (tipo) {
    case 5: vardo_write_TZ05(n, v); break;
    case 8: case 9: case 22: vardo_write_TZ09(n, v); break;
    case 10: vardo_write_TZ10(n, v); break;
    case 11: vardo_write_TZ11(n, v); break;
    case 12: vardo_write_TZ12(n, v); break;
    case 13: vardo_write_TZ13(n, v); break;
    case 14: vardo_write_GEARPACK(n, v); break;
    case 15: vardo_write_TZ15(n, v); break;
    case 16: vardo_write_TZ16(n, v); break;
    case 18: vardo_write_TZ18(n, v); break;
    case 19: vardo_write_TZ19(n, v); break;
    case 21: vardo_write_TZ21(n, v); break;
    case 23: vardo_write_TZ23(n, v); break;
    case 26: vardo_write_TZ26(n, v); break;
    case 27: vardo_write_TZ27(n, v); break;
    case 28: vardo_write_TZ28(n, v); break;
    case 29: vardo_write_TZ29(n, v); break;
    default: break;
  }
}

void c_exp::vardo_write_TZ05(int32_t n, bool v) {
  if (n == 20) {
    Buf0[6] = uint8_t(Buf0[6] & 0x0F);
    if (v) Buf0[6] = uint8_t(Buf0[6] | 0x80);
    modificado0 = true;
  } else if (n >= 21 && n <= 35) {
    const BitPlace p = kTz05Buf2[n - 21];
    put_bit(Buf2[p.byte], p.bit, v);
    modificado2 = true;
  }
}

void c_exp::vardo_write_TZ15(int32_t n, bool v) {
  Buf2[6] = 0;
  if (n == 20) {
    put_bit(Buf0[7], 4, v);
    put_bit(Buf1[7], 4, v);
    put_bit(Buf2[7], 4, v);
    modificado0 = true;
  } else if (n >= 21 && n <= 35) {
    const BitPlace p = kTz05Buf2[n - 21];
    put_bit(Buf2[p.byte], p.bit, v);
    modificado2 = true;
  } else if (n >= 36 && n <= 38) {
    constexpr BitPlace more[3] = {{2, 0}, {3, 0}, {3, 1}};
    put_bit(Buf2[more[n - 36].byte], more[n - 36].bit, v);
    modificado2 = true;
  }
}

void c_exp::vardo_write_TZ09(int32_t n, bool v) {
  if (n == 20)
    put_bits(Buf0[7], 0x0F, v);
  else if (n == 21)
    put_bits(Buf0[7], 0xF0, v);
  else
    return;
  modificado0 = true;
}

void c_exp::vardo_write_TZ10(int32_t n, bool v) {
  if (n >= 22 && n <= 25) {
    put_bit(Buf0[6], n - 22, v);
    modificado0 = true;
    return;
  }
  vardo_write_TZ09(n, v);
}

void c_exp::vardo_write_TZ11(int32_t n, bool v) {
  switch (n) {
    case 20: put_bit(Buf0[7], 2, v); break;
    case 21: put_bit(Buf0[7], 0, v); break;
    case 22: put_bit(Buf0[7], 1, v); break;
    case 23: put_bit(Buf0[1], 0, v); break;
    default: return;
  }
  modificado0 = true;
}

void c_exp::vardo_write_TZ29(int32_t n, bool v) {
  constexpr uint8_t bits[4] = {2, 0, 1, 3};
  if (n < 0 || n > 3) return;
  put_bit(Buf0[7], bits[n], v);
  modificado0 = true;
}

void c_exp::vardo_write_TZ12(int32_t n, bool v) {
  if (n >= 20 && n <= 23) {
    put_bit(Buf0[7], n - 20, v);
    modificado0 = true;
  } else if (n >= 24 && n <= 31) {
    put_bit(Buf1[1], n - 24, v);
    modificado1 = true;
  }
  Buf1[7] = Buf0[7];
}

void c_exp::vardo_write_TZ13(int32_t n, bool v) {
  if (n >= 0 && n <= 7)
    put_bit(Buf0[1], n, v);
  else if (n == 8 || n == 9)
    put_bit(Buf0[2], n - 8, v);
  else
    return;
  modificado0 = true;
}

void c_exp::vardo_write_TZ16(int32_t n, bool v) {
  switch (n) {
    case 20: put_bit(Buf0[6], 6, v); break;
    case 21: put_bit(Buf0[6], 7, v); break;
    case 22: put_bit(Buf0[6], 5, v); break;
    default: return;
  }
  modificado0 = true;
}

void c_exp::vardo_write_TZ21(int32_t n, bool v) {
  if (n < 20 || n > 23) return;
  put_bit(Buf0[8], 4 + (n - 20), v);
  modificado0 = true;
}

void c_exp::vardo_write_TZ23(int32_t n, bool v) {
  if (n < 20 || n > 27) return;
  put_bit(Buf0[7], n - 20, v);
  modificado0 = true;
}

void c_exp::vardo_write_GEARPACK(int32_t n, bool v) {
  if (n < 0 || n > 7) return;
  put_bit(Buf0[10], n, v);
  modificado0 = true;
}

void c_exp::vardo_write_TZ18(int32_t n, bool v) {
  if (n < 0 || n > 23) return;
  put_bit(Buf0[size_t(1 + n / 8)], n % 8, v);
  modificado0 = true;
}

void c_exp::vardo_write_TZ19(int32_t n, bool v) {
  if (n < 0 || n > 15) return;
  put_bit(Buf0[size_t(1 + n / 8)], n % 8, v);
  modificado0 = true;
}

void c_exp::vardo_write_TZ26(int32_t n, bool v) {
  Buf0[1] = 1;
  if (n < 0 || n > 35) return;
  put_bit(Buf0[size_t(2 + n / 8)], n % 8, v);
  modificado0 = true;
}

void c_exp::vardo_write_TZ27(int32_t n, bool v) {
  if (n < 0 || n > 4) return;
  put_bit(Buf0[1], n, !v);  // active low
  modificado0 = true;
}

void c_exp::vardo_write_TZ28(int32_t n, bool v) {
  if (n < 0 || n > 7) return;
  put_bit(Buf0[6], n, v);
  modificado0 = true;
}

// Glowbank: 64 outputs kept in vardo_out[1..64], sent in two halves.
void c_exp::vardo_write_GLOWBANK(int32_t n, bool v) {
  if (n < 0 || n > 63) return;
  uint8_t& state = vardo_out[size_t(n + 1)];
  if (v && state == 1) return;
  state = v ? 1 : 0;
  if (n < 32)
    modificado1 = true;
  else
    modificado2 = true;
}

// ---- display packers ----

// True when the card's model has a packer (whether or not the digit fits it).
bool c_exp::display_packer(int32_t d, uint8_t code) {
  switch (tipo) {
    case 8: case 9: case 12: case 23: usb_display_writeTZ09(d, code, 12); return true;
    case 22: usb_display_writeTZ22(d, code); return true;
    case 10: case 28: usb_display_writeTZ09(d, code, 10); return true;
    case 16: usb_display_writeTZ09(d, code, 8); return true;
    case 21: usb_display_writeTZ09(d, code, 14); return true;
    case 11: usb_display_writeTZ11(d, code, 5); return true;
    case 29: usb_display_writeTZ11(d, code, 4); return true;
    case 5: usb_display_writeTZ05(d, code, false); return true;
    case 15: usb_display_writeTZ05(d, code, true); return true;
    default: return false;
  }
}

// Two digits per byte from Buf0[1]: even digits in the low half, odd in the high half.
void c_exp::usb_display_writeTZ09(int32_t d, uint8_t code, int32_t digits) {
  if (d < 0 || d >= digits) return;
  uint8_t& byte = Buf0[size_t(d / 2 + 1)];
  if (d % 2 == 0)
    put_low(byte, code);
  else
    put_high(byte, code);
  modificado0 = true;
}

void c_exp::usb_display_writeTZ22(int32_t d, uint8_t code) {
  if ((d == 10 || d == 11) && code == 10) code = 0;
  usb_display_writeTZ09(d, code, 12);
}

// One digit per byte from Buf0[2], the whole code.
void c_exp::usb_display_writeTZ11(int32_t d, uint8_t code, int32_t digits) {
  if (d >= 0 && d < digits) Buf0[size_t(d + 2)] = code;
  modificado0 = true;
}

void c_exp::usb_display_writeTZ05(int32_t d, uint8_t code, bool tz15) {
  struct Place {
    int8_t buffer;  // 0 Buf0, 1 Buf1
    uint8_t byte;
    bool high;
  };
  static constexpr Place kPlaces[23] = {
      {0, 1, false}, {0, 1, true},  {0, 2, false}, {0, 2, true},  {0, 3, false},
      {0, 3, true},  {0, 4, false}, {0, 4, true},  {0, 5, false}, {1, 1, false},
      {1, 1, true},  {1, 2, false}, {0, 5, true},  {0, 6, false}, {1, 4, false},
      {1, 4, true},  {1, 5, false}, {1, 5, true},  {1, 6, false}, {1, 2, true},
      {1, 3, false}, {1, 3, true},  {0, 6, true}};  // digit 22: TZ15 only
  if (d < 0 || d > 22 || (d == 22 && !tz15)) return;
  const Place p = kPlaces[d];
  Report& buf = p.buffer == 0 ? Buf0 : Buf1;
  if (p.high)
    put_high(buf[p.byte], code);
  else
    put_low(buf[p.byte], code);
  (p.buffer == 0 ? modificado0 : modificado1) = true;
}

// ---- servo, motor and configuration maps ----

void c_exp::servo_writeGEARPACK(int32_t s, int32_t p) {
  if (s < 1 || s > 4) return;
  if (p < 0 || p > 1023) p = 0;
  const int32_t q = 1023 - p;
  Buf0[size_t(s)] = uint8_t(q & 0xFF);
  const int shift = 6 - 2 * (s - 1);  // servo 1 in bits 7-6 ... servo 4 in bits 1-0
  Buf0[5] = uint8_t((Buf0[5] & ~(3u << shift)) | (uint32_t((q >> 8) & 3) << shift));
  modificado0 = true;
}

void c_exp::motor_writeGEARPACK(int32_t m, int32_t a, int32_t v) {
  if (m < 0 || m > 3) return;
  Buf0[size_t(6 + m)] = uint8_t(v);
  modificado0 = true;
}

void c_exp::motor_writeTZ16(int32_t m, int32_t a, int32_t v) {
  if (m != 1) return;
  Buf0[5] = uint8_t(a);
  Buf0[6] = uint8_t((Buf0[6] & 0xE0) | ((v / 256) & 31));
  Buf0[7] = uint8_t(v);
  modificado0 = true;
}

void c_exp::config_writeGEARPACK(int32_t c, int32_t v) {
  if (c < 1 || c > 6) return;
  Buf0[size_t(10 + c)] = uint8_t(v);
  modificado0 = true;
}

void c_exp::config_writeLUMETTA(int32_t c, int32_t v) {
  if (c < 1 || c > 7) return;
  Buf0[size_t(c)] = uint8_t(v);
  modificado0 = true;
}

void c_exp::config_writeTZ25(int32_t c, int32_t v) {
  if (c >= 1 && c <= 3) {
    const int32_t x = std::clamp<int32_t>(v, 0, 35999);
    Buf0[size_t(2 * c - 1)] = uint8_t(x >> 8);
    Buf0[size_t(2 * c)] = uint8_t(x);
  } else if (c == 4) {
    Buf0[7] = uint8_t(std::clamp<int32_t>(v, 50, 254));
  } else if (c == 5) {
    Buf0[8] = uint8_t(std::clamp<int32_t>(v, 0, 1));
  } else {
    return;
  }
  modificado0 = true;
}

void c_exp::config_writeTZ26(int32_t c, int32_t v) {
  if (c != 1) return;
  const uint8_t x = uint8_t(std::clamp<int32_t>(v, 0, 255));
  Buf0[8] = x;
  brillo = x;
  Buf0[1] = 0;
  modificado0 = true;
}

}  // namespace kovo
