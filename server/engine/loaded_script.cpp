#include "loaded_script.h"

namespace kovo {

Tnodo* tlnodo::append(int32_t tipo, int32_t contador) {
  Tnodo& n = nodes_.emplace_back();
  n.tipo = tipo;
  n.contador = contador;
  n.ant = ultimo;
  if (ultimo) ultimo->pos = &n;
  if (!primer) primer = &n;
  ultimo = &n;
  by_index_[contador] = &n;
  return &n;
}

Tnodo* tlnodo::add_variable(const c_var& v, int32_t contador) {
  Tnodo* n = append(0, contador);
  n->v = v;
  if (last_variable_) last_variable_->level = n;
  last_variable_ = n;
  return n;
}

Tnodo* tlnodo::add_line(const c_lin& l, int32_t contador, Tnodo* parent) {
  if (!parent) return nullptr;
  Tnodo* n = append(1, contador);
  n->l = l;
  if (!parent->hijo) parent->hijo = n;
  if (parent->nhijo) parent->nhijo->level = n;
  parent->nhijo = n;
  return n;
}

Tnodo* tlnodo::add_line(const c_lin& l, int32_t contador) {
  auto it = by_index_.find(l.padre);
  if (it == by_index_.end()) return nullptr;
  return add_line(l, contador, it->second);
}

Tnodo* tlnodo::FindParentNode(int32_t index, Tnodo* node) {
  for (; node; node = node->ant)
    if (node->contador == index) return node;
  return nullptr;
}

void tlnodo::clear() {
  nodes_.clear();
  by_index_.clear();
  primer = ultimo = last_variable_ = nullptr;
}

}  // namespace kovo
