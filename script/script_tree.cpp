#include "script_tree.h"

namespace kovo {

int image_for_link(int32_t link) {
  switch (link) {
    case 0: return 0;
    case 1: return 8;
    case 2: return 7;
    case 3: return 10;
    case 4: case 5: case 6: case 7: case 8: case 9: case 10: case 21: case 22: return 2;
    case 11: return 11;
    case 12: return 13;
    case 13: return 14;
    case 14: return 15;
    case 15: return 16;
    case 16: return 17;
    case 17: return 19;
    case 18: return 18;
    case 19: return 20;
    case 20: return 23;
    case 23: return 24;
    default: return 0;
  }
}

int image_for_line(int32_t tipo) {
  switch (tipo) {
    case LINE_ASSIGN: return 1;
    case LINE_FUNCTION: return 9;
    case LINE_IF: return 3;
    case LINE_ELSE: return 4;
    case LINE_CALL: return 12;
    default: return 6;
  }
}

namespace {
// A node that gets lines mostly gets a few: room for four at once spares the list its
// regrowth, which was a twentieth of compiling a large script.
void reserve_children(ScriptNode& node) {
  if (node.children.empty()) node.children.reserve(4);
}
}  // namespace

ScriptNode* ScriptTree::crear_nuevo_nodo() {
  auto node = std::make_unique<ScriptNode>();
  node->kind = ScriptNode::Kind::Variable;
  node->image = 5;
  selected_ = node.get();
  top_.push_back(std::move(node));
  return selected_;
}

ScriptNode* ScriptTree::crea_rama_hijo() {
  if (!selected_ || !selected_->active()) return nullptr;
  auto node = std::make_unique<ScriptNode>();
  node->kind = ScriptNode::Kind::Command;
  node->image = 6;
  node->parent = selected_;
  ScriptNode* raw = node.get();
  reserve_children(*selected_);
  selected_->children.push_back(std::move(node));
  selected_ = raw;
  return raw;
}

void ScriptTree::carga_index_var() {
  if (selected_ && selected_->is_variable()) selected_->image = image_for_link(selected_->var.link);
}

void ScriptTree::carga_index_lin() {
  if (selected_ && !selected_->is_variable()) selected_->image = image_for_line(selected_->lin.tipo);
}

ScriptNode* ScriptTree::append_variable(const c_var& v, std::string text) {
  auto node = std::make_unique<ScriptNode>();
  node->kind = ScriptNode::Kind::Variable;
  node->var = v;
  node->text = std::move(text);
  node->image = image_for_link(v.link);
  top_.push_back(std::move(node));
  return top_.back().get();
}

ScriptNode* ScriptTree::append_command(ScriptNode* parent, const c_lin& l, std::string text) {
  auto node = std::make_unique<ScriptNode>();
  node->kind = ScriptNode::Kind::Command;
  node->lin = l;
  node->text = std::move(text);
  node->image = image_for_line(l.tipo);
  node->parent = parent;
  reserve_children(*parent);
  parent->children.push_back(std::move(node));
  return parent->children.back().get();
}

void ScriptTree::clear() {
  selected_ = nullptr;
  top_.clear();
}

const std::vector<std::unique_ptr<ScriptNode>>& ScriptTree::siblings(const ScriptNode& node) const {
  return node.parent ? node.parent->children : top_;
}

size_t ScriptTree::position(const ScriptNode& node) const {
  const auto& list = siblings(node);
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].get() == &node) return i;
  return list.size();
}

ScriptNode* ScriptTree::insert(ScriptNode* parent, size_t position,
                               std::unique_ptr<ScriptNode> node) {
  auto& list = parent ? parent->children : top_;
  node->parent = parent;
  if (position > list.size()) position = list.size();
  ScriptNode* raw = node.get();
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(position), std::move(node));
  return raw;
}

void ScriptTree::remove(ScriptNode* node) {
  for (const ScriptNode* s = selected_; s; s = s->parent)
    if (s == node) {
      selected_ = nullptr;
      break;
    }
  auto& list = node->parent ? node->parent->children : top_;
  const size_t at = position(*node);
  if (at < list.size()) list.erase(list.begin() + static_cast<std::ptrdiff_t>(at));
}

namespace {
void walk(ScriptNode& node, int32_t& index,
          const std::function<void(ScriptNode&, int32_t)>& fn) {
  fn(node, index++);
  for (auto& child : node.children) walk(*child, index, fn);
}
}  // namespace

void ScriptTree::for_each(const std::function<void(ScriptNode&, int32_t)>& fn) const {
  int32_t index = 0;
  for (auto& v : top_) walk(*v, index, fn);
}

int32_t ScriptTree::node_count() const {
  int32_t n = 0;
  for_each([&](ScriptNode&, int32_t) { ++n; });
  return n;
}

void RecordIndexList::clear() {
  by_node_.clear();
  by_index_.clear();
}

void RecordIndexList::add(ScriptNode* node, int32_t index) {
  by_node_.emplace(node, index);
  by_index_[index] = node;
}

int32_t RecordIndexList::node_record_index(const ScriptNode* node) const {
  auto it = by_node_.find(node);
  return it == by_node_.end() ? 0 : it->second;
}

ScriptNode* RecordIndexList::find_node_by_record(int32_t index) const {
  auto it = by_index_.find(index);
  return it == by_index_.end() ? nullptr : it->second;
}

}  // namespace kovo
