#include "device_registry.h"

#include <algorithm>
#include <cstdio>
#include <random>

#include "c_exp.h"
#include "card_models.h"
#include "hid_card.h"
#include "single_cards.h"

namespace kovo {

namespace {

template <class T>
void erase_ptr(std::vector<T*>& v, const CardLink* p) {
  v.erase(std::remove_if(v.begin(), v.end(), [p](T* x) { return x == p; }), v.end());
}

// Kinds (USB product ids / CAN node kinds) whose reports go to single-function cards.
bool single_card_kind(int32_t kind, bool can) {
  switch (kind) {
    case 1: case 2: case 3: case 5: case 6: case 27: return true;
    case 30: return can;
    default: return false;
  }
}

}  // namespace

DeviceRegistry::DeviceRegistry(hid::Controller* hid, CanSocket& can_socket)
    : hid_(hid), cbusctl(can_socket, *this) {
  std::random_device rd;
  device_change_counter_ = rd() % 10000;
}

DeviceRegistry::~DeviceRegistry() {
  // The owners of the hooks and the notice sockets may be gone already: leave quietly.
  unbind_ = nullptr;
  list_changed_ = nullptr;
  binder_ = nullptr;
  for (auto& c : l_con) c->conexion = nullptr;
  // Cards first: their controllers point at transports owned below.
  while (!l_devices.empty()) destroy_device(l_devices.back().get());
  l_con.clear();
}

// ---- lifecycle ----

void DeviceRegistry::create_device_lists() {
  l_exp.clear(); l_stp.clear(); l_key.clear(); l_ser.clear(); l_rel.clear(); l_dcm.clear();
  claimed_.fill(0);
  claimed_taken_.fill(false);
  cards_created_ = false;
  devices_stopped_ = false;
}

void DeviceRegistry::start_devices() {
  cards_created_ = false;
  if (!cards_disabled_) {
    for (const c_tabla_devices& line : l_tabla_devices) {
      if (line.tipo != MODEL_GANTRY_SHADOW) continue;
      if (claimed_taken_[0]) break;
      create_device(MODEL_GANTRY_SHADOW, nullptr, nullptr, false, 0);
      if (line.idx == 0) {
        claimed_[0] = line.device;
        claimed_taken_[0] = true;
      }
    }
    hid_device_change();
  }
  // The USB loop refreshes only when it finds a card, and the presence line only while
  // the monitor link is on: the emulated card would go unlisted.
  refresh_device_list();
}

void DeviceRegistry::shutdown_devices() {
  devices_stopped_ = true;
  while (!hid_cards_.empty()) hid_device_unplug(*hid_cards_.back());
  cbusctl.enumerate();
  cards_created_ = false;
  claimed_.fill(0);
  claimed_taken_.fill(false);
  stop_virtual_links();
  while (!l_devices.empty()) destroy_device(l_devices.back().get());
  l_con.clear();
  refresh_device_list();
}

// ---- IDX ----

int32_t DeviceRegistry::device_idx_lookup(uint16_t& ncards, uint16_t device, int32_t tipo) {
  const int32_t effective = stored_model_type(tipo);
  ncards = 1;
  for (const c_tabla_devices& line : l_tabla_devices) {
    if (line.tipo != effective || line.ncards == 0) continue;
    if (line.device != 0 && line.device != device) continue;
    ncards = line.ncards;
    if (line.device != 0) return line.idx;
    // A wildcard line: only the first card of its type takes it.
    if (effective < 0 || effective >= int32_t(claimed_.size())) return -1;
    // Taken is kept apart from the number, so that a card numbered 0 claims it too.
    if (claimed_taken_[size_t(effective)]) {
      ncards = 1;
      return -1;
    }
    claimed_[size_t(effective)] = device;
    claimed_taken_[size_t(effective)] = true;
    return line.idx;
  }
  return -1;
}

int32_t DeviceRegistry::claimed_device(int32_t tipo) const {
  return tipo >= 0 && tipo < int32_t(claimed_.size()) ? claimed_[size_t(tipo)] : 0;
}

// ---- cards ----

c_device* DeviceRegistry::create_device(int32_t tipo, tcbusDevice* node, HidCard* hid,
                                      bool virtualkovo, uint16_t device) {
  auto owned = std::make_unique<c_device>();
  c_device& d = *owned;
  d.tipo = uint16_t(tipo);
  d.hidd = hid;
  d.Cbusd = node;
  d.device = device;
  d.virtualkovo = virtualkovo;
  d.idx = device_idx_lookup(d.ncards, device, tipo);
  l_devices.push_back(std::move(owned));

  static_cast<CardCapabilities&>(d) = card_capabilities(tipo);
  // A base card has at most 4 boards of 64 digits.
  const uint16_t boards = uint16_t(std::clamp<int>(d.ncards, 1, c_exp::kMaxBoards));
  if (tipo == MODEL_GANTRY_SHADOW || tipo == MODEL_BRANCHBOX) d.n_digits = 64 * boards;
  if (tipo == MODEL_TZ20) {
    d.ncards = 2;
    d.n_digits = 128;
  }
  d.tipo = uint16_t(stored_model_type(tipo));

  switch (controller_kind(tipo)) {
    case ControllerKind::panel: {
      PanelCardSetup setup;
      setup.tipo = tipo;
      setup.idx = d.idx;
      setup.device = device;
      setup.ncards = tipo <= MODEL_BRANCHBOX ? boards : d.ncards;
      setup.virtualkovo = virtualkovo;
      setup.cdev = &d;
      setup.transport = d.transport();
      auto exp = std::make_unique<c_exp>(setup);
      l_exp.push_back(exp.get());
      d.controller = std::move(exp);
      cards_created_ = true;
      break;
    }
    case ControllerKind::stepper: {
      auto c = std::make_unique<c_stp>(d, d.idx);
      l_stp.push_back(c.get());
      d.controller = std::move(c);
      break;
    }
    case ControllerKind::keys: {
      auto c = std::make_unique<c_key>(d, d.idx);
      c->send_start_report();
      l_key.push_back(c.get());
      d.controller = std::move(c);
      break;
    }
    case ControllerKind::servo: {
      auto c = std::make_unique<c_ser>(d, d.idx, uint8_t(servo_kind(tipo)));
      l_ser.push_back(c.get());
      d.controller = std::move(c);
      break;
    }
    case ControllerKind::relay: {
      auto c = std::make_unique<c_rel>(d, d.idx);
      l_rel.push_back(c.get());
      d.controller = std::move(c);
      break;
    }
    case ControllerKind::dc_motor: {
      auto c = std::make_unique<c_dcm>(d, d.idx);
      l_dcm.push_back(c.get());
      d.controller = std::move(c);
      break;
    }
    case ControllerKind::none: break;
  }
  d.active = true;
  ++device_change_counter_;
  arrived_.push_back(&d);
  return &d;
}

void DeviceRegistry::forget_controller(CardLink* controller) {
  if (controller == nullptr) return;
  if (unbind_) unbind_(*controller);
  erase_ptr(l_exp, controller);
  erase_ptr(l_stp, controller);
  erase_ptr(l_key, controller);
  erase_ptr(l_ser, controller);
  erase_ptr(l_rel, controller);
  erase_ptr(l_dcm, controller);
}

void DeviceRegistry::drop_subscribers(c_device& card) {
  while (!card.conexiones.empty()) {
    c_con* c = card.conexiones.back();
    c->send("STOPDEVICE " + std::to_string(c->ndevice) + ":");
    remove_subscriber(c);
  }
}

void DeviceRegistry::destroy_device(c_device* card) {
  auto it = std::find_if(l_devices.begin(), l_devices.end(),
                         [card](const auto& p) { return p.get() == card; });
  if (it == l_devices.end()) return;
  std::erase(arrived_, card);
  forget_controller(card->controller.get());
  card->controller.reset();
  drop_subscribers(*card);
  l_devices.erase(it);
  ++device_change_counter_;
}

void DeviceRegistry::remove_cards_if(const std::function<bool(const c_device&)>& pred) {
  for (size_t i = l_devices.size(); i-- > 0;) {
    if (i >= l_devices.size() || !pred(*l_devices[i])) continue;
    destroy_device(l_devices[i].get());
  }
}

c_device* DeviceRegistry::create_virtual_device(int32_t tipo, uint16_t lender_number) {
  // The number is the lender's plus 1000; numbers that would wrap are refused.
  if (lender_number > 65535 - 1000) return nullptr;
  c_device* d = create_device(tipo, nullptr, nullptr, true, uint16_t(lender_number + 1000));
  refresh_device_list();
  return d;
}

void DeviceRegistry::withdraw_virtual_device(c_device* card) {
  destroy_device(card);
  refresh_device_list();
}

std::vector<c_ad*> DeviceRegistry::analog_blocks() const {
  std::vector<c_ad*> out;
  for (const auto& d : l_devices)
    if (d->ad != nullptr) out.push_back(d->ad);
  return out;
}

// ---- card list ----

std::vector<std::string> DeviceRegistry::device_list_lines() const {
  std::vector<std::string> lines;
  for (const auto& dp : l_devices) {
    const c_device& d = *dp;
    std::string name;
    std::string number = std::to_string(d.device);
    if (d.tipo == MODEL_GANTRY_SHADOW) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "$%03X", unsigned(d.device));
      name = "Gantry Shadow";
      number = hex;
    } else if (d.hidd != nullptr) {
      name = d.hidd->info().product;
    } else if (d.Cbusd != nullptr) {
      name = std::string(model_name_can(d.tipo));
    } else if (d.virtualkovo) {
      name = std::string(model_name_usb(d.tipo));
    } else {
      continue;
    }
    const std::string idx = d.idx == -1 ? "*" : std::to_string(d.idx);
    lines.push_back("IDX = " + idx + " - " + name + " - Device = " + number);
  }
  return lines;
}

std::vector<c_device2> DeviceRegistry::device_summaries() const {
  std::vector<c_device2> out;
  for (const auto& dp : l_devices) {
    const c_device& d = *dp;
    c_device2 s{d.ncards, d.idx, d.tipo, d.hidd, d.Cbusd, 0, d.device, d.virtualkovo};
    out.push_back(s);
    if (d.tipo >= MODEL_GAUGEDRIVE && d.tipo <= MODEL_SPINWHEEL && d.tipo != MODEL_PUSHPAD) {
      s.ana = 1;
      out.push_back(s);
    }
  }
  return out;
}

void DeviceRegistry::refresh_device_list() {
  if (list_changed_) list_changed_();
}

// ---- subscribers ----

c_con* DeviceRegistry::add_subscriber(c_device& card, c_con entry) {
  entry.dev = &card;
  l_con.push_back(std::make_unique<c_con>(std::move(entry)));
  card.conexiones.push_back(l_con.back().get());
  return l_con.back().get();
}

c_con* DeviceRegistry::add_peer_entry(c_con entry) {
  entry.dev = nullptr;
  l_con.push_back(std::make_unique<c_con>(std::move(entry)));
  return l_con.back().get();
}

void DeviceRegistry::remove_subscriber(c_con* entry) {
  if (entry == nullptr) return;
  if (entry->dev != nullptr) {
    auto& v = entry->dev->conexiones;
    v.erase(std::remove(v.begin(), v.end(), entry), v.end());
  }
  l_con.erase(std::remove_if(l_con.begin(), l_con.end(),
                             [entry](const auto& p) { return p.get() == entry; }),
              l_con.end());
}

void DeviceRegistry::stop_virtual_links() {
  for (size_t i = l_con.size(); i-- > 0;) {
    c_con* c = l_con[i].get();
    // The peer is told the number under which it knows the card, as at every removal.
    if (c->virtualkovo) c->send("STOPDEVICE " + std::to_string(c->ndevice) + ":");
    remove_subscriber(c);
  }
}

// ---- HID ----

void DeviceRegistry::poll_hid() {
  if (hid_ != nullptr) hid_->poll(*this);
}

void DeviceRegistry::devices_changed() { hid_device_change(); }

void DeviceRegistry::hid_device_change() {
  if (devices_stopped_ || hid_ == nullptr) return;
  for (const hid::DeviceInfo& info : hid_->devices()) {
    // Only vendor id 0 cards are ours; other devices are never opened.
    if (info.vendor_id != 0) continue;
    if (cards_disabled_) break;
    const bool known = std::any_of(hid_cards_.begin(), hid_cards_.end(),
                                   [&info](const auto& h) { return h->info().path == info.path; });
    if (known) continue;
    std::unique_ptr<hid::Device> dev = hid_->open(info);
    if (!dev) continue;
    hid_cards_.push_back(std::make_unique<HidCard>(std::move(dev)));
    HidCard& card = *hid_cards_.back();
    if (auto tipo = usb_model_type(card.info().product_id))
      create_device(*tipo, nullptr, &card, false, card.device_number());
    refresh_device_list();
  }
}

void DeviceRegistry::device_removed(const std::string& path) {
  for (size_t i = hid_cards_.size(); i-- > 0;)
    if (hid_cards_[i]->info().path == path) hid_device_unplug(*hid_cards_[i]);
}

void DeviceRegistry::hid_device_unplug(HidCard& card) {
  // Only this device's own cards leave; another card with the same number stays.
  remove_cards_if([&card](const c_device& d) { return d.hidd == &card; });
  refresh_device_list();
  hid_cards_.erase(std::remove_if(hid_cards_.begin(), hid_cards_.end(),
                                  [&card](const auto& p) { return p.get() == &card; }),
                   hid_cards_.end());
}

HidCard* DeviceRegistry::find_hid(const hid::Device& device) const {
  for (const auto& h : hid_cards_)
    if (&h->device() == &device) return h.get();
  return nullptr;
}

void DeviceRegistry::input_report(hid::Device& device, std::span<const uint8_t> data) {
  if (cards_disabled_) return;
  HidCard* card = find_hid(device);
  if (card == nullptr || card->info().vendor_id != 0) return;
  const int32_t pid = card->info().product_id;
  for (size_t i = 0; i < l_devices.size(); ++i)
    if (l_devices[i]->hidd == card) deliver(*l_devices[i], pid, false, data);
}

void DeviceRegistry::deliver(c_device& card, int32_t kind, bool can,
                           std::span<const uint8_t> data) {
  CardLink* controller = card.controller.get();
  if (controller == nullptr) return;
  if (single_card_kind(kind, can)) {
    decode_single_card_report(controller, kind, data);
    return;
  }
  if (auto* exp = dynamic_cast<c_exp*>(controller)) {
    if (can)
      exp->can_frame(kind, data);
    else
      exp->usb_report(kind, data);
  }
}

// ---- CAN ----

void DeviceRegistry::node_added(tcbusDevice& node) {
  if (!cards_disabled_) {
    if (auto tipo = can_model_type(node.tipo)) create_device(*tipo, &node, nullptr, false, node.id);
  }
  refresh_device_list();
}

void DeviceRegistry::node_unplugged(tcbusDevice& node) {
  if (cards_disabled_) return;
  remove_cards_if([&node](const c_device& d) { return d.Cbusd == &node; });
  refresh_device_list();
}

void DeviceRegistry::node_data(tcbusDevice& node, std::span<const uint8_t> data) {
  if (cards_disabled_) return;
  for (size_t i = 0; i < l_devices.size(); ++i)
    if (l_devices[i]->Cbusd == &node) deliver(*l_devices[i], node.tipo, true, data);
}

// ---- virtual inputs ----

void DeviceRegistry::virtual_analog_input(int32_t channel, int32_t value, const c_device& card) {
  if (card.tipo != MODEL_GAUGEDRIVE && card.tipo != MODEL_CLICKBOX && card.tipo != MODEL_SPINWHEEL)
    return;
  for (c_ad* ad : analog_blocks())
    if (ad->device == card.device) ad->set_channel(channel, value);
}

// ---- binding of the loaded script ----

CardLink* DeviceRegistry::FindCardByIdx(CardKind kind, int32_t idx) {
  auto first = [idx](const auto& list) -> CardLink* {
    for (auto* c : list)
      if (c->ind == idx) return c;
    return nullptr;
  };
  switch (kind) {
    case CardKind::Panel: return first(l_exp);
    case CardKind::Relay: return first(l_rel);
    case CardKind::AnalogBlock: return first(analog_blocks());
    case CardKind::Servo: return first(l_ser);
    case CardKind::DcMotor: return first(l_dcm);
    case CardKind::Keys: return first(l_key);
    case CardKind::Stepper: return first(l_stp);
  }
  return nullptr;
}

namespace {

// First free slot (0..7) of an input's link record; -1 when the input is out of range or full.
int free_slot(const c_exp& e, int32_t input) {
  if (input < 0 || input >= c_exp::kInputs) return -1;
  const auto& refs = e.lentrada[size_t(input)].refs;
  for (size_t s = 0; s < refs.size(); ++s)
    if (refs[s] == 0) return int(s);
  return -1;
}

std::string cut15(const std::string& s) { return s.size() > 15 ? s.substr(0, 15) : s; }

}  // namespace

InputBind DeviceRegistry::bind_switch(CardLink& card, TVariable& var, int32_t entrada,
                                      const std::string& tipo) {
  auto* e = dynamic_cast<c_exp*>(&card);
  if (e == nullptr) return InputBind::InputsRefused;
  if (e->o_sw_p >= c_exp::kObjects) return InputBind::ObjectsFull;
  const int slot = free_slot(*e, entrada);
  if (slot < 0) return InputBind::InputsRefused;
  const int32_t k = ++e->o_sw_p;
  if (size_t(k) >= e->o_sw.size()) return InputBind::ObjectsFull;
  tobj_sw& o = e->o_sw[size_t(k)];
  o.num = uint16_t(k);
  o.entrada = uint16_t(entrada);
  o.variable = &var;
  o.tipo = cut15(tipo);
  o.existe = !tipo.empty() && (tipo[0] == 'P' || tipo[0] == 'p');
  o.activo = true;
  o.pulsador_on = false;
  e->lentrada[size_t(entrada)].refs[size_t(slot)] = k;
  return InputBind::Bound;
}

InputBind DeviceRegistry::bind_encoder(CardLink& card, TVariable& var, int32_t entrada,
                                       int32_t inputs, int32_t nentradas, int32_t tipo,
                                       int32_t aceleracion) {
  auto* e = dynamic_cast<c_exp*>(&card);
  if (e == nullptr) return InputBind::InputsRefused;
  if (e->o_swr_p >= c_exp::kObjects) return InputBind::ObjectsFull;
  if (inputs < 1 || inputs > 3) return InputBind::InputsRefused;
  if (entrada < 0 || entrada >= c_exp::kInputs) return InputBind::InputsRefused;
  int slots[3] = {-1, -1, -1};
  for (int32_t i = 0; i < inputs; ++i) {
    slots[i] = free_slot(*e, entrada + i);
    if (slots[i] < 0) return InputBind::InputsRefused;
  }
  const int32_t k = ++e->o_swr_p;
  if (size_t(k) >= e->o_swr.size()) return InputBind::ObjectsFull;
  tobj_swr& o = e->o_swr[size_t(k)];
  o.num = uint16_t(k);
  o.activo = true;
  o.ientrada = uint16_t(entrada);
  o.nentradas = uint16_t(nentradas);
  o.tipo = uint8_t(tipo);
  o.variable = &var;
  o.aceleracion = aceleracion;
  o.incremento = 1;
  o.tiempo = 0;
  o.lentrada = -1;
  o.nentrada = -1;
  const int32_t linked = o.tipo == 0 ? std::min<int32_t>(inputs, 3) : std::min<int32_t>(inputs, 2);
  for (int32_t i = 0; i < linked; ++i)
    e->lentrada[size_t(entrada + i)].refs[size_t(slots[i])] = 1000 + k;
  return InputBind::Bound;
}

InputBind DeviceRegistry::bind_analog(CardLink& card, TVariable& var, int32_t entrada,
                                      int32_t posi, int32_t posc, int32_t posd) {
  auto* e = dynamic_cast<c_exp*>(&card);
  if (e == nullptr) return InputBind::InputsRefused;
  if (e->o_in_p >= c_exp::kObjects) return InputBind::ObjectsFull;
  const int32_t channels =
      e->cdev != nullptr ? std::min(e->cdev->n_anainputs, int32_t(c_exp::kAnalogChannels))
                         : int32_t(c_exp::kAnalogChannels);
  if (entrada < 1 || entrada > channels) entrada = 1;
  const int32_t k = ++e->o_in_p;
  if (size_t(k) >= e->o_in.size()) return InputBind::ObjectsFull;
  tobj_in& o = e->o_in[size_t(k)];
  o.num = uint16_t(k);
  o.usb = true;
  o.entrada = entrada;
  o.variable = &var;
  o.posi = uint8_t(posi);
  o.posc = uint8_t(posc);
  o.posd = uint8_t(posd);
  e->ad[size_t(entrada)].objetos.push_back(&o);
  return InputBind::Bound;
}

void DeviceRegistry::bind_panel_keys(CardLink& card, TVariable& var) {
  if (auto* e = dynamic_cast<c_exp*>(&card)) e->key_vari.push_back(&var);
}

void DeviceRegistry::bind_pushpad(CardLink& card, TVariable& var) {
  if (auto* k = dynamic_cast<c_key*>(&card)) k->vari.push_back(&var);
}

void DeviceRegistry::bind_stepper_motor(CardLink& card, int32_t motor, bool half_step,
                                        int32_t speed, int32_t steps_rev, int32_t max_step) {
  auto* s = dynamic_cast<c_stp*>(&card);
  if (s == nullptr || motor < 1 || motor > 3) return;
  c_stp::Motor& m = s->motor[size_t(motor)];
  m.half_step = half_step ? 1 : 0;
  m.command = speed;
  m.max_step = max_step;
  m.steps_rev = steps_rev;
}

void DeviceRegistry::bind_usb_analog(CardLink& card, TVariable& var, int32_t channel) {
  auto* ad = dynamic_cast<c_ad*>(&card);
  if (ad == nullptr || channel < 1 || channel > c_ad::kChannels) return;
  ad->vari[size_t(channel)] = &var;
}

void DeviceRegistry::send_stepper_start_reports() {
  for (c_stp* s : l_stp) send_stepper_start_report(*s);
}

void DeviceRegistry::send_stepper_start_report(CardLink& card) {
  auto* s = dynamic_cast<c_stp*>(&card);
  if (s == nullptr) return;
  uint8_t data[8] = {};
  for (int m = 1; m <= 3; ++m)
    if (s->motor[size_t(m)].half_step == 1) data[2 * (m - 1)] = 0xC0;
  data[6] = 3;
  if (CardTransport* t = s->cdev->transport()) t->send_report(data);
  for (int32_t m = 1; m <= 3; ++m) {
    const int32_t cmd = s->motor[size_t(m)].command;
    if (cmd != 0) s->salida_stp(m, uint8_t(uint8_t(cmd) + 128), 0);
  }
}

void DeviceRegistry::bind_arrived_cards() {
  while (!arrived_.empty()) {
    c_device* d = arrived_.front();
    arrived_.erase(arrived_.begin());
    if (!binder_ || d->controller == nullptr) continue;
    std::vector<CardLink*> links{d->controller.get()};
    if (d->ad != nullptr) links.push_back(d->ad);
    binder_(d->idx, links);
  }
}

// ---- single-function card outputs ----

void DeviceRegistry::write_card_outputs() {
  for (c_dcm* c : l_dcm) c->send_pending();
  for (c_ser* c : l_ser) c->send_pending();
  for (c_stp* c : l_stp) c->track_all();
  for (c_stp* c : l_stp) c->send_pending();
}

void DeviceRegistry::send_relays() {
  for (c_rel* c : l_rel) c->send_pending();
}

namespace {

// Takes every waiting key of a ring: each key variable gets the key and then 0; the
// subscribers get one "SK:" notice listing the keys.
void drain_keys(KeyRing& ring, const std::vector<TVariable*>& vars, const c_device& card,
                const DeviceRegistry::AssignFn& assign) {
  std::string text = ":";
  while (auto key = ring.pop()) {
    if (!card.conexiones.empty()) text += std::to_string(*key) + ";";
    for (TVariable* v : vars) {
      if (v == nullptr) continue;
      assign(*v, *key);
      assign(*v, 0);
    }
  }
  if (text == ":") return;
  for (const c_con* c : card.conexiones)
    if (!c->virtualkovo) c->send("SK:" + std::to_string(c->ndevice) + text);
}

}  // namespace

void DeviceRegistry::poll_keys(const AssignFn& assign) {
  // Copies: an assignment may run script lines, but never frees cards.
  for (c_key* k : std::vector<c_key*>(l_key)) drain_keys(k->cola, k->vari, *k->cdev, assign);
  for (c_exp* e : std::vector<c_exp*>(l_exp))
    if (e->tipo == MODEL_TZ13 && e->cdev != nullptr)
      drain_keys(e->key_cola, e->key_vari, *e->cdev, assign);
}

void DeviceRegistry::poll_analog_blocks(const AssignFn& assign) {
  for (c_ad* ad : analog_blocks()) {
    if (!ad->modificado) continue;
    ad->modificado = false;
    const c_device& card = *ad->cdev;
    const int32_t channels = std::min(card.n_anainputs, int32_t(c_ad::kChannels));
    std::string text = ":";
    for (int32_t n = 1; n <= channels; ++n) {
      const int32_t value = ad->ent[size_t(n)];
      if (!card.conexiones.empty())
        text += std::to_string(n) + "," + std::to_string(value) + ";";
      if (TVariable* v = ad->vari[size_t(n)]) assign(*v, value);
    }
    if (text == ":") continue;
    for (const c_con* c : card.conexiones)
      if (!c->virtualkovo) c->send("EA:" + std::to_string(c->ndevice) + text);
  }
}

}  // namespace kovo
