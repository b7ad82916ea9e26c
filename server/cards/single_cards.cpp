#include "single_cards.h"

#include <algorithm>
#include <string>

namespace kovo {

namespace {

std::string notice(const char* tag, int32_t ndevice, int32_t n, int32_t v) {
  return std::string(tag) + ":" + std::to_string(ndevice) + ":" + std::to_string(n) + "," +
         std::to_string(v) + ";";
}

void notify_each(const c_device& card, const char* tag, int32_t n, int32_t v) {
  for (const c_con* c : card.conexiones) c->send(notice(tag, c->ndevice, n, v));
}

}  // namespace

int64_t round_div_half_even(int64_t num, int64_t den) {
  int64_t q = num / den;
  int64_t r = num % den;
  if (r < 0) {  // floor division
    r += den;
    --q;
  }
  const int64_t twice = 2 * r;
  if (twice > den || (twice == den && (q & 1) != 0)) ++q;
  return q;
}

// ---- c_ad ----

void c_ad::set_channel(int32_t channel, int32_t value) {
  if (channel < 1 || channel > kChannels) return;
  ent[size_t(channel)] = value;
  modificado = true;
}

AnalogCard::AnalogCard(c_device& card, int32_t ind)
    : SingleCard(card, ind), ad_(std::make_unique<c_ad>(card, ind)) {
  card.ad = ad_.get();
}

AnalogCard::~AnalogCard() {
  if (cdev->ad == ad_.get()) cdev->ad = nullptr;
}

// ---- c_rel ----

c_rel::c_rel(c_device& card, int32_t ind) : AnalogCard(card, ind) {
  modificado = true;  // the first polling run switches every relay off
}

void c_rel::salida_rel(int32_t r, int32_t v) {
  notify_each(*cdev, "SR", r, v);
  if (is_virtual()) return;
  if (r >= 1 && r <= 7) rel[size_t(r)] = v;
  modificado = true;
  if (r >= 1 && r <= 8) {
    const uint8_t bit = uint8_t(1u << (r - 1));
    relay = v != 0 ? uint8_t(relay | bit) : uint8_t(relay & ~bit);
  }
}

void c_rel::send_pending() {
  if (!modificado) return;
  modificado = false;
  if (CardTransport* t = transport()) {
    const uint8_t data[8] = {uint8_t(~relay), 0, 0, 0, 0, 0, 0, 0};
    t->send_report(data);
  }
}

// ---- c_dcm ----

c_dcm::c_dcm(c_device& card, int32_t ind) : AnalogCard(card, ind) {}

void c_dcm::control_motor(int32_t m, int32_t v) {
  notify_each(*cdev, "SDC", m, v);
  if (is_virtual()) return;
  if (m >= 1 && m <= 6) {
    dcm[size_t(m)] = v;
    buf[size_t(m - 1)] = uint8_t(v);
  }
  modificado = true;
}

void c_dcm::send_pending() {
  if (!modificado) return;
  modificado = false;
  if (CardTransport* t = transport()) t->send_report(buf);
}

// ---- c_ser ----

c_ser::c_ser(c_device& card, int32_t ind, uint8_t kind) : AnalogCard(card, ind), stipo(kind) {}

void c_ser::salida_ser(int32_t s, int32_t v) {
  if (is_virtual()) {
    notify_each(*cdev, "SSR", s, v);
    return;
  }
  modificado = true;
  if (s < 1 || s > 16) return;
  ser[size_t(s)] = v;
  const int32_t p = (v >= 0 && v <= 1023) ? v : 0;
  if (stipo == 1) {
    if (s > 6) return;
    const int32_t q = 1023 - p;
    buf[size_t(s - 1)] = uint8_t(q);
    const uint8_t pair = uint8_t((q >> 8) & 3);
    const size_t byte = s <= 4 ? 6 : 7;
    const int shift = s <= 4 ? 6 - 2 * (s - 1) : 6 - 2 * (s - 5);
    buf[byte] = uint8_t((buf[byte] & ~(3u << shift)) | (unsigned(pair) << shift));
    return;
  }
  if (stipo != 2 && stipo != 3) return;
  buf[0] = 0;
  const int32_t q = p >> 1;
  const size_t flag_byte = s <= 8 ? 1 : 2;
  const int bit = s <= 8 ? s - 1 : s - 9;
  if ((q & 0x100) != 0)
    buf[flag_byte] = uint8_t(buf[flag_byte] | (1u << bit));
  else
    buf[flag_byte] = uint8_t(buf[flag_byte] & ~(1u << bit));
  buf[size_t(s + 2)] = uint8_t(q);
  if (stipo == 3) buf[19] = uint8_t(buf[19] | (s <= 6 ? 1 : s <= 12 ? 2 : 4));
}

void c_ser::send_pending() {
  if (!modificado) return;
  modificado = false;
  CardTransport* t = transport();
  if (t == nullptr) return;
  if (!t->is_can()) {
    t->send_report(std::span<const uint8_t>(buf.data(), 20));
    return;
  }
  if (stipo != 3) {
    t->send_report(std::span<const uint8_t>(buf.data(), 8));
    return;
  }
  // The 16-servo CAN variant takes its servos in three groups, one frame each.
  if (buf[19] & 1) {
    const uint8_t f[8] = {0, uint8_t(buf[1] & 63), buf[3], buf[4], buf[5], buf[6], buf[7], buf[8]};
    t->send_report(f);
    buf[19] = uint8_t(buf[19] & ~1u);
  }
  if (buf[19] & 2) {
    const uint8_t f[8] = {7, uint8_t((buf[1] >> 6) + 4 * (buf[2] & 15)), buf[9], buf[10],
                          buf[11], buf[12], buf[13], buf[14]};
    t->send_report(f);
    buf[19] = uint8_t(buf[19] & ~2u);
  }
  if (buf[19] & 4) {
    const uint8_t f[8] = {8, uint8_t(buf[2] >> 4), buf[15], buf[16], buf[17], buf[18], 0, 0};
    t->send_report(f);
    buf[19] = uint8_t(buf[19] & ~4u);
  }
}

// ---- c_stp ----

c_stp::c_stp(c_device& card, int32_t ind) : AnalogCard(card, ind) {}

void c_stp::salida_stp(int32_t m, uint8_t command, int32_t steps) {
  modificado = true;
  buf[6] = 3;
  if (m < 1 || m > 3) return;
  buf[size_t(2 * m - 2)] = command;
  buf[size_t(2 * m - 1)] = uint8_t(steps);
}

void c_stp::stepper_track(int32_t m) {
  if (m < 1 || m > 3) return;
  Motor& mo = motor[size_t(m)];
  const int64_t s = mo.steps_rev;
  if (s <= 0) return;
  // A target of several turns is the same angle within one turn: the motor keeps its
  // position modulo one revolution and takes the shorter way there.
  int64_t t = mo.target % 36000;
  if (t < 0) t += 36000;
  int64_t goal = round_div_half_even(t * s, 36000);
  if (goal >= s) goal -= s;
  int64_t p = mo.position % s;
  if (p < 0) p += s;
  const int64_t d = t - round_div_half_even(36000 * p, s);
  int64_t n = 0;
  if (d < -18000)
    n = s + goal - p;
  else if (d > 18000)
    n = goal - (p + s);
  else if (d != 0)
    n = goal - p;
  const bool reverse = n < 0;
  // One command carries at most 255 steps.
  const int64_t limit = std::clamp<int64_t>(mo.max_step, 0, 255);
  const int64_t k = std::min<int64_t>(reverse ? -n : n, limit);
  p = reverse ? p - k : p + k;
  p %= s;
  if (p < 0) p += s;
  mo.position = int32_t(p);
  if (k > 0) {
    const uint8_t cmd = uint8_t(uint8_t(mo.command) + (reverse ? 64 : 0));
    salida_stp(m, cmd, int32_t(k));
  }
}

void c_stp::track_all() {
  for (int32_t m = 1; m <= 3; ++m)
    if (motor[size_t(m)].tracking) stepper_track(m);
}

void c_stp::send_pending() {
  if (!modificado) return;
  modificado = false;
  if (CardTransport* t = transport()) t->send_report(buf);
  buf.fill(0);
  buf[6] = 128;
}

void c_stp::report_steps(const std::array<uint16_t, 3>& steps) {
  for (int32_t m = 1; m <= 3; ++m) {
    Motor& mo = motor[size_t(m)];
    const uint16_t w = steps[size_t(m - 1)];
    if (w == 0 || mo.tracking) continue;
    mo.tracking = true;
    if (mo.steps_rev == 0) mo.steps_rev = w;
  }
}

// ---- c_key ----

c_key::c_key(c_device& card, int32_t ind) : SingleCard(card, ind) {}

void c_key::send_start_report() {
  if (CardTransport* t = transport()) {
    const uint8_t data[8] = {};
    t->send_report(data);
  }
}

// ---- input reports ----

bool decode_single_card_report(CardLink* controller, int32_t kind,
                               std::span<const uint8_t> d) {
  auto has = [&d](size_t i) { return i < d.size(); };
  auto at = [&d](size_t i) -> uint8_t { return i < d.size() ? d[i] : 0; };
  switch (kind) {
    case 1: {
      auto* stp = dynamic_cast<c_stp*>(controller);
      if (stp == nullptr) return false;
      if (has(1) && at(0) >= 1 && at(0) <= 4) {
        c_ad& ad = *stp->ad();
        ad.set_channel(at(0), at(1));
        ad.set_channel(4, 0);
        ad.set_channel(5, 0);
      }
      if (has(7))
        stp->report_steps({uint16_t(at(2) | at(3) << 8), uint16_t(at(4) | at(5) << 8),
                           uint16_t(at(6) | at(7) << 8)});
      return true;
    }
    case 2: {
      auto* key = dynamic_cast<c_key*>(controller);
      if (key == nullptr) return false;
      for (size_t i = 0; i < 8 && has(i); ++i)
        if (d[i] != 0) key->cola.push(d[i]);  // a full ring refuses the code
      return true;
    }
    case 3:
    case 5:
    case 6: {
      auto* card = dynamic_cast<AnalogCard*>(controller);
      if (card == nullptr) return false;
      if (kind == 3 && dynamic_cast<c_ser*>(controller) == nullptr) return false;
      if (kind == 5 && dynamic_cast<c_rel*>(controller) == nullptr) return false;
      if (kind == 6 && dynamic_cast<c_dcm*>(controller) == nullptr) return false;
      const int32_t channels = kind == 3 ? 4 : 5;
      if (!has(size_t(channels - 1))) return true;  // too short: keep the old values
      for (int32_t c = 1; c <= channels; ++c) card->ad()->set_channel(c, at(size_t(c - 1)));
      if (kind == 3) card->ad()->set_channel(5, 0);
      return true;
    }
    case 27:
    case 30: {
      auto* ser = dynamic_cast<c_ser*>(controller);
      if (ser == nullptr) return false;
      if (!has(0) || d[0] != 0) return true;
      c_ad& ad = *ser->ad();
      if (kind == 27) {
        // 16-bit pairs; a channel whose pair the report does not carry keeps its value.
        for (int32_t c = 1; c <= 7; ++c) {
          const size_t lo = size_t(2 * c - 1);
          if (!has(lo + 1)) break;
          ad.set_channel(c, at(lo) | at(lo + 1) << 8);
        }
      } else {
        for (int32_t c = 1; c <= 5; ++c)
          if (has(size_t(c))) ad.set_channel(c, at(size_t(c)));
      }
      return true;
    }
    default:
      return false;
  }
}

}  // namespace kovo
