#include "card_inputs.h"

#include <algorithm>
#include <string>
#include <vector>

#include "c_exp.h"
#include "card_device.h"
#include "single_cards.h"

namespace kovo {

namespace {

constexpr int32_t kMaxStep = 2147483647;

// Sends "<tag>:<ndevice><text>" to the card's subscribers that are not virtual peers.
void notify_inputs(const c_device* dev, const char* tag, const std::string& text) {
  if (dev == nullptr || text == ":") return;
  for (const c_con* c : dev->conexiones)
    if (c != nullptr && !c->virtualkovo) c->send(tag + std::to_string(c->ndevice) + text);
}

bool has_subscribers(const c_device* dev) { return dev != nullptr && !dev->conexiones.empty(); }

void switch_event(tobj_sw& o, uint8_t s, const InputAssignFn& assign) {
  if (!o.activo || o.variable == nullptr) return;
  if (!o.existe) {
    assign(*o.variable, s != 0 ? 1 : 0);
    return;
  }
  // A push button toggles on its press; releases do nothing.
  if (s == 0) return;
  o.pulsador_on = !o.pulsador_on;
  assign(*o.variable, o.pulsador_on ? 1 : 0);
}

void encoder_event(const c_exp& card, tobj_swr& o, uint8_t s, int32_t tick,
                   const InputAssignFn& assign) {
  if (!o.activo || o.variable == nullptr) return;
  if (o.tipo > 2) return;              // no state is defined for other kinds
  if (o.tipo == 0 && s == 0) return;   // the one-hot rotary acts on rising inputs
  const int32_t ia = o.ientrada;
  if (ia < 0 || ia + 1 >= c_exp::kInputs) return;
  const bool a = card.vardo_in[size_t(ia)] != 0;
  const bool b = card.vardo_in[size_t(ia + 1)] != 0;

  int32_t c = 0;
  switch (o.tipo) {
    case 0: c = a ? 0 : (b ? 1 : 2); break;
    case 1: c = a ? 1 : 0; break;
    default: c = !a ? (b ? 1 : 0) : (b ? 2 : 3); break;
  }
  if (o.lentrada < 0) {
    o.lentrada = c;
    o.tiempo = uint32_t(tick);
    return;
  }
  if (int64_t(o.tiempo) == tick) return;  // one step per encoder and poll

  bool up = true;
  switch (o.tipo) {
    case 0: {
      const int32_t code = o.lentrada + 100 * c;
      // Both states 0 (an event was missed): no direction can be told, so no step.
      if (code == 0) return;
      up = code == 100 || code == 201 || code == 2;
      break;
    }
    case 1: up = b; break;
    default: {
      const int32_t p = o.lentrada;
      up = !((p == 1 && c == 0) || (p == 2 && c == 1) || (p == 3 && c == 2) ||
             (p == 0 && c == 3));
      break;
    }
  }
  o.nentrada = c;
  o.lentrada = c;
  int64_t elapsed = int64_t(tick) - int64_t(o.tiempo);
  if (elapsed < 0) elapsed = 1;
  o.tiempo = uint32_t(tick);
  int64_t k = round_div_half_even(o.aceleracion, elapsed);
  k *= k;  // |k| <= 2^31, so the square fits
  // A huge acceleration gives the largest step a variable holds, not an overflow.
  const int32_t step = int32_t(std::min<int64_t>(k + 1, kMaxStep));
  assign(*o.variable, up ? step : -step);
  assign(*o.variable, 0);
}

}  // namespace

int32_t AnalogValue(int32_t tipo, int32_t raw, int32_t posi, int32_t posc, int32_t posd) {
  if (tipo >= 5) return raw;
  int64_t r = raw;
  if (r < posi) r = posi;
  if (r > posd) r = posd;
  if (r == posc) return 128;
  if (r < posc) {
    int64_t num = (r - posi) * 128;
    int64_t den = int64_t(posc) - posi;
    // Only a maximum below the minimum gets here with no span; it reads as the bottom.
    if (den == 0) return 0;
    if (den < 0) {
      num = -num;
      den = -den;
    }
    return int32_t(round_div_half_even(num, den));
  }
  // r > posc, so posd > posc.
  return int32_t(round_div_half_even((r - posc) * 127, int64_t(posd) - posc) + 128);
}

void ProcessAnalogInputs(c_exp& card, const InputAssignFn& assign) {
  const c_device* dev = card.cdev;
  if (dev == nullptr) return;
  const int32_t channels = std::min(dev->n_anainputs, int32_t(c_exp::kAnalogChannels));
  const bool subs = has_subscribers(dev);
  std::string text = ":";
  for (int32_t n = 1; n <= channels; ++n) {
    c_exp::AnalogChannel& ch = card.ad[size_t(n)];
    const uint16_t raw = uint16_t(card.vardo_ad[size_t(n)] & 0xFFFF);
    if (ch.last == raw) continue;
    ch.last = raw;
    if (subs) text += std::to_string(n) + "," + std::to_string(raw) + ";";
    const std::vector<tobj_in*> objects = ch.objetos;
    for (tobj_in* o : objects) {
      if (o == nullptr || o->variable == nullptr) continue;
      assign(*o->variable, AnalogValue(card.tipo, raw, o->posi, o->posc, o->posd));
    }
  }
  notify_inputs(dev, "EA:", text);
}

void ProcessDigitalInputs(c_exp& card, int32_t tick, const InputAssignFn& assign) {
  if (!card.vardo_newinput) return;
  const c_device* dev = card.cdev;
  const bool subs = has_subscribers(dev);
  std::string text = ":";

  auto scan = [&](int32_t i) {
    const uint8_t s = card.vardo_in[size_t(i)];
    c_exp::InputLink& link = card.lentrada[size_t(i)];
    if (s == link.estado) return;
    link.estado = s;
    if (subs) text += std::to_string(i) + (s != 0 ? ",1;" : ",0;");
    for (const int32_t r : link.refs) {
      if (r == 0) break;
      if (r >= 1 && r < 1000) {
        if (size_t(r) < card.o_sw.size()) switch_event(card.o_sw[size_t(r)], s, assign);
      } else if (r >= 1000) {
        const int32_t k = r - 1000;
        if (k >= 1 && size_t(k) < card.o_swr.size())
          encoder_event(card, card.o_swr[size_t(k)], s, tick, assign);
      }
    }
  };

  if (dev != nullptr && dev->no_banks) {
    const int32_t inputs = std::clamp(dev->n_diginputs, 0, int32_t(c_exp::kInputs));
    for (int32_t i = 0; i < inputs; ++i) scan(i);
  } else {
    const int32_t blocks = std::clamp(8 * card.vardo_cards, 0, int32_t(c_exp::kBlocks));
    for (int32_t b = 0; b < blocks; ++b) {
      if (!card.vardo_bloque[size_t(b)]) continue;
      for (int32_t i = 9 * b; i <= 9 * b + 8 && i < c_exp::kInputs; ++i) scan(i);
    }
  }
  card.vardo_newinput = false;
  notify_inputs(dev, "ED:", text);
}

}  // namespace kovo
