#pragma once
// Small helpers for the engine tests: records for command lines, a builder that loads a
// tree into an engine the way the loader binds it, and a LinkOutputs that records calls.
#include <string>
#include <vector>

#include "card_link.h"
#include "kovp_subscriber.h"
#include "script_engine.h"

namespace kovo::test {

struct Operand {
  int32_t kind = OPERAND_NONE;
  double value = 0;
};
inline Operand V(double n) { return {OPERAND_VARIABLE, n}; }
inline Operand L(double n) { return {OPERAND_REGISTER, n}; }
inline Operand C(double n) { return {OPERAND_FLAG, n}; }
inline Operand K(double v) { return {OPERAND_CONSTANT, v}; }
inline const Operand None{};

inline c_lin line(int32_t tipo, std::vector<Operand> ops, int32_t operador = 0,
                  int32_t funcion = 0) {
  c_lin l;
  l.activo = true;
  l.tipo = tipo;
  l.operador = operador;
  l.funcion = funcion;
  for (size_t i = 0; i < ops.size() && i < 4; ++i) {
    l.vari[i] = ops[i].kind;
    l.valor[i] = ops[i].value;
  }
  return l;
}
inline c_lin assign(Operand t, Operand a, int32_t op = OP_NONE, Operand b = None) {
  return line(LINE_ASSIGN, {t, a, b}, op);
}
inline c_lin fn(Operand t, int32_t code, Operand a2 = None, Operand a3 = None,
                Operand a4 = None) {
  return line(LINE_FUNCTION, {t, a2, a3, a4}, 0, code);
}
inline c_lin if_(Operand a, int32_t cmp = CMP_NONE, Operand b = None) {
  return line(LINE_IF, {a, b}, cmp);
}
inline c_lin else_() { return line(LINE_ELSE, {}); }
inline c_lin call(Operand s, Operand arg = None) { return line(LINE_CALL, {s, arg}); }

inline c_var var_record(int32_t n, int32_t link = LINK_NONE) {
  c_var v;
  v.activo = true;
  v.nvar = n;
  v.link = link;
  return v;
}

// Builds the engine's tree and binds each variable as the loader does (no cards).
class ScriptBuilder {
 public:
  explicit ScriptBuilder(ScriptEngine& e) : e_(e) {}
  Tnodo* var(const c_var& c) {
    Tnodo* n = e_.tree().add_variable(c, index_++);
    TVariable& v = e_.vari(c.nvar);
    v.script = n;
    v.datos = &n->v;
    v.activa = true;
    v.subrutina = c.link == LINK_SUBRUTINE;
    return n;
  }
  Tnodo* var(int32_t number, int32_t link = LINK_NONE) { return var(var_record(number, link)); }
  Tnodo* add(Tnodo* parent, const c_lin& l) { return e_.tree().add_line(l, index_++, parent); }

 private:
  ScriptEngine& e_;
  int32_t index_ = 0;
};

struct FakeCard : CardLink {};

// Records every output as one text line.
struct RecordingOutputs : LinkOutputs {
  std::vector<std::string> calls;
  bool link_open[2] = {true, true};
  bool joystick_ok = true;

  static std::string n(int64_t v) { return std::to_string(v); }
  bool kovp_link_open(int link) override { return link_open[link]; }
  void kovp_send(const TVariable&, int link, int32_t r, int32_t v) override {
    calls.push_back("kovp " + n(link) + " " + n(r) + " " + n(v));
  }
  void vardo_write(const TVariable&, CardLink&, uint16_t o, bool on) override {
    calls.push_back("vardo_write " + n(o) + " " + n(on));
  }
  void display_especial(const TVariable&, CardLink&, int32_t d, int32_t c, int32_t code) override {
    calls.push_back("display_especial " + n(d) + " " + n(c) + " " + n(code));
  }
  void display_numero(const TVariable&, CardLink&, int32_t d, int32_t c, int32_t v) override {
    calls.push_back("display_numero " + n(d) + " " + n(c) + " " + n(v));
  }
  void servo_write(const TVariable&, CardLink&, uint16_t o, uint16_t p) override {
    calls.push_back("servo_write " + n(o) + " " + n(p));
  }
  void motor_write(const TVariable&, CardLink&, int32_t o, int32_t a, int32_t v) override {
    calls.push_back("motor_write " + n(o) + " " + n(a) + " " + n(v));
  }
  void config_write(const TVariable&, CardLink&, uint8_t ch, int32_t v) override {
    calls.push_back("config_write " + n(ch) + " " + n(v));
  }
  void stepper_target(const TVariable&, CardLink&, int32_t m, int64_t t) override {
    calls.push_back("stepper_target " + n(m) + " " + n(t));
  }
  void usb_servo_write(const TVariable&, CardLink&, uint16_t s, uint16_t p) override {
    calls.push_back("usb_servo_write " + n(s) + " " + n(p));
  }
  void relay_write(const TVariable&, CardLink&, uint8_t r, bool on) override {
    calls.push_back("relay_write " + n(r) + " " + n(on));
  }
  void dc_motor_write(const TVariable&, CardLink&, uint16_t m, uint16_t v) override {
    calls.push_back("dc_motor_write " + n(m) + " " + n(v));
  }
  void send_keys(const TVariable&, int32_t k) override { calls.push_back("send_keys " + n(k)); }
  void sound_play(const TVariable&, int32_t s) override { calls.push_back("sound_play " + n(s)); }
  void sound_stop(const TVariable&, int32_t s) override { calls.push_back("sound_stop " + n(s)); }
  void set_sound_attributes(int32_t s, int32_t f, int32_t v, int32_t p) override {
    calls.push_back("set_sound " + n(s) + " " + n(f) + " " + n(v) + " " + n(p));
  }
  bool joystick_axis(const TVariable&, int32_t e, int32_t v) override {
    calls.push_back("joystick_axis " + n(e) + " " + n(v));
    return joystick_ok;
  }
  bool joystick_button(const TVariable&, int32_t e, bool p) override {
    calls.push_back("joystick_button " + n(e) + " " + n(p));
    return joystick_ok;
  }
};

// An engine with recording outputs, a captured log, a settable clock and a fixed seed.
struct EngineFixture {
  RecordingOutputs out;
  ScriptEngine engine{&out};
  ScriptBuilder script{engine};
  std::vector<std::string> log;
  int64_t now_ms = 0;

  EngineFixture() {
    engine.set_log([this](const std::string& s) { log.push_back(s); });
    engine.set_clock([this] { return now_ms; });
    engine.seed_random(12345);
  }
  TVariable& v(int32_t n) { return engine.vari(n); }
  // Assigns, reporting a script error as the tick does.
  void set(int32_t n, int32_t value) {
    try {
      v(n).asignar(value, false, false, false);
    } catch (const std::exception& e) {
      engine.ReportScriptError(e);
    }
  }
};

}  // namespace kovo::test
