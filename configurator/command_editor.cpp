#include "command_editor.h"

#include <algorithm>
#include <cstdio>

#include "editor_check.h"
#include "lexer.h"

namespace kovo {
namespace {

using F = CmdField;

std::string four_digits(int32_t n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d", n);
  return buf;
}

template <size_t N>
std::vector<std::string> texts(const std::array<std::string_view, N>& a) {
  return std::vector<std::string>(a.begin(), a.end());
}

struct FunctionRow {
  int target_mode;
  int arguments;  // slots 2.. filled
};
FunctionRow function_row(int32_t code) {
  switch (code) {
    case FN_NOT: return {999, 0};
    case FN_SETBIT: case FN_CLEARBIT: case FN_TOGGLE: return {888, 1};
    case FN_TIMER: return {888, 3};
    case FN_TESTBIT: return {0, 2};
    case FN_ROTATE: case FN_LIMIT: return {100, 3};
    case FN_CHANGEBIT: case FN_CHANGEBITN: case FN_DELAY: return {888, 2};
    case FN_DIV: case FN_MOD: case FN_RANDOM: case FN_POWER: return {100, 2};
    case FN_SETSOUND: return {500, 3};
    default: return {100, 1};
  }
}

// A text that would change the line's shape (a blank, a comma, a comment or a brace)
// is no operand.
bool plain_operand(const std::string& s) {
  return s.find_first_of(" ,/{}\t") == std::string::npos;
}

}  // namespace

std::vector<std::string> fill_operand_list(const ScriptTree& tree, int mode, const ScriptNode* own) {
  std::vector<std::string> out{""};
  if (mode != 888 && mode != 889 && mode != 999) out.insert(out.end(), {"L0", "L1", "L2"});
  if (mode < 100 || mode == 999) out.insert(out.end(), {"C0", "C1", "C2"});
  if (mode == 500 || mode == 999) return out;
  std::vector<std::string> vars;
  for (const auto& v : tree.variables()) {
    if (!v->var.activo) continue;
    if (v.get() == own && mode != 0 && mode != 100) continue;
    if (mode == 889 && v->var.link != LINK_SUBRUTINE) continue;
    const int64_t n = AbsoluteVarNumber(v->var.nvar);
    if (n >= kVariableCount) continue;  // a damaged record no line can name
    vars.push_back(v->var.nombre.empty() ? "V" + four_digits(int32_t(n)) : "&" + v->var.nombre);
  }
  std::stable_sort(vars.begin(), vars.end(), [](const std::string& a, const std::string& b) {
    return upper_ascii(a) < upper_ascii(b);
  });
  out.insert(out.end(), vars.begin(), vars.end());
  return out;
}

CommandEditor::CommandEditor(ScriptTree& tree, VarNames& names, const LanguageStrings& lang)
    : tree_(tree), names_(names), lang_(lang) {}

ScriptNode* CommandEditor::owner() const {
  ScriptNode* n = node_;
  while (n && n->parent) n = n->parent;
  return n;
}

void CommandEditor::open(ScriptNode& node) {
  node_ = &node;
  error_.clear();
  names_.actualiza_varnom(tree_);
  working_ = node.lin;
  if (working_.activo) {
    set_kind(working_.tipo);
    load();
  } else {
    clear_editor();
    kind_ = 0;
  }
}

void CommandEditor::clear_editor() {
  for (auto& f : fields_) f = CmdFieldState{};
  field(F::Function).items = {""};
  for (int32_t i = 1; i <= kFunctionCount; ++i)
    field(F::Function).items.emplace_back(kFunctions[size_t(i)].name);
  field(F::AssignOperator).items = texts(kAssignOperatorTexts);
  field(F::IfOperator).items = texts(kCompareTexts);
  function_ = 0;
  comment_.clear();
}

void CommandEditor::enable(CmdField f, int mode) {
  auto& s = field(f);
  s.enabled = true;
  s.text.clear();
  // The line's own variable is its parent; a line under an IF or ELSE line has none.
  const ScriptNode* own = node_ && node_->parent && node_->parent->is_variable() ? node_->parent : nullptr;
  if (mode >= 0) s.items = fill_operand_list(tree_, mode, own);
}

void CommandEditor::choose_kind(int32_t kind) {
  // A saved IF or ELSE line keeps its kind. The stored record decides, not the working
  // copy, which follows every choice made in the dialog.
  if (node_ && node_->lin.activo && (node_->lin.tipo == LINE_IF || node_->lin.tipo == LINE_ELSE) &&
      kind != node_->lin.tipo) {
    kind_ = node_->lin.tipo;
    return;
  }
  set_kind(kind);
}

void CommandEditor::set_kind(int32_t kind) {
  const std::string comment = comment_;
  clear_editor();
  comment_ = comment;
  if (kind < 0 || kind > LINE_CALL) kind = 0;
  kind_ = kind;
  if (kind == 0) return;
  working_.tipo = kind;
  switch (kind) {
    case LINE_ASSIGN:
      enable(F::AssignTarget, 0);
      enable(F::AssignSource1, 0);
      enable(F::AssignOperator, -1);
      enable(F::AssignSource2, 0);
      break;
    case LINE_FUNCTION:
      field(F::Function).enabled = true;
      set_function_operands(working_.funcion);
      break;
    case LINE_IF:
      enable(F::IfLeft, 0);
      enable(F::IfOperator, -1);
      enable(F::IfRight, 0);
      break;
    case LINE_CALL:
      enable(F::FnTarget, 889);
      enable(F::FnArg2, 100);
      break;
    default: break;
  }
}

void CommandEditor::choose_function(int32_t code) {
  if (kind_ != LINE_FUNCTION) return;
  set_function_operands(code);
}

void CommandEditor::set_function_operands(int32_t code) {
  if (code < 0 || code > kFunctionCount) code = 0;
  function_ = code;
  working_.funcion = code;
  for (F f : {F::FnTarget, F::FnArg2, F::FnArg3, F::FnArg4, F::IfLeft, F::IfOperator, F::IfRight}) {
    field(f).enabled = false;
    field(f).text.clear();
    field(f).items.clear();
  }
  field(F::Function).text = code ? std::string(kFunctions[size_t(code)].name) : std::string();
  if (code == 0) return;
  const FunctionRow row = function_row(code);
  enable(F::FnTarget, row.target_mode);
  const F args[] = {F::FnArg2, F::FnArg3, F::FnArg4};
  for (int i = 0; i < row.arguments; ++i) enable(args[i], 100);
}

void CommandEditor::load() {
  comment_ = working_.comments;
  auto text = [&](int slot) { return operand_text(working_.vari[slot], working_.valor[slot], names_); };
  auto put = [&](CmdField f, int slot) {
    std::string t = text(slot);
    if (t == " ") t.clear();
    field(f).text = t;
  };
  switch (working_.tipo) {
    case LINE_ASSIGN:
      put(F::AssignTarget, 0);
      put(F::AssignSource1, 1);
      put(F::AssignSource2, 2);
      if (working_.operador >= 0 && working_.operador <= OP_LE)
        field(F::AssignOperator).text = kAssignOperatorTexts[size_t(working_.operador)];
      break;
    case LINE_FUNCTION: {
      put(F::FnTarget, 0);
      const F args[] = {F::FnArg2, F::FnArg3, F::FnArg4};
      for (int i = 0; i < 3; ++i)
        if (field(args[i]).enabled) put(args[i], i + 1);
      break;
    }
    case LINE_IF:
      put(F::IfLeft, 0);
      put(F::IfRight, 1);
      if (working_.operador >= 0 && working_.operador <= CMP_LE)
        field(F::IfOperator).text = kCompareTexts[size_t(working_.operador)];
      break;
    case LINE_CALL:
      put(F::FnTarget, 0);
      put(F::FnArg2, 1);
      break;
    default: break;
  }
}

std::string CommandEditor::line_text() const {
  // A "$" whole number is written in decimal, the only form the language reads.
  auto t = [this](CmdField f) {
    const std::string& text = field(f).text;
    if (!text.empty() && text[0] == '$')
      if (const auto n = read_editor_integer(text)) return std::to_string(*n);
    return text;
  };
  std::string line;
  switch (kind_) {
    case LINE_ASSIGN:
      line = t(F::AssignTarget) + " = " + t(F::AssignSource1);
      if (!t(F::AssignOperator).empty() || !t(F::AssignSource2).empty())
        line += " " + t(F::AssignOperator) + " " + t(F::AssignSource2);
      break;
    case LINE_FUNCTION: {
      if (function_ == 0) return {};
      const std::string name(kFunctions[size_t(function_)].name);
      if (function_ == FN_NOT) {
        line = t(F::FnTarget) + " = NOT " + t(F::FnTarget);
        break;
      }
      line = t(F::FnTarget) + " = " + name + " " + t(F::FnArg2);
      const int n = kFunctions[size_t(function_)].arguments;
      if (n >= 2) line += " ," + t(F::FnArg3);
      if (n >= 3) line += " ," + t(F::FnArg4);
      break;
    }
    case LINE_IF: line = "IF " + t(F::IfLeft) + " " + t(F::IfOperator) + " " + t(F::IfRight); break;
    case LINE_ELSE: line = "ELSE"; break;
    case LINE_CALL:
      line = "CALL " + t(F::FnTarget);
      if (!t(F::FnArg2).empty()) line += ", " + t(F::FnArg2);
      break;
    default: return {};
  }
  const std::string comment = fit_field(comment_, kCommentsMax);
  if (!comment.empty()) line += "     // " + comment;
  return line;
}

bool CommandEditor::accept() {
  error_.clear();
  if (!node_) return false;
  if (kind_ == 0) return true;
  for (size_t i = 0; i < kCmdFieldCount; ++i) {
    const auto& f = fields_[i];
    if (f.enabled && !plain_operand(f.text)) {
      error_ = lang_[94] + "\n ==> " + f.text;
      return false;
    }
  }
  if (kind_ == LINE_ELSE) {
    const auto& sibs = tree_.siblings(*node_);
    const size_t at = tree_.position(*node_);
    const ScriptNode* before = at > 0 ? sibs[at - 1].get() : nullptr;
    if (!before || before->is_variable() || !before->lin.activo || before->lin.tipo != LINE_IF) {
      error_ = lang_[74] + "\n ==> ELSE";
      return false;
    }
  }
  ScriptNode* own = owner();
  if (!own) return false;
  const auto compiled = compile_command_line(tree_, *own, line_text(), kind_, lang_);
  if (!compiled.record) {
    error_ = compiled.message;
    return false;
  }
  c_lin rec = *compiled.record;
  rec.activo = true;
  rec.padre = node_->lin.padre;
  node_->lin = rec;
  node_->text = cabecera_var2(rec, names_);
  return true;
}

}  // namespace kovo
