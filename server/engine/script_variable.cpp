#include "script_variable.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <mutex>

#include "card_link.h"
#include "kovp_subscriber.h"
#include "script_engine.h"

namespace kovo {

namespace {

// A type text matches when it is the one letter, in either case (the loader already
// upper-cases it; a record handed to the engine by other means reads the same).
bool type_is(const c_var& c, char letter) {
  return c.tipo.size() == 1 && (c.tipo[0] == letter || c.tipo[0] == letter - 'A' + 'a');
}

// "Qor.Resp:<n>=<v>:" without the line end.
std::string value_line(const std::string& nombre, int32_t valor) {
  char buf[16];
  auto r = std::to_chars(buf, buf + sizeof buf, valor);
  std::string s;
  s.reserve(9 + nombre.size() + 1 + (r.ptr - buf) + 1);
  s += "Qor.Resp:";
  s += nombre;
  s += '=';
  s.append(buf, r.ptr);
  s += ':';
  return s;
}

// The remote variable number of a KOVP link: the whole of `varl` as a decimal integer.
int32_t remote_number(const std::string& varl) {
  std::string_view t = varl;
  while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
  while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  int32_t n = 0;
  auto r = std::from_chars(t.data(), t.data() + t.size(), n);
  if (t.empty() || r.ec != std::errc() || r.ptr != t.data() + t.size())
    throw ConvertError("'" + varl + "' is not a valid integer value");
  return n;
}

// Panel servo position from the value and the three calibration points.
uint16_t servo_position(const c_var& c, int32_t valor) {
  int64_t p;
  if (valor == 511) {
    p = c.posc;
  } else if (valor < 512) {
    const int64_t product = (int64_t(c.posc) - c.posi) * valor;
    p = int64_t(std::nearbyint(double(product) / 512.0)) + c.posi;
  } else {
    const int64_t product = (int64_t(c.posd) - c.posc) * (int64_t(valor) - 512);
    p = int64_t(std::nearbyint(double(product) / 512.0)) + c.posc;
  }
  if (type_is(c, 'I')) p = 1023 - p;
  return uint16_t(uint64_t(p));
}

}  // namespace

TVariable::TVariable(ScriptEngine& engine, int32_t number)
    : nombre(std::to_string(number)), engine_(engine), number_(number) {}

void TVariable::reset() {
  activa = false;
  valor = 0;
  valornf = 0;
  uvalor = kNoValue;
  has_had_value = false;
  cambiadonf = false;
  subrutina = false;
  datos = nullptr;
  usb = nullptr;
  script = nullptr;
  d1 = 0;
  d2 = 0;
  d4 = 0;
  d8 = 0.0;
  std::lock_guard lock(engine_.context_lock());
  clientes_.clear();
  cliente_count_.store(0, std::memory_order_relaxed);
}

void TVariable::asignar(int32_t valornuevo, bool cliente, bool fsuipc, bool /*refresco*/) {
  valor = valornuevo;
  if (valor == uvalor && !subrutina) return;
  if (!fsuipc) {
    valornf = valor;
    cambiadonf = true;
  }
  if (valor != uvalor && cliente_count_.load(std::memory_order_relaxed) != 0)
    notificar(value_line(nombre, valor));
  uvalor = valor;
  has_had_value = true;
  if (!activa) return;
  if (datos && datos->link == LINK_VARDO_ENCODER && valor == 0) return;
  drive_link(cliente);
  engine_.RunCommandLines(*this);
}

void TVariable::drive_card() {
  if (!activa || usb == nullptr || datos == nullptr) return;
  switch (datos->link) {
    case LINK_VARDO_OUT:
    case LINK_VARDO_DISPLAY:
    case LINK_VARDO_SERVO:
    case LINK_VARDO_MOTOR:
    case LINK_VARDO_CONFIG:
    case LINK_USB_GAUGEDRIVE:
    case LINK_USB_TILTARM:
    case LINK_USB_CLICKBOX:
    case LINK_USB_SPINWHEEL: drive_link(false); return;
    default: return;
  }
}

void TVariable::asignar_subrutina(int32_t valornuevo) {
  valor = valornuevo;
  if (valor == uvalor) return;
  uvalor = valor;
  has_had_value = true;
  if (cliente_count_.load(std::memory_order_relaxed) != 0) notificar(value_line(nombre, valor));
}

void TVariable::notificar(std::string_view texto) {
  if (cliente_count_.load(std::memory_order_relaxed) == 0) return;
  std::lock_guard lock(engine_.context_lock());
  for (KovpSubscriber* c : clientes_) {
    c->Salida.append(texto);
    c->Salida.append("\r\n");
  }
}

void TVariable::add_cliente(KovpSubscriber* c) {
  clientes_.push_back(c);
  cliente_count_.store(uint32_t(clientes_.size()), std::memory_order_relaxed);
}

bool TVariable::remove_cliente(KovpSubscriber* c) {
  auto it = std::find(clientes_.begin(), clientes_.end(), c);
  if (it == clientes_.end()) return false;
  clientes_.erase(it);
  cliente_count_.store(uint32_t(clientes_.size()), std::memory_order_relaxed);
  return true;
}

void TVariable::remove_cliente_all(KovpSubscriber* c) {
  std::erase(clientes_, c);
  cliente_count_.store(uint32_t(clientes_.size()), std::memory_order_relaxed);
}

void TVariable::drive_link(bool cliente) {
  if (!datos) return;
  const c_var& c = *datos;
  LinkOutputs& out = engine_.outputs();
  switch (c.link) {
    case LINK_KOVP: {
      const int link = c.device == 0 ? 0 : 1;
      if (cliente || !out.kovp_link_open(link)) return;
      out.kovp_send(*this, link, remote_number(c.varl), valor);
      return;
    }
    case LINK_VARDO_OUT:
      if (usb) out.vardo_write(*this, *usb, uint16_t(c.entrada), valor != 0);
      return;
    case LINK_VARDO_DISPLAY:
      if (!usb) return;
      if (valor >= -999999 && valor <= -999994)
        out.display_especial(*this, *usb, c.digito1, c.cifras, valor + 1000009);
      else
        out.display_numero(*this, *usb, c.digito1, c.cifras, valor);
      return;
    case LINK_VARDO_SERVO:
      if (usb) out.servo_write(*this, *usb, uint16_t(c.entrada), servo_position(c, valor));
      return;
    case LINK_VARDO_MOTOR:
      if (usb) out.motor_write(*this, *usb, c.entrada, c.aceleracion, valor);
      return;
    case LINK_USB_PUSHPAD:
      if (valor >= 1 && valor <= 400 && type_is(c, 'K')) out.send_keys(*this, valor);
      return;
    case LINK_USB_GAUGEDRIVE:
      if (usb) out.stepper_target(*this, *usb, c.entrada, valor >= 0 ? int64_t(valor)
                                                                     : 36000 - int64_t(valor));
      return;
    case LINK_USB_TILTARM:
      if (usb) {
        const int64_t p = type_is(c, 'I') ? 1023 - int64_t(valor) : int64_t(valor);
        out.usb_servo_write(*this, *usb, uint16_t(c.entrada), uint16_t(uint64_t(p)));
      }
      return;
    case LINK_USB_CLICKBOX:
      if (usb) out.relay_write(*this, *usb, uint8_t(c.entrada), valor != 0);
      return;
    case LINK_SOUND:
      if (valor >= 1 && valor <= 1023) {
        if (type_is(c, 'S'))
          out.sound_stop(*this, valor);
        else
          out.sound_play(*this, valor);
      }
      return;
    case LINK_KEYS:
      if (valor >= 1 && valor <= 400) out.send_keys(*this, valor);
      return;
    case LINK_USB_SPINWHEEL:
      if (usb) out.dc_motor_write(*this, *usb, uint16_t(c.entrada), uint16_t(valor));
      return;
    case LINK_VARDO_CONFIG:
      if (usb) out.config_write(*this, *usb, uint8_t(c.entrada), valor);
      return;
    case LINK_VJOY:
      // A failed send goes through the script-error rule, so that a joystick that is
      // off cannot flood the log.
      if (type_is(c, 'X')) {
        if (!out.joystick_axis(*this, c.entrada, valor))
          engine_.ReportScriptError(
              ScriptError("EVJoySend", "Fallo al enviar eje : input " + std::to_string(c.entrada)));
      } else if (type_is(c, 'B')) {
        if (!out.joystick_button(*this, c.entrada, valor != 0))
          engine_.ReportScriptError(ScriptError(
              "EVJoySend", "Fallo al enviar boton : input " + std::to_string(c.entrada)));
      }
      return;
    default:
      return;
  }
}

}  // namespace kovo
