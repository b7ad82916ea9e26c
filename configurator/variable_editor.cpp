#include "variable_editor.h"

#include <cctype>
#include <climits>
#include <cmath>

#include "editor_check.h"
#include "lexer.h"

namespace kovo {
namespace {

using B = VarBox;

std::string decimal(int64_t n) { return std::to_string(n); }
std::string device_text(int32_t d) { return d == 0 ? std::string() : decimal(d); }

bool same_name(const std::string& a, const std::string& b) {
  return upper_ascii(a) == upper_ascii(b);
}

}  // namespace

VarLayout layout_for_link(int32_t link) {
  VarLayout l;
  auto on = [&l](std::initializer_list<B> boxes) {
    for (B b : boxes) l.enabled[size_t(b)] = true;
  };
  on({B::Number, B::Name, B::Desc});
  const auto positions = {B::PosL, B::PosC, B::PosR};
  switch (link) {
    case 0: on({B::Value}); break;
    case 1: case 12: on({B::Value, B::Offset, B::Length, B::Numbers, B::Type}); break;
    case 2: on({B::Offset, B::Length, B::Numbers, B::Type}); break;
    case 3: on({B::Value, B::Offset, B::Device}); break;
    case 4: on({B::Device, B::InOut, B::Type}); break;
    case 5: case 22: case 16: case 20: on({B::Device, B::InOut}); break;
    case 6: on({B::Device, B::Type, B::Digit, B::Numbers}); break;
    case 7: case 10: on({B::Device, B::InOut, B::Type, B::Aceleration}); break;
    case 8: case 19: on({B::Device, B::InOut}); on(positions); break;
    case 9: case 15: on({B::Device, B::InOut, B::Type}); on(positions); break;
    case 13: case 21: on({B::Value, B::Device, B::Type}); break;
    case 14:
      on({B::Device, B::InOut, B::Type});
      on(positions);
      l.stepper_captions = true;
      break;
    case 17: on({B::Type}); break;
    case 23: on({B::Device, B::InOut, B::Type}); break;
    default: break;  // 11, 18: nothing more
  }
  return l;
}

VariableEditor::VariableEditor(ScriptTree& tree, VarNames& names, const LanguageStrings& lang)
    : tree_(tree), names_(names), lang_(lang) {}

void VariableEditor::open(ScriptNode& node) {
  node_ = &node;
  error_.clear();
  if (node.var.activo) {
    load(node.var);
  } else {
    set_link(0);
  }
}

void VariableEditor::reset() {
  for (auto& b : boxes_) b.clear();
  static_ = false;
}

void VariableEditor::set_link(int32_t link) {
  if (link < 0 || link >= kLinkCodeCount) link = 0;
  link_ = link;
  layout_ = layout_for_link(link);
  reset();
}

void VariableEditor::load(const c_var& v) {
  set_link(v.link);
  box(B::Number) = decimal(AbsoluteVarNumber(v.nvar));
  static_ = v.nvar < 0;
  box(B::Name) = v.nombre;
  box(B::Desc) = v.desc;
  if (v.valori_b && layout_.enabled[size_t(B::Value)]) box(B::Value) = decimal(v.valori);
  if (layout_.enabled[size_t(B::Device)]) box(B::Device) = device_text(v.device);
  switch (v.link) {
    case 1: case 2: case 12:
      box(B::Offset) = v.varl;
      box(B::Length) = decimal(v.longitud);
      if (v.longitud == 8) box(B::Numbers) = decimal(v.cifras);
      else box(B::Type) = v.tipo;
      return;
    case 3: box(B::Offset) = v.varl; return;
    case 6:
      box(B::Digit) = decimal(v.digito1);
      box(B::Numbers) = decimal(v.cifras);
      break;
    case 7: case 10: box(B::Aceleration) = decimal(v.aceleracion); break;
    case 8: box(B::InOut) = (v.tipo == "U" ? "#" : "") + decimal(v.entrada); break;
    default: break;
  }
  if (layout_.enabled[size_t(B::InOut)] && v.link != 8) box(B::InOut) = decimal(v.entrada);
  if (layout_.enabled[size_t(B::Type)]) box(B::Type) = v.tipo;
  if (layout_.enabled[size_t(B::PosL)]) {
    box(B::PosL) = decimal(v.posi);
    box(B::PosC) = decimal(v.posc);
    box(B::PosR) = decimal(v.posd);
  }
}

void VariableEditor::take_offset(const std::string& offset, const std::string& description,
                                 const std::string& length) {
  if (offset.empty()) return;
  box(B::Offset) = offset;
  box(B::Desc) = fit_field(description, kDescMax);
  if (layout_.enabled[size_t(B::Length)]) box(B::Length) = length;
}

bool VariableEditor::fail(std::string message) {
  error_ = std::move(message);
  return false;
}

bool VariableEditor::read_number(VarBox b, int32_t& out, bool optional) {
  const std::string& text = box(b);
  if (optional && text.find_first_not_of(' ') == std::string::npos) {
    out = 0;
    return true;
  }
  const auto n = read_editor_integer(text);
  if (!n || *n < INT32_MIN || *n > INT32_MAX) return fail(lang_[84] + "\n ==> " + text);
  out = int32_t(*n);
  return true;
}

bool VariableEditor::accept() {
  error_.clear();
  if (!node_) return false;
  c_var v;
  v.link = link_;
  v.padre = node_->var.padre;
  int32_t number = 0;
  if (!read_number(B::Number, number)) return false;
  if (number < 0 || number > kVariableCount - 1) return fail(lang_[78] + "\n ==> " + box(B::Number));
  v.nombre = box(B::Name);
  v.desc = box(B::Desc);
  for (const auto& other : tree_.variables()) {
    if (other.get() == node_ || !other->var.activo) continue;
    if (AbsoluteVarNumber(other->var.nvar) == number) return fail(decimal(number) + " - " + lang_[97]);
    if (!v.nombre.empty() && same_name(other->var.nombre, v.nombre))
      return fail(v.nombre + " - " + lang_[97]);
  }
  v.nvar = static_ ? -number : number;
  if (box(B::Value).find_first_not_of(' ') != std::string::npos && layout_.enabled[size_t(B::Value)]) {
    if (!read_number(B::Value, v.valori)) return false;
    v.valori_b = true;
  }
  const auto& on = layout_.enabled;
  if (on[size_t(B::Device)] && !read_number(B::Device, v.device, true)) return false;
  if (on[size_t(B::Offset)]) {
    box(B::Offset) = upper_ascii(box(B::Offset));
    v.varl = box(B::Offset);
  }
  if (on[size_t(B::Type)]) {
    box(B::Type) = upper_ascii(box(B::Type));
    v.tipo = box(B::Type);
  }
  if (on[size_t(B::Digit)] && !read_number(B::Digit, v.digito1)) return false;
  if (on[size_t(B::Aceleration)] && !read_number(B::Aceleration, v.aceleracion)) return false;
  if (on[size_t(B::PosL)] && (!read_number(B::PosL, v.posi) || !read_number(B::PosC, v.posc) ||
                              !read_number(B::PosR, v.posd)))
    return false;
  if (on[size_t(B::InOut)]) {
    const std::string& in = box(B::InOut);
    if (link_ == 8 && !in.empty() && in[0] == '#') {
      v.tipo = "U";
      const auto n = read_editor_integer(in.substr(1));
      if (!n || *n < 1 || *n > 4) return fail(lang_[83] + "\n ==> " + in);
      v.entrada = int32_t(*n);
    } else if (!read_number(B::InOut, v.entrada)) {
      return false;
    }
  }
  if (link_ == 1 || link_ == 2 || link_ == 12) {
    if (!read_number(B::Length, v.longitud)) return false;
    // Boxes the header of this length cannot carry are refused, never dropped.
    if (v.longitud == 8) {
      if (!read_number(B::Numbers, v.cifras)) return false;
      if (!v.tipo.empty()) return fail(lang_[95] + "\n ==> " + v.tipo);
    } else {
      if (!box(B::Numbers).empty()) return fail(lang_[95] + "\n ==> " + box(B::Numbers));
      if (!v.tipo.empty() && v.tipo != "1") return fail(lang_[95] + "\n ==> " + v.tipo);
    }
  } else if (on[size_t(B::Numbers)] && !read_number(B::Numbers, v.cifras)) {
    return false;
  }

  const std::string header = cabecera_var(v);
  const auto compiled = compile_variable_header(header, lang_);
  if (!compiled.record) return fail(compiled.message);
  c_var result = *compiled.record;
  result.activo = true;
  result.padre = v.padre;

  const c_var old = node_->var;
  const int64_t old_number = AbsoluteVarNumber(old.nvar);
  const bool number_changed = old.activo && old_number != number;
  const bool name_changed = old.activo && (number_changed || old.nombre != result.nombre);
  // Lines can only name numbers of the table.
  if (number_changed && old_number < kVariableCount) renumber(int32_t(old_number), number);
  node_->var = result;
  node_->text = cabecera_var(result);
  names_.actualiza_varnom(tree_);
  if (name_changed) {
    tree_.for_each([this](ScriptNode& n, int32_t) {
      if (!n.is_variable() && n.lin.activo) n.text = cabecera_var2(n.lin, names_);
    });
  }
  return true;
}

void VariableEditor::renumber(int32_t from, int32_t to) {
  tree_.for_each([&](ScriptNode& n, int32_t) {
    if (n.is_variable() || !n.lin.activo) return;
    for (int i = 0; i < 4; ++i) {
      if (n.lin.vari[i] == OPERAND_VARIABLE && std::nearbyint(n.lin.valor[i]) == from)
        n.lin.valor[i] = to;
    }
  });
}

}  // namespace kovo
