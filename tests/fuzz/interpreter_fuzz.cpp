// Command lines built from any bytes, run by assignments and ticks of the timed work.
// The engine lives across inputs, as a server runs across changes: TIMER and DELAY
// entries and TOGGLE pulses left by one input are still pending when the next one
// brings a new script, so they meet variables with other lines and values. Every few
// thousand inputs it is emptied, as a reload does.
#include <cstdint>
#include <cstring>
#include <exception>

#include "records.h"
#include "script_engine.h"

namespace {

using namespace kovo;

constexpr int32_t kVars = 16;  // scripts use variables 0..15, so inputs meet each other

class Bytes {
 public:
  Bytes(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
  bool empty() const { return p_ == end_; }
  uint8_t byte() { return empty() ? 0 : *p_++; }
  int32_t int32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | byte();
    return int32_t(v);
  }
  // Mostly small values; sometimes any 32-bit value or a fraction.
  double value() {
    const uint8_t b = byte();
    switch (b >> 6) {
      case 0: return double(int8_t(b << 2) >> 2);  // -32..31
      case 1: return double(b & 15);                  // a variable number in use
      case 2: return double(int32());
      default: {
        const int32_t a = int32();
        return double(a) / double((b & 7) + 1) + (b & 8 ? 0.5 : 0.0);
      }
    }
  }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
};

struct Fuzz {
  ScriptEngine engine;
  long inputs = 0;
  Fuzz() {
    engine.set_log([](const std::string&) {});
    engine.seed_random(1);
  }

  void unbind_all() {
    for (int32_t n = 0; n < kVars; ++n) {
      TVariable& v = engine.vari(n);
      v.script = nullptr;
      v.datos = nullptr;
      v.activa = false;
      v.subrutina = false;
    }
    engine.tree().clear();
  }

  void build(Bytes& in) {
    unbind_all();
    tlnodo& tree = engine.tree();
    int32_t index = 0;
    const int vars = 1 + in.byte() % 4;
    for (int i = 0; i < vars; ++i) {
      c_var c;
      c.activo = true;
      c.nvar = in.byte() % kVars;
      c.link = in.byte() % 3 == 0 ? LINK_SUBRUTINE : LINK_NONE;
      Tnodo* var = tree.add_variable(c, index++);
      TVariable& v = engine.vari(c.nvar);
      v.script = var;
      v.datos = &var->v;
      v.activa = true;
      v.subrutina = c.link == LINK_SUBRUTINE;
      Tnodo* block = nullptr;  // the last IF or ELSE line: later lines may go under it
      const int lines = in.byte() % 9;
      for (int k = 0; k < lines; ++k) {
        c_lin l;
        l.activo = true;
        l.tipo = in.byte() % 6;
        l.funcion = in.byte() % 27;
        l.operador = in.byte() % 14;
        for (int o = 0; o < 4; ++o) {
          l.vari[o] = in.byte() % 5;
          l.valor[o] = in.value();
        }
        Tnodo* parent = block && in.byte() % 2 ? block : var;
        Tnodo* node = tree.add_line(l, index++, parent);
        if (l.tipo == LINE_IF || l.tipo == LINE_ELSE) block = node;
      }
    }
  }

  void run(Bytes& in) {
    while (!in.empty()) {
      const uint8_t op = in.byte();
      try {
        switch (op % 4) {
          case 0:
          case 1:
            engine.vari(in.byte() % kVars).asignar(int32_t(in.value()), false, false, false);
            break;
          case 2:
            for (int t = in.byte() % 32; t > 0; --t) engine.RunTimedAssignments();
            break;
          default:
            engine.set_toggle_delay(in.byte() % 5);
            break;
        }
      } catch (const std::exception& e) {
        engine.ReportScriptError(e);
      }
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Fuzz fuzz;
  if (++fuzz.inputs % 5000 == 0) fuzz.engine.reset();
  Bytes in(data, size);
  fuzz.build(in);
  fuzz.run(in);
  // What is left pending must still be sound for the next input.
  fuzz.engine.RunTimedAssignments();
  return 0;
}
