// Per-model decoders of input reports. The wire is active low: NOT x is 255 - x.
// A decoder reads only the data bytes that arrived; values whose bytes are missing
// (a short report, or a CAN frame's 8 bytes where a USB report has more) keep their
// previous state.
#include <algorithm>

#include "c_exp.h"

namespace kovo {

namespace {

int32_t inv(uint8_t x) { return 255 - x; }

// Scales an analog byte whose full scale is 166; 255 means "no value".
int32_t scale166(uint8_t x) {
  if (x == 255) return 0;
  const int32_t num = std::min<int32_t>(x, 166) * 255;
  int32_t q = num / 166;
  const int32_t twice_rest = 2 * (num % 166);
  if (twice_rest > 166 || (twice_rest == 166 && (q % 2) != 0)) ++q;  // halves to even
  return q;
}

}  // namespace

void c_exp::receive_report(PanelDecoder decoder, std::span<const uint8_t> data) {
  if (decoder == PanelDecoder::none) return;
  if (decoder == PanelDecoder::key_ring) {
    if (tipo != 13) return;
    for (size_t i = 0; i < std::min<size_t>(data.size(), 8); ++i)
      if (data[i] != 0) key_cola.push(data[i]);  // a full ring refuses the code
    return;
  }
  const size_t n = std::min<size_t>(data.size(), kReportBytes - 1);
  std::copy_n(data.begin(), n, Buf.begin() + 1);
  buf_len = int32_t(n);
  decode(decoder);
}

void c_exp::decode(PanelDecoder decoder) {
  switch (decoder) {
    case PanelDecoder::branchbox: usb_entradasBRANCHBOX(); break;
    case PanelDecoder::tz05: usb_entradasTZ05(); break;
    case PanelDecoder::glowbank:
    case PanelDecoder::lumetta: usb_entradasANALOG5(); break;
    case PanelDecoder::tz07: usb_entradasTZ07(); break;
    case PanelDecoder::tz09: usb_entradasTZ09(); break;
    case PanelDecoder::tz11:
    case PanelDecoder::tz12: usb_entradasTZ11(); break;
    case PanelDecoder::gearpack: usb_entradasGEARPACK(); break;
    case PanelDecoder::tz15: usb_entradasTZ15(); break;
    case PanelDecoder::tz16: usb_entradasTZ16(); break;
    case PanelDecoder::tz18: usb_entradasTZ18(); break;
    case PanelDecoder::tz19:
    case PanelDecoder::tz29: usb_entradasTZ19(); break;
    case PanelDecoder::tz21:
    case PanelDecoder::tz28: usb_entradasTZ21(); break;
    case PanelDecoder::tz22: usb_entradasTZ22(); break;
    case PanelDecoder::tz23: usb_entradasTZ23(); break;
    case PanelDecoder::sensebank: usb_entradasSENSEBANK(); break;
    case PanelDecoder::tz26: usb_entradasTZ26(); break;
    case PanelDecoder::tz27: usb_entradasTZ27(); break;
    default: break;  // copy_only
  }
}

void c_exp::usb_entradasTZ09() {
  if (in_has(0)) newdata[0] = inv(in_byte(0));
  if (in_has(1)) newdata[1] = inv(in_byte(1)) ^ 0xA0;
  if (in_has(2)) newdata[2] = inv(in_byte(2));
  if (in_has(3)) newdata[3] = inv(in_byte(3)) ^ 0x40;
}

void c_exp::usb_entradasTZ05() {
  if (in_has(0)) newdata[0] = inv(in_byte(0));
  if (in_has(1)) newdata[1] = inv(in_byte(1)) ^ 0xA0;
  if (in_has(2)) newdata[2] = inv(in_byte(2));
  if (in_has(3)) newdata[3] = inv(uint8_t(in_byte(3) & 0x7F)) ^ 0x40;
}

void c_exp::usb_entradasTZ15() {
  usb_entradasTZ09();
  if (!in_has(4)) return;
  // Bits 7..2 of d4, in reverse order and inverted, into bits 0..5.
  int32_t sum = 0;
  for (int i = 0; i < 6; ++i)
    if ((in_byte(4) >> (7 - i)) & 1) sum += 1 << i;
  newdata[4] = 255 - sum;
}

void c_exp::usb_entradasTZ22() {
  for (int i = 0; i < 4; ++i)
    if (in_has(i)) newdata[size_t(i)] = inv(in_byte(i));
}

void c_exp::usb_entradasTZ23() {
  if (in_has(0)) newdata[0] = inv(in_byte(0));
  if (in_has(1)) newdata[1] = inv(uint8_t(in_byte(1) & 0x3F));
  if (in_has(2)) newdata[2] = inv(in_byte(2));
  if (in_has(3)) newdata[3] = inv(in_byte(3));
  if (in_has(7)) vardo_ad[1] = inv(in_byte(7));
}

// TZ11 and TZ12: two blocks of inputs; blocks 2 and 3 read as all inactive.
void c_exp::usb_entradasTZ11() {
  if (in_has(0)) newdata[0] = inv(in_byte(0));
  if (in_has(1)) newdata[1] = inv(in_byte(1));
  newdata[2] = 255;
  newdata[3] = 255;
}

void c_exp::usb_entradasTZ16() {
  if (in_has(0)) newdata[0] = inv(in_byte(0));
}

// TZ21 and TZ28.
void c_exp::usb_entradasTZ21() {
  for (int i = 0; i < 2; ++i)
    if (in_has(i)) newdata[size_t(i)] = inv(in_byte(i));
}

// TZ19 and TZ29.
void c_exp::usb_entradasTZ19() {
  for (int i = 0; i < 3; ++i)
    if (in_has(i)) newdata[size_t(i)] = inv(in_byte(i));
}

void c_exp::usb_entradasTZ18() {
  usb_entradasTZ19();
  if (in_has(3)) newdata[3] = inv(in_byte(3)) & 0x7F;
}

void c_exp::usb_entradasTZ07() {
  if (in_has(1)) newdata[0] = inv(in_byte(1));
  if (in_has(0)) newdata[1] = inv(in_byte(0));
  if (in_has(2)) newdata[2] = inv(in_byte(2));
  if (in_has(3)) newdata[3] = inv(in_byte(3));
  if (in_has(4)) newdata[4] = 7 - int32_t(in_byte(4));
}

// Glowbank and Lumetta: five analog bytes.
void c_exp::usb_entradasANALOG5() {
  if (in_has(0)) vardo_ad[1] = in_byte(0);
  if (in_has(1)) vardo_ad[2] = in_byte(1);
  if (in_has(3)) vardo_ad[3] = in_byte(3);
  if (in_has(2)) vardo_ad[4] = in_byte(2);
  if (in_has(4)) vardo_ad[5] = in_byte(4);
}

void c_exp::usb_entradasGEARPACK() {
  usb_entradasANALOG5();
  for (int i = 5; i <= 7; ++i)
    if (in_has(i)) vardo_ad[size_t(i + 1)] = in_byte(i);
  if (in_has(8)) newdata[0] = inv(in_byte(8));
  if (in_has(9)) newdata[1] = 3 - int32_t(in_byte(9));
}

// Four 12-bit values per report, low bytes in d1..d4 and high halves in d5, d6; d0
// selects channels 1..4 or 5..8.
void c_exp::usb_entradasSENSEBANK() {
  if (!in_has(7)) return;
  const int32_t p = in_byte(1) + 256 * (in_byte(5) & 15);
  const int32_t q = in_byte(2) + 256 * (in_byte(5) >> 4);
  const int32_t r = in_byte(3) + 256 * (in_byte(6) & 15);
  const int32_t t = in_byte(4) + 256 * (in_byte(6) >> 4);
  const int32_t w = inv(in_byte(7));
  if (in_byte(0) == 0) {
    vardo_ad[1] = p;
    vardo_ad[2] = q;
    vardo_ad[3] = r;
    vardo_ad[4] = t;
    newdata[0] = (newdata[0] & ~0xFF) | w;
  } else {
    vardo_ad[5] = p;
    vardo_ad[6] = q;
    vardo_ad[7] = r;
    vardo_ad[8] = t;
    newdata[0] = (newdata[0] & ~0x100) | ((w & 1) << 8);
    newdata[1] = w >> 1;
  }
}

void c_exp::usb_entradasTZ26() {
  if (!in_has(0)) return;
  auto scaled = [&](int32_t first_channel, int from, int to) {
    for (int i = from; i <= to; ++i)
      if (in_has(i)) vardo_ad[size_t(first_channel + i - from)] = scale166(in_byte(i));
  };
  switch (in_byte(0)) {
    case 1: scaled(2, 1, 6); break;
    case 2: scaled(8, 1, 6); break;
    case 3:
      if (in_has(1)) newdata[0] = inv(in_byte(1));
      if (in_has(2)) newdata[1] = inv(in_byte(2));
      if (in_has(3)) newdata[2] = in_byte(3);
      if (in_has(4)) newdata[3] = in_byte(4);
      scaled(14, 5, 6);
      scaled(1, 7, 7);
      break;
    default: break;
  }
}

void c_exp::usb_entradasTZ27() {
  if (in_has(1)) vardo_ad[1] = in_byte(1);
  if (in_has(2)) vardo_ad[2] = in_byte(2);
  if (in_has(3)) newdata[0] = inv(in_byte(3));
  if (in_has(4)) newdata[1] = inv(in_byte(4));
}

}  // namespace kovo
