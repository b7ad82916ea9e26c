// The command-line interpreter: one Interpreter per run of a variable's lines, living on
// the stack of RunCommandLines so a run allocates nothing.
#include <array>
#include <cmath>
#include <cstdio>
#include <string>

#include "function_library.h"
#include "script_engine.h"

namespace kovo {

namespace {

// Register and flag numbers: trunc(v) of 0..2 names one (so -0.5 is 0), anything else
// (NaN included) names none.
int small_index(double v) {
  if (v > -1 && v < 3) return int(v);
  return -1;
}

std::string var_label(int32_t n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "V%04d", n);
  return buf;
}

}  // namespace

class Interpreter {
 public:
  Interpreter(ScriptEngine& engine, TVariable& running)
      : engine_(engine), running_(running.number()) {}

  void run(const Tnodo* first);

 private:
  double read(int32_t kind, double value);
  bool flag_read(double value) const {
    const int i = small_index(value);
    return i < 0 ? true : C[i];
  }
  TVariable& variable(double value);
  void store(TVariable& target, double value);

  void assignment(const c_lin& l);
  bool condition(const c_lin& l);
  void call(const c_lin& l);
  void function(const c_lin& l);
  void function_register(const c_lin& l, double& L);
  void function_variable(const c_lin& l, int32_t t);
  double random_between(double a, double b);

  ScriptEngine& engine_;
  int32_t running_;
  double L[3] = {0, 0, 0};
  bool C[3] = {false, false, false};
  bool if_flag_ = false;
  double x_ = 0, y_ = 0;
};

double Interpreter::read(int32_t kind, double value) {
  switch (kind) {
    case OPERAND_REGISTER: {
      const int i = small_index(value);
      return i < 0 ? 0.0 : L[i];
    }
    case OPERAND_VARIABLE:
      return variable(value).valor;
    case OPERAND_CONSTANT:
      return value;
    default:
      return 0.0;
  }
}

TVariable& Interpreter::variable(double value) {
  const double t = std::trunc(value);
  if (!(t >= 0 && t < kVariableCount)) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.15g", value);
    throw VariableRangeError("variable number " + std::string(buf) + " outside 0..9999 in " +
                             var_label(running_));
  }
  return *engine_.find(int32_t(t));
}

void Interpreter::store(TVariable& target, double value) {
  const int32_t r = round_to_value(value);
  if (target.subrutina && target.number() == running_)
    target.asignar_subrutina(r);
  else
    target.asignar(r, false, false, false);
}

void Interpreter::run(const Tnodo* node) {
  std::array<const Tnodo*, ScriptEngine::kBlockStack> stack;  // only [0, depth) is used
  int depth = 0;
  auto push = [&](const Tnodo* n) {
    if (depth == ScriptEngine::kBlockStack)
      throw NestingError("IF/ELSE blocks nested deeper than " +
                         std::to_string(ScriptEngine::kBlockStack) + " in " +
                         var_label(running_));
    stack[depth++] = n;
  };
  while (node) {
    const c_lin& l = node->l;
    switch (l.tipo) {
      case LINE_ASSIGN:
        assignment(l);
        node = node->level;
        break;
      case LINE_FUNCTION:
        function(l);
        node = node->level;
        break;
      case LINE_IF:
        if_flag_ = condition(l);
        if (if_flag_) {
          push(node);
          node = node->hijo;
        } else {
          node = node->level;
        }
        break;
      case LINE_ELSE:
        if (if_flag_) {
          node = node->level;
        } else {
          push(node);
          node = node->hijo;
        }
        break;
      case LINE_CALL:
        call(l);
        node = node->level;
        break;
      default:  // empty or unknown line: passed over
        node = node->level;
        break;
    }
    while (!node && depth > 0) {
      node = stack[--depth]->level;
      if_flag_ = true;
    }
  }
}

void Interpreter::assignment(const c_lin& l) {
  const int32_t target = l.vari[0];
  if (target == OPERAND_REGISTER || target == OPERAND_VARIABLE) {
    x_ = read(l.vari[1], l.valor[1]);
    if (l.operador != OP_NONE) {
      y_ = read(l.vari[2], l.valor[2]);
      switch (l.operador) {
        case OP_ADD: x_ = x_ + y_; break;
        case OP_SUB: x_ = x_ - y_; break;
        case OP_MUL: x_ = x_ * y_; break;
        case OP_DIV: x_ = y_ == 0 ? 0.0 : x_ / y_; break;
        case OP_AND: x_ = double(trunc_checked(x_) & trunc_checked(y_)); break;
        case OP_OR: x_ = double(trunc_checked(x_) | trunc_checked(y_)); break;
        default: x_ = 0.0; break;
      }
    }
    if (target == OPERAND_REGISTER) {
      const int i = small_index(l.valor[0]);
      if (i >= 0) L[i] = x_;
    } else {
      store(variable(l.valor[0]), x_);
    }
  } else if (target == OPERAND_FLAG) {
    bool f;
    if (l.vari[1] == OPERAND_FLAG) {
      if (l.vari[2] == OPERAND_NONE) {
        f = flag_read(l.valor[1]);
      } else {
        const bool a = flag_read(l.valor[1]), b = flag_read(l.valor[2]);
        f = l.operador == OP_AND ? (a && b) : l.operador == OP_OR ? (a || b) : true;
      }
    } else {
      const double a = read(l.vari[1], l.valor[1]), b = read(l.vari[2], l.valor[2]);
      switch (l.operador) {
        case OP_GT: f = a > b; break;
        case OP_LT: f = a < b; break;
        case OP_EQ: f = a == b; break;
        case OP_NE: f = a != b; break;
        case OP_GE: f = a >= b; break;
        case OP_LE: f = a <= b; break;
        default: f = true; break;
      }
    }
    const int i = small_index(l.valor[0]);
    if (i >= 0) C[i] = f;
  }
}

bool Interpreter::condition(const c_lin& l) {
  if (l.vari[0] == OPERAND_FLAG) {
    if (l.vari[1] == OPERAND_NONE) return flag_read(l.valor[0]);
    const bool a = flag_read(l.valor[0]), b = flag_read(l.valor[1]);
    return l.operador == CMP_AND ? (a && b) : l.operador == CMP_OR ? (a || b) : true;
  }
  const double a = read(l.vari[0], l.valor[0]), b = read(l.vari[1], l.valor[1]);
  switch (l.operador) {
    case CMP_GT: return a > b;
    case CMP_LT: return a < b;
    case CMP_EQ: return a == b;
    case CMP_NE: return a != b;
    case CMP_GE: return a >= b;
    case CMP_LE: return a <= b;
    default: return true;
  }
}

void Interpreter::call(const c_lin& l) {
  TVariable& s = variable(l.valor[0]);
  const double value = l.vari[1] == OPERAND_NONE ? double(s.valor) : read(l.vari[1], l.valor[1]);
  x_ = value;
  if (s.number() != running_) s.asignar(round_to_value(value), false, false, false);
}

void Interpreter::function(const c_lin& l) {
  switch (l.vari[0]) {
    case OPERAND_REGISTER: {
      const int i = small_index(l.valor[0]);
      if (i < 0) return;
      x_ = read(l.vari[1], l.valor[1]);
      function_register(l, L[i]);
      return;
    }
    case OPERAND_FLAG: {
      const int i = small_index(l.valor[0]);
      if (i < 0) return;
      if (l.funcion == FN_NOT) {
        C[i] = !flag_read(l.valor[0]);
      } else if (l.funcion == FN_TESTBIT) {
        const int64_t v = trunc_checked(read(l.vari[1], l.valor[1]));
        C[i] = (static_cast<uint64_t>(v) >> bit_number(read(l.vari[2], l.valor[2]))) & 1u;
      }
      return;
    }
    case OPERAND_VARIABLE: {
      const int32_t t = variable(l.valor[0]).number();
      x_ = read(l.vari[1], l.valor[1]);
      function_variable(l, t);
      return;
    }
    default:
      return;
  }
}

double Interpreter::random_between(double a, double b) {
  const int64_t p = trunc_checked(a), q = trunc_checked(b);
  if (p == q) return double(p);
  const int64_t lo = p < q ? p : q, hi = p < q ? q : p;
  std::uniform_int_distribution<int64_t> d(lo, hi - 1);
  return double(d(engine_.random()));
}

void Interpreter::function_register(const c_lin& l, double& reg) {
  auto a = [&](int i) { return read(l.vari[i - 1], l.valor[i - 1]); };
  switch (l.funcion) {
    case FN_ROUND: reg = double(round_checked(x_)); break;
    case FN_SETBIT:
      reg = double(trunc_checked(reg) | int64_t(uint32_t(1u << bit_number(x_))));
      break;
    case FN_CLEARBIT:
      reg = double(uint32_t(uint64_t(trunc_checked(reg))) & ~(1u << bit_number(x_)));
      break;
    case FN_ABS: reg = std::fabs(x_); break;
    case FN_TRUNC: reg = double(trunc_checked(x_)); break;
    case FN_TESTBIT: {
      const int64_t v = trunc_checked(a(2));
      reg = double((uint64_t(v) >> bit_number(a(3))) & 1u);
      break;
    }
    case FN_TOBCD: reg = ToBcd(int32_t(uint32_t(uint64_t(round_checked(x_))))); break;
    case FN_FROMBCD: reg = FromBcd(int32_t(uint32_t(uint64_t(round_checked(x_))))); break;
    case FN_ROTATE: reg = RotateValue(reg, a(2), a(3), a(4)); break;
    case FN_LIMIT: reg = LimitValue(reg, a(2), a(3), a(4)); break;
    case FN_DIV: reg = double(div_checked(trunc_checked(x_), trunc_checked(a(3)))); break;
    case FN_MOD: reg = double(mod_checked(trunc_checked(x_), trunc_checked(a(3)))); break;
    case FN_LOGN: reg = logn(x_); break;
    case FN_RANDOM: reg = random_between(x_, a(3)); break;
    case FN_POWER: reg = power(double(trunc_checked(x_)), a(3)); break;
    case FN_COS: reg = std::cos(x_); break;
    case FN_SIN: reg = std::sin(x_); break;
    case FN_ARCT: reg = std::atan(x_); break;
    case FN_SETSOUND: {
      const SoundAttributes s = clamp_sound_attributes(reg, a(2), a(3), a(4));
      if (s.slot >= 1 && s.slot <= 1023)
        engine_.outputs().set_sound_attributes(int32_t(s.slot), s.frequency, s.volume, s.pan);
      break;
    }
    default: break;  // NOT, TOGGLE, TIMER, CHANGEBIT, CHANGEBITN, DELAY, unknown codes
  }
}

void Interpreter::function_variable(const c_lin& l, int32_t t) {
  auto a = [&](int i) { return read(l.vari[i - 1], l.valor[i - 1]); };
  TVariable& target = *engine_.find(t);
  const uint32_t V = uint32_t(target.valor);
  double y = 0;
  switch (l.funcion) {
    case FN_ROUND: y = double(round_checked(x_)); break;
    case FN_SETBIT: y = double(int32_t(V | (1u << bit_number(x_)))); break;
    case FN_CLEARBIT: y = double(int32_t(V & ~(1u << bit_number(x_)))); break;
    case FN_TOGGLE: {
      const int32_t bit = bit_number(x_);
      // A refused pulse changes nothing: a bit set without its pulse would stay set.
      if (engine_.QueuePulse(t, bit) == ScriptEngine::Pulse::Refused) return;
      y = double(int32_t(V | (1u << bit)));
      break;
    }
    case FN_TIMER:
      engine_.QueueTimedAssignment(0, t, round_to_value(a(2)), round_to_value(a(3)),
                                   round_to_value(a(4)));
      return;
    case FN_DELAY:
      engine_.QueueTimedAssignment(1, t, round_to_value(a(2)), 0, round_to_value(a(3)));
      return;
    case FN_ABS: y = std::fabs(x_); break;
    case FN_TRUNC: y = double(trunc8(x_)); break;
    case FN_TESTBIT: {
      const int64_t v = trunc_checked(a(2));
      y = double((uint64_t(v) >> bit_number(a(3))) & 1u);
      break;
    }
    case FN_TOBCD: y = ToBcd(int32_t(uint32_t(uint64_t(round_checked(x_))))); break;
    case FN_FROMBCD: y = FromBcd(int32_t(uint32_t(uint64_t(round_checked(x_))))); break;
    case FN_ROTATE: y = RotateValue(target.valor, a(2), a(3), a(4)); break;
    case FN_CHANGEBIT:
      y = round_checked(a(3)) == 0 ? double(int32_t(V & ~(1u << bit_number(x_))))
                                   : double(int32_t(V | (1u << bit_number(x_))));
      break;
    case FN_CHANGEBITN:
      y = round_checked(a(3)) == 0 ? double(int32_t(V | (1u << bit_number(x_))))
                                   : double(int32_t(V & ~(1u << bit_number(x_))));
      break;
    case FN_LIMIT: y = LimitValue(target.valor, a(2), a(3), a(4)); break;
    case FN_DIV: y = double(div_checked(trunc_checked(x_), trunc_checked(a(3)))); break;
    case FN_MOD: y = double(mod_checked(trunc_checked(x_), trunc_checked(a(3)))); break;
    case FN_LOGN: y = logn(x_); break;
    case FN_RANDOM: y = random_between(x_, a(3)); break;
    case FN_POWER: y = power(x_, a(3)); break;
    case FN_COS: y = std::cos(x_); break;
    case FN_SIN: y = std::sin(x_); break;
    case FN_ARCT: y = std::atan(x_); break;
    default:
      // NOT, SETSOUND and unknown codes compute nothing for a variable: nothing is stored
      // rather than a value left over from an earlier line.
      return;
  }
  y_ = y;
  store(target, y);
}

void ScriptEngine::RunCommandLines(TVariable& var) {
  if (!var.script || !var.script->hijo) return;
  if (depth_ >= kMaxDepth)
    throw StackOverflowError("assignments nested deeper than " + std::to_string(kMaxDepth) +
                             " levels at " + var_label(var.number()));
  if (depth_ == 0) runs_ = 0;
  if (++runs_ > kMaxRunsPerAssignment)
    throw StackOverflowError("more than " + std::to_string(kMaxRunsPerAssignment) +
                             " runs of command lines from one assignment at " +
                             var_label(var.number()));
  struct DepthGuard {
    int32_t& d;
    explicit DepthGuard(int32_t& depth) : d(depth) { ++d; }
    ~DepthGuard() { --d; }
  } guard(depth_);
  Interpreter(*this, var).run(var.script->hijo);
}

}  // namespace kovo
