#include "compiler.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "replace_file.h"
#include "text_lines.h"

namespace kovo {

namespace {

// Line states.
enum : int {
  ST_IGNORED = 0,
  ST_HEADER = 1,
  ST_ELSE = 7,
  ST_OPEN = 10,
  ST_TARGET = 11,
  ST_CALL = 30,
  ST_CALL_TARGET = 31,
  ST_CLOSE = 100,
  ST_EXPRESSION = 109,
  ST_IF_LINE = 110,  // final state of an IF line
  ST_SOURCE = 500,
  ST_OPERATOR = 501,
  ST_SECOND_SOURCE = 502,
  ST_CALL_ARGUMENT = 600,
  ST_FUNCTION = 701,
  ST_ONE_ARGUMENT = 702,
  ST_TWO_ARGUMENTS = 703,
  ST_THREE_ARGUMENTS = 704,
  ST_COMMENT = 999,
};

// Header sub-states; an attribute's value is awaited in SUB_AWAIT_VALUE + its keyword code.
enum : int {
  SUB_ATTRIBUTE = 0,
  SUB_NUMBER = 1,
  SUB_DESCRIPTION = 9,
  SUB_AWAIT_VALUE = 1000,
};

constexpr const char* kDeviceNeeded = "Device number needed (1..16)";
constexpr const char* kTooDeep = "Blocks nested deeper than 100";

constexpr uint32_t bit(int a) { return uint32_t(1) << a; }

bool is_function(uint16_t cod) { return cod >= KW_FUNCTION_FIRST && cod <= KW_FUNCTION_LAST; }
bool is_whole(double v) { return std::trunc(v) == v; }

// Decimal text of a whole value, else the general format.
std::string number_text(double v) {
  if (is_whole(v) && std::fabs(v) < 1e15) return std::to_string(int64_t(v));
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.15g", v);
  return buf;
}

std::string time_of_day() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%H:%M:%S", &tm);
  return buf;
}

// Puts the caller's compile mode back however the compile ends.
class ModeGuard {
 public:
  explicit ModeGuard(int32_t* mode) : mode_(mode) {
    if (mode_) saved_ = std::exchange(*mode_, 2);
  }
  ~ModeGuard() {
    if (mode_) *mode_ = saved_;
  }
  ModeGuard(const ModeGuard&) = delete;
  ModeGuard& operator=(const ModeGuard&) = delete;

 private:
  int32_t* mode_;
  int32_t saved_ = 0;
};

// Attributes a header may carry by link code.
struct LinkRule {
  uint32_t required;
  uint32_t allowed;
};

}  // namespace

ScriptCompiler::ScriptCompiler(ScriptTree& tree, VarNames& var_names,
                               const LanguageStrings& language_strings)
    : tree_(tree), var_names_(var_names), language_strings_(language_strings) {}

void ScriptCompiler::compile_script(const std::string& path) {
  ModeGuard guard(compilamodo_);
  begin(path);
  std::string error;
  const std::string source = read_source_file(path, &error);
  if (!error.empty()) {
    release();
    throw std::runtime_error(error);
  }
  run(source);
}

void ScriptCompiler::compile_text(std::string_view source, std::string_view path) {
  ModeGuard guard(compilamodo_);
  begin(path);
  run(source);
}

void ScriptCompiler::begin(std::string_view path) {
  failed_ = true;
  start_ = std::chrono::steady_clock::now();
  release();
  log_.clear();
  log_.push_back(status_text_);
  log_.push_back("Open file \"" + std::string(path) + "\"");
  log_.push_back(time_of_day());
  log_.push_back("Phase 1");
}

void ScriptCompiler::run(std::string_view source) {
  try {
    split_lines(source);
    declared_vars_.reset();
    log_.push_back("  .OK.");
    log_.push_back(" ");
    log_.push_back("Phase 2");
    phase2();
    phase3();
    finish();
  } catch (const CompileError& e) {
    // Phase 2 stopped: the command nodes built so far show their text, except function
    // lines, which only get it in phase 3.
    report(e);
    set_phase2_texts(0, var_names_);
  } catch (const StopCompile&) {  // phase 3 stopped, its lines already logged
  }
  release();
}

void ScriptCompiler::release() {
  std::vector<std::string_view>().swap(line_texts_);
  lines_.clear();
  std::vector<std::string>().swap(reference_list_);
  std::unordered_map<std::string, int32_t>().swap(name_table_);
  block_stack_.clear();
  std::vector<BuiltNode>().swap(built_);
}

void ScriptCompiler::split_lines(std::string_view source) {
  // Lines are cut into tokens as phase 2 takes them: holding the tokens of every line at
  // once would cost the largest script many megabytes of fresh memory for nothing.
  line_texts_ = SplitLines(source);
  built_.reserve(line_texts_.size());  // at most one node per line
}

void ScriptCompiler::phase2() {
  previous_state_ = ST_IGNORED;
  block_stack_.clear();
  for (line_index_ = 0; line_index_ < line_texts_.size(); ++line_index_) {
    lines_.reset();
    tokenize_line(line_texts_[line_index_], lines_);
    const auto tokens = lines_.line(0);
    line_state_ = ST_IGNORED;
    if (!tokens.empty()) {
      first_token(tokens[0]);
      for (size_t i = 1; i < tokens.size(); ++i) next_token(tokens[i]);
    }
    line_end();
    if (line_state_ != ST_IGNORED) previous_state_ = line_state_;
  }
  if (!block_stack_.empty()) {
    line_index_ = line_texts_.size();
    line_error(103);
  }
  log_.push_back("  .OK.");
  log_.push_back("");
  log_.push_back("Phase 3");
}

// ---- tokens ----

Operand ScriptCompiler::operand(const ttokens& t) { return token_operand(t, reference_list_); }

void ScriptCompiler::set_operand(int index, const Operand& op) {
  lin_.vari[index] = op.kind;
  lin_.valor[index] = op.value;
  if (op.reference) references_ |= uint8_t(1u << index);
  else references_ &= uint8_t(~(1u << index));
}

void ScriptCompiler::first_token(const ttokens& t) {
  lin_ = c_lin{};
  lin_.activo = true;
  references_ = 0;
  is_if_ = false;
  sub_state_ = 0;
  switch (t.cod) {
    case KW_VAR:
      line_state_ = ST_HEADER;
      sub_state_ = SUB_NUMBER;
      given_.reset();
      var_ = c_var{};
      var_.activo = true;
      offset_value_ = 0;
      break;
    case KW_IF:
      line_state_ = ST_EXPRESSION;
      is_if_ = true;
      if (block_stack_.empty()) token_error(74, t);
      lin_.vari[0] = OPERAND_FLAG;  // placeholder, dropped at the line end
      lin_.valor[0] = 0;
      break;
    case KW_ELSE:
      line_state_ = ST_ELSE;
      if (block_stack_.empty()) token_error(74, t);
      break;
    case KW_CALL:
      line_state_ = ST_CALL;
      if (block_stack_.empty()) token_error(74, t);
      break;
    case KW_OPEN:
      line_state_ = ST_OPEN;
      break;
    case KW_CLOSE:
      line_state_ = ST_CLOSE;
      break;
    case KW_NONE: {
      line_state_ = ST_TARGET;
      const Operand op = operand(t);
      if (op.kind == OPERAND_NONE || op.kind == OPERAND_CONSTANT) token_error(73, t);
      if (block_stack_.empty()) token_error(74, t);
      set_operand(0, op);
      break;
    }
    default:
      line_state_ = ST_IGNORED;
      break;
  }
}

void ScriptCompiler::next_token(const ttokens& t) {
  const auto comment = [&] {
    saved_state_ = line_state_;
    line_state_ = ST_COMMENT;
  };
  const bool target_is_number = lin_.vari[0] == OPERAND_REGISTER || lin_.vari[0] == OPERAND_VARIABLE;

  switch (line_state_) {
    case ST_HEADER:
      if (!block_stack_.empty()) token_error(74, t);
      pump();
      header_token(t);
      return;

    case ST_TARGET:
      if (t.cod != KW_EQ) token_error(88, t);
      line_state_ = ST_EXPRESSION;
      return;

    case ST_EXPRESSION:
      if (is_function(t.cod) && !is_if_) {
        lin_.funcion = t.cod - 300;
        line_state_ = ST_FUNCTION;
      } else if (t.cod == KW_NONE) {
        const Operand op = operand(t);
        if (op.kind == OPERAND_NONE) token_error(92, t);
        set_operand(1, op);
        if (op.kind == OPERAND_FLAG && target_is_number) token_error(91, t);
        line_state_ = ST_SOURCE;
      } else {
        token_error(93, t);
      }
      return;

    case ST_SOURCE: {
      if (t.cod == KW_COMMENT) return comment();
      if (operand(t).kind != OPERAND_NONE) token_error(92, t);
      const bool arithmetic = t.cod >= KW_PLUS && t.cod <= KW_DIVIDE;
      if (lin_.vari[0] == OPERAND_FLAG) {  // every IF line, and a flag target
        if (arithmetic) token_error(94, t);
        if (lin_.vari[1] == OPERAND_FLAG && t.cod != KW_AND && t.cod != KW_OR) token_error(94, t);
        // Only AND, OR and the comparisons give an operator here.
        if (t.cod < KW_AND || t.cod > KW_LE) token_error(92, t);
        lin_.operador = t.cod - 100 - (is_if_ ? 4 : 0);
      } else {
        if (t.cod < KW_PLUS || t.cod > KW_OR) token_error(92, t);
        lin_.operador = t.cod - 100;
      }
      line_state_ = ST_OPERATOR;
      return;
    }

    case ST_OPERATOR: {
      const Operand op = operand(t);
      if (op.kind == OPERAND_NONE) token_error(90, t);
      set_operand(2, op);
      if (op.kind == OPERAND_FLAG && target_is_number) token_error(91, t);
      line_state_ = ST_SECOND_SOURCE;
      return;
    }

    case ST_SECOND_SOURCE:
    case ST_CALL_ARGUMENT:
    case ST_THREE_ARGUMENTS:
    case ST_ELSE:
      if (t.cod == KW_COMMENT) return comment();
      token_error(87, t);

    case ST_FUNCTION:
    case ST_ONE_ARGUMENT:
    case ST_TWO_ARGUMENTS: {
      if (line_state_ != ST_FUNCTION && t.cod == KW_COMMENT) return comment();
      const Operand op = operand(t);
      if (op.kind == OPERAND_NONE) token_error(90, t);
      const int slot = line_state_ - ST_FUNCTION + 1;  // arguments are operands 2 to 4
      set_operand(slot, op);
      line_state_ += 1;
      return;
    }

    case ST_CALL: {
      if (t.cod != KW_NONE) token_error(89, t);
      const Operand op = operand(t);
      if (op.kind != OPERAND_VARIABLE) token_error(89, t);
      set_operand(0, op);
      line_state_ = ST_CALL_TARGET;
      return;
    }

    case ST_CALL_TARGET: {
      if (t.cod == KW_COMMENT) return comment();
      const Operand op = operand(t);
      if (op.kind == OPERAND_NONE) token_error(90, t);
      set_operand(1, op);
      if (op.kind == OPERAND_FLAG) token_error(91, t);
      line_state_ = ST_CALL_ARGUMENT;
      return;
    }

    case ST_COMMENT:
      lin_.comments = fit_field(t.nombre, kCommentsMax);
      line_state_ = saved_state_;
      return;

    default:  // a brace line, or a keyword that begins no line form
      token_error(74, t);
  }
}

double ScriptCompiler::header_number(const ttokens& t, int not_number_entry) {
  const Operand op = operand(t);
  if (op.kind != OPERAND_CONSTANT) token_error(not_number_entry, t);
  if (!is_whole(op.value)) token_error(77, t);
  return op.value;
}

void ScriptCompiler::header_token(const ttokens& t) {
  if (sub_state_ == SUB_NUMBER) {
    const double n = header_number(t, 75);
    if (n < 0 || n > kVariableCount - 1) token_error(78, t);
    var_.nvar = int32_t(n);
    given_.set(A_NUMBER);
    sub_state_ = SUB_ATTRIBUTE;
    return;
  }
  if (sub_state_ == SUB_DESCRIPTION) {
    var_.desc = fit_field(t.nombre, kDescMax);
    sub_state_ = SUB_ATTRIBUTE;
    return;
  }
  if (sub_state_ >= SUB_AWAIT_VALUE) {
    header_value(t);
    sub_state_ = SUB_ATTRIBUTE;
    return;
  }

  Attr attr;
  switch (t.cod) {
    case KW_STATIC:
      if (given_[A_STATIC]) token_error(79, t);
      given_.set(A_STATIC);
      var_.nvar = -var_.nvar;
      return;
    case KW_COMMENT:
      sub_state_ = SUB_DESCRIPTION;
      return;
    case KW_LINK: attr = A_LINK; break;
    case KW_TYPE: attr = A_TYPE; break;
    case KW_INPUT: attr = A_INPUT; break;
    case KW_OUTPUT: attr = A_OUTPUT; break;
    case KW_POSL: attr = A_POSL; break;
    case KW_POSC: attr = A_POSC; break;
    case KW_POSR: attr = A_POSR; break;
    case KW_DIGIT: attr = A_DIGIT; break;
    case KW_NUMBERS: attr = A_NUMBERS; break;
    case KW_ACELERATION: attr = A_ACELERATION; break;
    case KW_VALUE: attr = A_VALUE; break;
    case KW_OFFSET: attr = A_OFFSET; break;
    case KW_LENGTH: attr = A_LENGTH; break;
    case KW_NAME: attr = A_NAME; break;
    case KW_DEVICE: attr = A_DEVICE; break;
    default: token_error(76, t);
  }
  const bool twice = (attr == A_INPUT || attr == A_OUTPUT) ? (given_[A_INPUT] || given_[A_OUTPUT])
                                                           : given_[attr];
  if (twice) token_error(79, t);
  given_.set(attr);
  sub_state_ = SUB_AWAIT_VALUE + t.cod;
}

void ScriptCompiler::header_value(const ttokens& t) {
  const auto ranged = [&](double lo, double hi) {
    const double n = header_number(t, 84);
    if (n < lo || n > hi) token_error(85, t);
    return int32_t(n);
  };
  switch (sub_state_ - SUB_AWAIT_VALUE) {
    case KW_LINK:
      if (t.cod < KW_LINK_FIRST || t.cod > KW_LINK_LAST) token_error(80, t);
      var_.link = t.cod - 199;
      return;
    case KW_TYPE:
      if (t.cod != KW_NONE) token_error(81, t);
      if (t.nombre.size() > kTipoMax) token_error(82, t);
      // Stored upper-case: the run time reads the letter, and "Type x" means "Type X".
      var_.tipo = upper_ascii(t.nombre);
      return;
    case KW_INPUT:
      if (!t.nombre.empty() && t.nombre[0] == '#') {
        if (t.nombre.size() != 2 || t.nombre[1] < '0' || t.nombre[1] > '9') token_error(84, t);
        const int d = t.nombre[1] - '0';
        if (d < 1 || d > 4) token_error(83, t);
        var_.entrada = d;
        var_.tipo = "U";
        return;
      }
      var_.entrada = ranged(0, 287);
      return;
    case KW_OUTPUT: var_.entrada = ranged(0, 255); return;
    case KW_POSL: var_.posi = ranged(0, 1023); return;
    case KW_POSC: var_.posc = ranged(0, 65535); return;
    case KW_POSR: var_.posd = ranged(0, 1023); return;
    case KW_DIGIT: var_.digito1 = ranged(0, 255); return;
    case KW_NUMBERS: var_.cifras = ranged(0, 63); return;
    case KW_ACELERATION: var_.aceleracion = ranged(0, 1023); return;
    case KW_VALUE:
      var_.valori = ranged(-2147483647.0, 2147483646.0);
      var_.valori_b = true;
      return;
    case KW_OFFSET: {
      const Operand op = operand(t);
      int64_t value;
      if (op.kind == OPERAND_CONSTANT) {
        if (!is_whole(op.value)) token_error(77, t);
        if (op.value < 0 || op.value > 65535) token_error(85, t);
        value = int64_t(op.value);
      } else {
        const auto n = read_integer_text(t.nombre);
        if (!n) token_error(84, t);
        value = *n;
      }
      if (value < 0 || value > 65535) token_error(85, t);
      offset_value_ = int32_t(value);
      var_.varl = std::to_string(value);
      return;
    }
    case KW_LENGTH: {
      const double n = header_number(t, 84);
      if (n != 1 && n != 2 && n != 4 && n != 8) token_error(86, t);
      var_.longitud = int32_t(n);
      return;
    }
    case KW_NAME:
      if (t.nombre.size() > kNombreMax) token_error(82, t);
      if (!name_is_valid(t.nombre)) token_error(117, t);
      var_.nombre = std::string(t.nombre);
      return;
    case KW_DEVICE: {
      const double n = header_number(t, 84);
      if (var_.link == LINK_VJOY) {
        if (n < 1 || n > 16) token_error_text(kDeviceNeeded, t);
      } else if (n < 0 || n > 127) {
        token_error(85, t);
      }
      var_.device = int32_t(n);
      return;
    }
    default:
      return;
  }
}

// ---- line ends ----

void ScriptCompiler::line_end() {
  const auto after_owner = [&] {
    return previous_state_ == ST_HEADER || previous_state_ == ST_IF_LINE ||
           previous_state_ == ST_ELSE;
  };
  switch (line_state_) {
    case ST_IGNORED:
      return;
    case ST_HEADER:
      header_end();
      return;
    case ST_OPEN:
      if (!after_owner()) line_error(98);
      if (block_stack_.size() >= kMaxBlockDepth) line_error_text(kTooDeep);
      block_stack_.push_back(tree_.selected());
      return;
    case ST_CLOSE:
      if (after_owner() || block_stack_.empty()) line_error(99);
      tree_.select(block_stack_.back());
      block_stack_.pop_back();
      return;
    case ST_ELSE:
      make_command_node(LINE_ELSE);
      return;
    case ST_SOURCE:
    case ST_SECOND_SOURCE:
      if (is_if_) {
        for (int i = 0; i < 3; ++i) {
          lin_.vari[i] = lin_.vari[i + 1];
          lin_.valor[i] = lin_.valor[i + 1];
        }
        lin_.vari[3] = OPERAND_NONE;
        lin_.valor[3] = 0;
        references_ >>= 1;
        make_command_node(LINE_IF);
        line_state_ = ST_IF_LINE;
      } else {
        make_command_node(LINE_ASSIGN);
      }
      return;
    case ST_CALL_TARGET:
    case ST_CALL_ARGUMENT:
      make_command_node(LINE_CALL);
      return;
    case ST_ONE_ARGUMENT:
    case ST_TWO_ARGUMENTS:
    case ST_THREE_ARGUMENTS:
      check_function();
      make_command_node(LINE_FUNCTION);
      return;
    default:  // the line stops where more must follow
      line_error(102);
  }
}

void ScriptCompiler::header_end() {
  // A header inside a block that holds "Var" alone never reaches the token check.
  if (!block_stack_.empty()) line_error(74);
  // A header that stops where its number or an attribute's value must follow.
  if (sub_state_ == SUB_NUMBER || sub_state_ >= SUB_AWAIT_VALUE) line_error(102);
  pump();
  check_link_rules();
  if (var_.link == LINK_FSUIPC_OUT || var_.link == LINK_FSUIPC_IN ||
      var_.link == LINK_FSUIPC_INOUT) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "$%04X", unsigned(offset_value_) & 0xFFFFu);
    var_.varl = buf;
  } else if (var_.link == LINK_KOVP) {
    if (offset_value_ > 9999) line_error(96);
    if (var_.device != 0 && var_.device != 1) line_error(85);
  }
  const int32_t number = var_.nvar < 0 ? -var_.nvar : var_.nvar;
  if (declared_vars_[size_t(number)]) line_error_text(std::to_string(number) + " - " + entry(97));
  std::string key;
  if (!var_.nombre.empty()) {
    key.reserve(var_.nombre.size() + 1);
    key.push_back('&');
    key.append(upper_ascii(var_.nombre));
    if (name_table_.count(key)) line_error_text(var_.nombre + " - " + entry(97));
  }

  ScriptNode* node = tree_.crear_nuevo_nodo();
  var_.padre = 0;
  declared_vars_.set(size_t(number));
  node->var = var_;
  node->text = cabecera_var(var_);
  tree_.carga_index_var();
  if (!key.empty()) name_table_.emplace(std::move(key), number);
  built_.push_back({node, 0, static_cast<uint32_t>(line_index_ + 1)});
}

void ScriptCompiler::check_link_rules() {
  enum : uint32_t {
    VALUE = bit(A_VALUE), OFFSET = bit(A_OFFSET), LENGTH = bit(A_LENGTH),
    DEVICE = bit(A_DEVICE), INPUT = bit(A_INPUT), OUTPUT = bit(A_OUTPUT), TYPE = bit(A_TYPE),
    DIGIT = bit(A_DIGIT), NUMBERS = bit(A_NUMBERS), ACEL = bit(A_ACELERATION),
    POSL = bit(A_POSL), POSC = bit(A_POSC), POSR = bit(A_POSR),
    POSITIONS = POSL | POSC | POSR,
  };
  static constexpr LinkRule rules[kLinkCodeCount] = {
      /* 0 */ {0, VALUE},
      /* 1 FSUIPC_OUT */ {OFFSET | LENGTH, VALUE | TYPE | NUMBERS},
      /* 2 FSUIPC_IN */ {OFFSET | LENGTH, TYPE | NUMBERS},
      /* 3 KOVP */ {OFFSET, DEVICE | VALUE},
      /* 4 VARDO_SW */ {INPUT, DEVICE | TYPE},
      /* 5 VARDO_OUT */ {OUTPUT, DEVICE | VALUE},
      /* 6 VARDO_DISPLAY */ {DIGIT | NUMBERS, DEVICE | TYPE | VALUE},
      /* 7 VARDO_ENCODER */ {INPUT | ACEL, DEVICE | TYPE},
      /* 8 VARDO_ANALOGIC */ {INPUT | POSITIONS, DEVICE},
      /* 9 VARDO_SERVO */ {OUTPUT | POSITIONS, DEVICE | TYPE | VALUE},
      /* 10 VARDO_MOTOR */ {OUTPUT | ACEL, DEVICE | TYPE | VALUE},
      /* 11 SUBRUTINE */ {0, VALUE},
      /* 12 FSUIPC_INOUT */ {OFFSET | LENGTH, VALUE | TYPE | NUMBERS},
      /* 13 USB_PUSHPAD */ {0, DEVICE | TYPE},
      /* 14 USB_GAUGEDRIVE */ {0, DEVICE | OUTPUT | TYPE | POSITIONS},
      /* 15 USB_TILTARM */ {0, DEVICE | OUTPUT | TYPE | POSITIONS},
      /* 16 USB_CLICKBOX */ {0, DEVICE | OUTPUT},
      /* 17 SOUND */ {0, TYPE},
      /* 18 KEYS */ {0, 0},
      /* 19 USB_ANALOGIC */ {0, DEVICE | INPUT | POSITIONS},
      /* 20 USB_SPINWHEEL */ {0, DEVICE | OUTPUT},
      /* 21 VARDO_KEYS */ {0, DEVICE | TYPE},
      /* 22 VARDO_CONFIG */ {OUTPUT, DEVICE | VALUE},
      /* 23 VJOY */ {INPUT | DEVICE, TYPE},
  };
  const uint32_t always = bit(A_NUMBER) | bit(A_STATIC) | bit(A_NAME) | bit(A_LINK);
  const uint32_t given = uint32_t(given_.to_ulong());
  const int32_t link = var_.link;  // 0..23: only link keywords set it
  const LinkRule& rule = rules[link];

  if (given & ~(rule.required | rule.allowed | always)) line_error(95);
  if (link == LINK_FSUIPC_OUT || link == LINK_FSUIPC_IN || link == LINK_FSUIPC_INOUT) {
    if ((given & TYPE) && (var_.longitud == 8 || var_.tipo != "1")) line_error(95);
    if ((given & NUMBERS) && var_.longitud != 8) line_error(95);
  }
  if (link == LINK_VJOY) {
    if (!(given & INPUT)) line_error(95);
    // Also a device given before "Link VJOY", which its value alone let through: every
    // text the system writes of a header puts the link first, and would not compile back.
    if (!(given & DEVICE) || var_.device < 1 || var_.device > 16) line_error_text(kDeviceNeeded);
  }
  if ((given & rule.required) != rule.required) line_error(95);
}

void ScriptCompiler::check_function() {
  enum : uint32_t {
    R = bit(OPERAND_REGISTER), F = bit(OPERAND_FLAG), V = bit(OPERAND_VARIABLE),
    K = bit(OPERAND_CONSTANT), NUM = R | V, ARG = R | V | K, ANY = R | F | V | K,
  };
  struct FunctionRule {
    uint32_t target;
    uint32_t arguments;
    bool whole;
  };
  static constexpr FunctionRule rules[kFunctionCount + 1] = {
      {0, 0, false},
      /* ROUND */ {NUM, ARG, false},     /* NOT */ {F, F, false},
      /* SETBIT */ {V, ARG, true},       /* CLEARBIT */ {V, ARG, true},
      /* TOGGLE */ {V, ARG, true},       /* TIMER */ {V, ARG, true},
      /* ABS */ {NUM, ARG, false},       /* TRUNC */ {NUM, ARG, false},
      /* TESTBIT */ {ANY, ARG, true},    /* TOBCD */ {NUM, ARG, false},
      /* FROMBCD */ {NUM, ARG, false},   /* ROTATE */ {NUM, ARG, false},
      /* CHANGEBIT */ {V, ARG, true},    /* CHANGEBITN */ {V, ARG, true},
      /* LIMIT */ {NUM, ARG, false},     /* DIV */ {NUM, ARG, true},
      /* MOD */ {NUM, ARG, true},        /* DELAY */ {V, ARG, true},
      /* LOGN */ {NUM, ARG, false},      /* RANDOM */ {NUM, ARG, true},
      /* POWER */ {NUM, ARG, false},     /* COS */ {NUM, ARG, false},
      /* SIN */ {NUM, ARG, false},       /* SETSOUND */ {R, ARG, false},
      /* ARCT */ {NUM, ARG, false},
  };
  const int32_t f = lin_.funcion;  // 1..25: only function keywords set it
  const int arguments = line_state_ - ST_FUNCTION;
  if (kFunctions[f].arguments != arguments) line_error(100);
  const FunctionRule& rule = rules[f];
  if (!(rule.target & bit(lin_.vari[0]))) line_error(91);
  for (int i = 1; i <= arguments; ++i)
    if (!(rule.arguments & bit(lin_.vari[i]))) line_error(91);
  if (rule.whole)
    for (int i = 1; i <= arguments; ++i)
      if (lin_.vari[i] == OPERAND_CONSTANT && !is_whole(lin_.valor[i])) line_error(101);
}

void ScriptCompiler::make_command_node(int32_t tipo) {
  tree_.select(block_stack_.back());  // command lines only begin inside a block
  ScriptNode* node = tree_.crea_rama_hijo();
  lin_.tipo = tipo;
  lin_.padre = 0;
  node->lin = lin_;
  tree_.carga_index_lin();
  built_.push_back({node, references_, static_cast<uint32_t>(line_index_ + 1)});
}

// ---- phase 3 ----

void ScriptCompiler::phase3() {
  const auto names_before = std::make_unique<VarNames>(var_names_);
  var_names_.actualiza_varnom(tree_);
  for (size_t k = 0; k < built_.size(); ++k) {
    ScriptNode* node = built_[k].node;
    if (node->is_variable()) {
      pump();
      continue;
    }
    c_lin rec = node->lin;
    for (int i = 0; i < 4; ++i) {
      if (rec.vari[i] != OPERAND_VARIABLE) continue;
      if (built_[k].references & (1u << i)) {
        const std::string& ref = reference_list_[size_t(-rec.valor[i]) - 1];
        const auto it = name_table_.find(ref);
        if (it == name_table_.end()) {
          log_.push_back(entry(116));
          log_.push_back(" ==> " + ref);
          report_phase3_line(k);
          set_phase2_texts(k, *names_before);
          throw StopCompile{};
        }
        rec.valor[i] = it->second;
      }
      const double v = rec.valor[i];
      if (!(v >= 0 && v < kVariableCount) || !declared_vars_[size_t(v)]) {
        log_.push_back(entry(104));
        // The number that was looked up: the value without its fraction.
        log_.push_back(" ==> V" + number_text(v >= 0 ? std::trunc(v) : v));
        report_phase3_line(k);
        set_phase2_texts(k, *names_before);
        throw StopCompile{};
      }
    }
    node->lin = rec;
    node->text = cabecera_var2(rec, var_names_);
  }
}

void ScriptCompiler::set_phase2_texts(size_t from, const VarNames& names) {
  for (size_t k = from; k < built_.size(); ++k) {
    ScriptNode* node = built_[k].node;
    if (!node->is_variable() && node->lin.tipo != LINE_FUNCTION)
      node->text = cabecera_var2(node->lin, names);
  }
}

void ScriptCompiler::finish() {
  failed_ = false;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - start_)
                      .count();
  log_.push_back("  .OK.");
  log_.push_back("");
  log_.push_back("Total file lines : " + std::to_string(line_texts_.size()));
  log_.push_back("Total KOVO vars  : " + std::to_string(tree_.variables().size()));
  log_.push_back("Time = " + std::to_string((ms / 60000) % 60) + ":" +
                 std::to_string((ms / 1000) % 60) + "," + std::to_string(ms % 1000));
}

// ---- errors ----

void ScriptCompiler::token_error(int entry_number, const ttokens& t) {
  throw CompileError{entry(entry_number), true, std::string(t.nombre)};
}

void ScriptCompiler::token_error_text(std::string message, const ttokens& t) {
  throw CompileError{std::move(message), true, std::string(t.nombre)};
}

void ScriptCompiler::line_error(int entry_number) {
  throw CompileError{entry(entry_number), false, {}};
}

void ScriptCompiler::line_error_text(std::string message) {
  throw CompileError{std::move(message), false, {}};
}

std::string_view ScriptCompiler::read_source_line(size_t number) const {
  return number >= 1 && number <= line_texts_.size() ? line_texts_[number - 1] : std::string_view{};
}

void ScriptCompiler::report(const CompileError& e) {
  log_.push_back("ERROR! - " + e.message);
  log_.push_back("Line: " + std::to_string(line_index_ + 1) + " " +
                 std::string(read_source_line(line_index_ + 1)));
  if (line_origin_) {
    std::string origin = line_origin_(line_index_ + 1);
    if (!origin.empty()) log_.push_back(std::move(origin));
  }
  if (e.with_token) log_.push_back(" ==> " + e.token);
}

void ScriptCompiler::report_phase3_line(size_t k) {
  if (!line_origin_) return;
  const size_t line = built_[k].line;
  log_.push_back("Line: " + std::to_string(line) + " " + std::string(read_source_line(line)));
  std::string origin = line_origin_(line);
  if (!origin.empty()) log_.push_back(std::move(origin));
}

}  // namespace kovo
