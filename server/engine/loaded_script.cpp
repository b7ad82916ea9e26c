#include "loaded_script.h"

namespace kovo {

Tnodo* tlnodo::append(int32_t tipo, int32_t contador) {
  if (size_ == blocks_.size() * kBlockNodes) blocks_.push_back(std::make_unique<Tnodo[]>(kBlockNodes));
  Tnodo& n = blocks_[size_ / kBlockNodes][size_ % kBlockNodes];
  ++size_;
  n.tipo = tipo;
  n.contador = contador;
  n.ant = ultimo;
  if (ultimo) ultimo->pos = &n;
  if (!primer) primer = &n;
  ultimo = &n;
  if (contador >= 0 && size_t(contador) < by_dense_index_.size()) {
    by_dense_index_[size_t(contador)] = &n;
  } else if (contador >= 0 && size_t(contador) == by_dense_index_.size()) {
    by_dense_index_.push_back(&n);
    if (!by_index_.empty()) by_index_.erase(contador);  // the table holds it from now on
  } else {
    by_index_[contador] = &n;
  }
  return &n;
}

Tnodo* tlnodo::find_index(int32_t contador) const {
  if (contador >= 0 && size_t(contador) < by_dense_index_.size())
    return by_dense_index_[size_t(contador)];
  const auto it = by_index_.find(contador);
  return it == by_index_.end() ? nullptr : it->second;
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
  return add_line(l, contador, find_index(l.padre));
}

Tnodo* tlnodo::FindParentNode(int32_t index, Tnodo* node) {
  for (; node; node = node->ant)
    if (node->contador == index) return node;
  return nullptr;
}

void tlnodo::clear() {
  blocks_.clear();
  size_ = 0;
  by_dense_index_.clear();
  by_index_.clear();
  primer = ultimo = last_variable_ = nullptr;
}

}  // namespace kovo
