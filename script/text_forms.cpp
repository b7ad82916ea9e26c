#include "text_forms.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "script_tree.h"

namespace kovo {

namespace {

// Absolute variable number of a record, or -1 when it cannot index the name table.
int table_number(int32_t nvar) {
  const int64_t n = AbsoluteVarNumber(nvar);
  return n < kVariableCount ? static_cast<int>(n) : -1;
}

// Decimal digits of n, zero-padded to `width` characters with the sign counted, as
// "%0*lld" gives them. Built by hand: the compiler writes one for every operand.
void append_integer(std::string& out, long long n, int width = 0) {
  char buf[24];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n);
  const char* digits = buf;
  if (n < 0) {
    out += '-';
    ++digits;
    --width;
  }
  const int count = static_cast<int>(end - digits);
  if (count < width) out.append(static_cast<size_t>(width - count), '0');
  out.append(digits, static_cast<size_t>(end - digits));
}

// A value rounded to the nearest whole number (halves to even) as decimal digits.
// Values that no 64-bit integer holds (NaN, infinities, huge) keep their general form,
// so a damaged record shows as text instead of overflowing a conversion.
void append_whole(std::string& out, double value, int min_digits = 0) {
  const double r = std::nearbyint(value);
  if (!std::isfinite(r) || std::fabs(r) >= 9.0e18) {
    out += constant_text(value);
    return;
  }
  append_integer(out, static_cast<long long>(r), min_digits);
}

// An operator's symbol from its table, or a blank for a code outside it (0 included).
template <size_t N>
void append_symbol(std::string& out, const std::array<std::string_view, N>& table, int32_t code) {
  if (code >= 1 && size_t(code) < N)
    out += table[size_t(code)];
  else
    out += ' ';
}

void append_operand(std::string& out, int32_t kind, double value, const VarNames& names) {
  switch (kind) {
    case OPERAND_REGISTER:
      out += 'L';
      append_whole(out, value);
      return;
    case OPERAND_FLAG:
      out += 'C';
      append_whole(out, value);
      return;
    case OPERAND_VARIABLE: {
      const double r = std::nearbyint(value);
      if (r < 0) {
        out += "&searching";
        return;
      }
      if (r < kVariableCount) {
        const int n = static_cast<int>(r);
        if (!names[n].empty()) {
          out += '&';
          out += names[n];
        } else {
          out += 'V';
          append_integer(out, n, 4);
        }
        return;
      }
      out += 'V';
      append_whole(out, value, 4);
      return;
    }
    case OPERAND_CONSTANT:
      out += constant_text(value);
      return;
    default:
      out += ' ';
      return;
  }
}

const char* kFiveBlanksComment = "     // ";

}  // namespace

// ---- VarNames ----

const std::string& VarNames::operator[](int number) const {
  static const std::string empty;
  if (number < 0 || number >= kVariableCount) return empty;
  return names_[static_cast<size_t>(number)];
}

void VarNames::set(int number, std::string name) {
  if (number >= 0 && number < kVariableCount) names_[static_cast<size_t>(number)] = std::move(name);
}

void VarNames::actualiza_varnom(const ScriptTree& tree) {
  for (const auto& node : tree.variables()) {
    if (!node->var.activo) continue;
    const int n = table_number(node->var.nvar);
    if (n >= 0) names_[static_cast<size_t>(n)] = node->var.nombre;
  }
}

void VarNames::borra_varnom(int number) {
  if (number >= 0 && number < kVariableCount) names_[static_cast<size_t>(number)].clear();
}

// ---- Constants ----

std::string constant_text(double value) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  if (value == 0) return "0";  // also -0
  // A whole number below 1E15 has at most fifteen digits, all exact: its general form
  // is its decimal digits. Scripts are mostly such numbers.
  if (std::fabs(value) < 1e15 && std::trunc(value) == value) {
    std::string out;
    append_integer(out, static_cast<long long>(value));
    return out;
  }
  // Fifteen significant digits, rounded once by the C library.
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.14e", value);
  // buf: [-]d.dddddddddddddde[+-]xx
  std::string s(buf);
  const bool negative = s[0] == '-';
  if (negative) s.erase(0, 1);
  const size_t epos = s.find('e');
  std::string digits = s.substr(0, 1) + s.substr(2, epos - 2);
  const int exponent = std::atoi(s.c_str() + epos + 1);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  std::string out = negative ? "-" : "";
  if (exponent >= 15 || exponent < -5) {
    out += digits[0];
    if (digits.size() > 1) out.append(".").append(digits, 1);
    out += "E";
    if (exponent < 0) out += "-";
    out += std::to_string(std::abs(exponent));
  } else if (exponent >= 0) {
    const size_t int_len = static_cast<size_t>(exponent) + 1;
    if (digits.size() <= int_len) {
      out.append(digits).append(int_len - digits.size(), '0');
    } else {
      out.append(digits, 0, int_len).append(".").append(digits, int_len);
    }
  } else {
    out.append("0.").append(static_cast<size_t>(-exponent - 1), '0').append(digits);
  }
  return out;
}

std::string operand_text(int32_t kind, double value, const VarNames& names) {
  std::string out;
  append_operand(out, kind, value, names);
  return out;
}

// ---- Header text of a variable ----

std::string cabecera_var(const c_var& v) {
  std::string s = "Var ";
  append_integer(s, AbsoluteVarNumber(v.nvar), 4);
  if (!v.nombre.empty()) s += ", name " + v.nombre;
  if (v.nvar < 0) s += ", static";
  if (v.link != 0) s += ", Link";

  const auto num = [](int32_t n) { return std::to_string(n); };
  const std::string device = v.device != 0 ? ", Device " + num(v.device) : "";
  const std::string type = !v.tipo.empty() ? ", Type " + v.tipo : "";
  const std::string positions =
      ", PosL " + num(v.posi) + ", PosC " + num(v.posc) + ", PosR " + num(v.posd);
  const auto offset_part = [&](const char* keyword) {
    std::string p = std::string(" ") + keyword + ", Offset " + v.varl + ", Length " + num(v.longitud);
    if (v.longitud == 8) p += ", Numbers " + num(v.cifras);
    if (v.tipo == "1") p += ", Type 1";
    return p;
  };

  switch (v.link) {
    case LINK_FSUIPC_OUT: s += offset_part("FSUIPC_OUT"); break;
    case LINK_FSUIPC_IN: s += offset_part("FSUIPC_IN"); break;
    case LINK_FSUIPC_INOUT: s += offset_part("FSUIPC_INOUT"); break;
    case LINK_KOVP: s += " KOVP, Offset " + v.varl + device; break;
    case LINK_VARDO_SW: s += " VARDO_SW" + device + ", Input " + num(v.entrada) + type; break;
    case LINK_VARDO_OUT: s += " VARDO_OUT" + device + ", Output " + num(v.entrada); break;
    case LINK_VARDO_DISPLAY:
      s += " VARDO_DISPLAY" + device + ", Digit " + num(v.digito1) + ", Numbers " +
           num(v.cifras) + type;
      break;
    case LINK_VARDO_ENCODER:
      s += " VARDO_ENCODER" + device + ", Input " + num(v.entrada) + ", Aceleration " +
           num(v.aceleracion) + type;
      break;
    case LINK_VARDO_ANALOGIC:
      s += " VARDO_ANALOGIC" + device + (v.tipo == "U" ? ", Input #" : ", Input ") +
           num(v.entrada) + positions;
      break;
    case LINK_VARDO_SERVO:
      s += " VARDO_SERVO" + device + ", Output " + num(v.entrada) + positions + type;
      break;
    case LINK_VARDO_MOTOR:
      s += " VARDO_MOTOR" + device + ", Output " + num(v.entrada) + ", Aceleration " +
           num(v.aceleracion) + type;
      break;
    case LINK_SUBRUTINE: s += " SUBRUTINE"; break;
    case LINK_USB_PUSHPAD: s += " USB_PUSHPAD" + device + type; break;
    case LINK_USB_GAUGEDRIVE:
      s += " USB_GAUGEDRIVE" + device + ", Output " + num(v.entrada) + positions + type;
      break;
    case LINK_USB_TILTARM:
      s += " USB_TILTARM" + device + ", Output " + num(v.entrada) + positions + type;
      break;
    case LINK_USB_CLICKBOX: s += " USB_CLICKBOX" + device + ", Output " + num(v.entrada); break;
    case LINK_SOUND: s += " SOUND" + type; break;
    case LINK_KEYS: s += " KEYS"; break;
    case LINK_USB_ANALOGIC:
      // "Input #n" stores type "U" here too, and this link has no Type to show it.
      s += " USB_ANALOGIC" + device + (v.tipo == "U" ? ", Input #" : ", Input ") +
           num(v.entrada) + positions;
      break;
    case LINK_USB_SPINWHEEL: s += " USB_SPINWHEEL" + device + ", Output " + num(v.entrada); break;
    case LINK_VARDO_KEYS: s += " VARDO_KEYS" + device + type; break;
    case LINK_VARDO_CONFIG: s += " VARDO_CONFIG" + device + ", Output " + num(v.entrada); break;
    case LINK_VJOY: s += " VJOY" + device + ", Input " + num(v.entrada) + type; break;
    default: break;
  }

  if (v.valori_b) s += ", Value " + num(v.valori);
  if (!v.desc.empty()) s += kFiveBlanksComment + v.desc;
  return s;
}

// ---- Command text of a command line ----

std::string cabecera_var2(const c_lin& l, const VarNames& names) {
  // Appended piece by piece into one string: the compiler makes one per command line.
  std::string s;
  s.reserve(64);
  const auto o = [&](int slot) { append_operand(s, l.vari[slot - 1], l.valor[slot - 1], names); };
  switch (l.tipo) {
    case LINE_ASSIGN: {
      o(1);
      s += " = ";
      o(2);
      s += ' ';
      append_symbol(s, kAssignOperatorTexts, l.operador);
      s += ' ';
      o(3);
      break;
    }
    case LINE_FUNCTION: {
      if (l.funcion < 1 || l.funcion > kFunctionCount) return "";
      const FunctionInfo& f = kFunctions[static_cast<size_t>(l.funcion)];
      o(1);
      if (l.funcion == FN_NOT) {
        // The line negates its own target; a flag in the argument slot (what the
        // compiler stores) is written so the text compiles back to the same record.
        s += " = NOT ";
        o(l.vari[1] == OPERAND_FLAG ? 2 : 1);
        break;
      }
      s += " = ";
      s += f.name;
      s += ' ';
      o(2);
      if (f.arguments != 1) {
        s += " ,";
        o(3);
        if (f.arguments != 2) {
          s += " ,";
          o(4);
        }
      }
      break;
    }
    case LINE_IF: {
      s += "IF ";
      o(1);
      s += ' ';
      append_symbol(s, kCompareTexts, l.operador);
      s += ' ';
      o(2);
      break;
    }
    case LINE_ELSE:
      s += "ELSE";
      break;
    case LINE_CALL:
      // The argument is written whenever it is given: "CALL V1, L0" and "CALL V1, 0"
      // must compile back to the records they came from.
      s += "CALL ";
      o(1);
      if (l.vari[1] != OPERAND_NONE) {
        s += ", ";
        o(2);
      }
      break;
    default:
      return "";
  }
  if (!l.comments.empty()) {
    s += kFiveBlanksComment;
    s += l.comments;
  }
  return s;
}

}  // namespace kovo
