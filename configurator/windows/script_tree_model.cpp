#include "script_tree_model.h"

#include "tree_images.h"
#include "widget_dialogs.h"

namespace kovo {

ScriptTreeModel::ScriptTreeModel(ConfigSession& session, QObject* parent)
    : QAbstractItemModel(parent), session_(session) {
  session_.set_observer(this);
}

ScriptTreeModel::~ScriptTreeModel() { session_.set_observer(nullptr); }

const std::vector<std::unique_ptr<ScriptNode>>& ScriptTreeModel::children(
    const ScriptNode* node) const {
  return node ? node->children : session_.tree().variables();
}

int ScriptTreeModel::row_of(const ScriptNode* node) const {
  if (node->parent) {
    const auto& list = node->parent->children;
    for (size_t i = 0; i < list.size(); ++i)
      if (list[i].get() == node) return static_cast<int>(i);
    return -1;
  }
  if (!top_rows_valid_) {
    top_rows_.clear();
    const auto& top = session_.tree().variables();
    top_rows_.reserve(top.size());
    for (size_t i = 0; i < top.size(); ++i) top_rows_[top[i].get()] = static_cast<int>(i);
    top_rows_valid_ = true;
  }
  const auto it = top_rows_.find(node);
  return it == top_rows_.end() ? -1 : it->second;
}

ScriptNode* ScriptTreeModel::node(const QModelIndex& index) const {
  return index.isValid() ? static_cast<ScriptNode*>(index.internalPointer()) : nullptr;
}

QModelIndex ScriptTreeModel::index_of(const ScriptNode* node) const {
  if (!node) return {};
  const int row = row_of(node);
  if (row < 0) return {};
  return createIndex(row, 0, const_cast<ScriptNode*>(node));
}

QModelIndex ScriptTreeModel::index(int row, int column, const QModelIndex& parent) const {
  if (column != 0 || row < 0) return {};
  const auto& list = children(node(parent));
  if (static_cast<size_t>(row) >= list.size()) return {};
  return createIndex(row, 0, list[static_cast<size_t>(row)].get());
}

QModelIndex ScriptTreeModel::parent(const QModelIndex& child) const {
  const ScriptNode* n = node(child);
  if (!n || !n->parent) return {};
  return index_of(n->parent);
}

int ScriptTreeModel::rowCount(const QModelIndex& parent) const {
  if (parent.column() > 0) return 0;
  return static_cast<int>(children(node(parent)).size());
}

int ScriptTreeModel::columnCount(const QModelIndex&) const { return 1; }

QVariant ScriptTreeModel::data(const QModelIndex& index, int role) const {
  const ScriptNode* n = node(index);
  if (!n) return {};
  if (role == Qt::DisplayRole) return text_from_core(n->text);
  if (role == Qt::DecorationRole) return tree_image(n->image);
  return {};
}

Qt::ItemFlags ScriptTreeModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

void ScriptTreeModel::before_insert(ScriptNode* parent, size_t position) {
  const int row = static_cast<int>(position);
  beginInsertRows(index_of(parent), row, row);
}

void ScriptTreeModel::after_insert() {
  top_rows_valid_ = false;
  endInsertRows();
}

void ScriptTreeModel::before_remove(ScriptNode* node) {
  const int row = row_of(node);
  beginRemoveRows(index_of(node->parent), row, row);
}

void ScriptTreeModel::after_remove() {
  top_rows_valid_ = false;
  endRemoveRows();
}

void ScriptTreeModel::before_reset() { beginResetModel(); }

void ScriptTreeModel::after_reset() {
  top_rows_valid_ = false;
  endResetModel();
}

void ScriptTreeModel::node_changed(ScriptNode* node) {
  const QModelIndex i = index_of(node);
  if (i.isValid()) emit dataChanged(i, i);
}

void ScriptTreeModel::expand_below(ScriptNode* node) {
  if (node) emit expand_requested(index_of(node));
}

void ScriptTreeModel::selection_changed(ScriptNode* node) { emit select_requested(index_of(node)); }

}  // namespace kovo
