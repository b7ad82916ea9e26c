// The Branchbox models (types 4 and 20): the report built from the command ring and the
// map-transfer protocol of their input reports.
#include <algorithm>

#include "c_exp.h"

namespace kovo {

namespace {

// Outputs that the card only takes as a whole group of eight from the group's base.
bool in_fixed_group(int32_t n) {
  return (n >= 48 && n <= 55) || (n >= 112 && n <= 119) || (n >= 176 && n <= 183) ||
         (n >= 240 && n <= 247);
}

}  // namespace

// Up to four 2-byte items from the ring, oldest first. Output writes are sent as
// groups (base output, states of base..base+7); later writes just above the base of
// the open group join it instead of taking an item of their own.
void c_exp::usb_vardo_timerBRANCHBOX() {
  if (cola.empty()) return;
  Report r{};
  for (int k = 1; k <= 8; ++k) r[size_t(k)] = 0xFF;
  int32_t used = 0;        // data bytes used
  int32_t group_at = -1;   // report index of the open group's base byte
  int32_t base = 0;
  auto mask_of = [&](int32_t b) {
    uint8_t m = 0;
    for (int32_t i = 0; i < 8; ++i)
      if (vardo_out[size_t(b + i)] != 0) m = uint8_t(m | (1u << i));
    return m;
  };
  while (used < 8 && !cola.empty()) {
    const RingEntry e = cola.front();
    if (e.flag == 0) {
      r[size_t(used + 1)] = e.command;
      r[size_t(used + 2)] = e.data;
      used += 2;
      cola.pop();
      continue;
    }
    const int32_t n = e.command;
    const uint8_t value = e.data != 0 ? 1 : 0;
    if (group_at >= 0 && n > base && n <= base + 7) {
      vardo_out[size_t(n)] = value;
      if (value)
        r[size_t(group_at + 1)] = uint8_t(r[size_t(group_at + 1)] | (1u << (n - base)));
      else
        r[size_t(group_at + 1)] = uint8_t(r[size_t(group_at + 1)] & ~(1u << (n - base)));
      cola.pop();
      continue;
    }
    base = n & ~7;
    if (in_fixed_group(n) && n != base) {
      // Open the group at its base with the base's current state; the entry joins it
      // on the next pass.
      group_at = used + 1;
      r[size_t(group_at)] = uint8_t(base);
      r[size_t(group_at + 1)] = mask_of(base);
      used += 2;
      continue;
    }
    base = n;
    vardo_out[size_t(base)] = value;
    group_at = used + 1;
    r[size_t(group_at)] = uint8_t(base);
    r[size_t(group_at + 1)] = mask_of(base);
    used += 2;
    cola.pop();
  }
  send(r, 8);
}

void c_exp::usb_entradasBRANCHBOX() {
  const int32_t n = std::min<int32_t>(buf_len, 8);
  if (n < 1) return;
  const uint8_t head = in_byte(0);
  int32_t pos = 1;  // next data byte
  const int32_t channel = (head >> 4) & 7;
  if (channel != 0) {
    if (n > 1) vardo_ad[size_t(channel)] = in_byte(1);
    pos = 2;
  }
  if ((head & 0x80) == 0) {
    // A map report: which modules are present and which of their blocks are used.
    siguemapa = 1;
    pmapa = 0;
    tblk = 0;
    for (uint8_t kind = 0; kind < 4; ++kind) {
      if (((head >> kind) & 1) == 0) continue;
      MapModule& m = mapa[size_t(++pmapa)];
      m = MapModule{};
      m.kind = kind;
      const uint8_t blocks = pos < n ? in_byte(pos) : 0;  // a missing map byte: no blocks
      ++pos;
      for (uint8_t b = 0; b < 8; ++b)
        if ((blocks >> b) & 1) m.blocks[m.nblocks++] = b;
      tblk += m.nblocks;
    }
    ttblk = tblk;
    ppmapa = 1;
    ppblk = 1;
  }
  for (; pos < n; ++pos) branchbox_take_byte(in_byte(pos));
  if (ttblk == 0) branchbox_publish();
}

// One data byte of the transfer: in state 1 the low 8 bits of the next block; in
// state 2 the ninth bits of the next eight blocks. Bytes beyond the map are ignored.
void c_exp::branchbox_take_byte(uint8_t b) {
  auto next_block = [&]() -> int32_t* {
    while (ppmapa <= pmapa && ppblk > mapa[ppmapa].nblocks) {
      ++ppmapa;
      ppblk = 1;
    }
    if (ppmapa > pmapa) return nullptr;
    return &mapa[ppmapa].values[size_t(ppblk - 1)];
  };
  if (siguemapa == 1) {
    if (ttblk <= 0) return;
    int32_t* value = next_block();
    if (value == nullptr) return;
    *value = (*value & ~0xFF) | b;
    ++ppblk;
    if (--ttblk == 0) {
      siguemapa = 2;
      ppmapa = 1;
      ppblk = 1;
    }
    return;
  }
  for (int bit = 0; bit < 8; ++bit) {
    int32_t* value = next_block();
    if (value == nullptr) return;
    *value = ((b >> bit) & 1) ? (*value | 0x100) : (*value & ~0x100);
    ++ppblk;
  }
}

// Every block of the map becomes its inputs: block 8 * module kind + block number.
void c_exp::branchbox_publish() {
  for (int32_t m = 1; m <= pmapa; ++m) {
    const MapModule& mod = mapa[size_t(m)];
    for (int32_t k = 0; k < mod.nblocks; ++k) {
      const int32_t block = 8 * mod.kind + mod.blocks[size_t(k)];
      vardo_bloque[size_t(block)] = true;
      const uint32_t v = uint32_t(mod.values[size_t(k)]);
      for (int32_t i = 0; i < 9; ++i) vardo_in[size_t(9 * block + i)] = uint8_t((v >> i) & 1);
    }
  }
  vardo_newinput = true;
}

}  // namespace kovo
