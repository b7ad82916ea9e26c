#pragma once
// The item model that the tree view shows: a thin view of the session's script tree
// (one column; text and picture of each node). It hears the session's changes as a
// TreeObserver and passes them on as row insertions, removals and resets.
#include <QAbstractItemModel>
#include <unordered_map>

#include "session.h"

namespace kovo {

class ScriptTreeModel : public QAbstractItemModel, public TreeObserver {
  Q_OBJECT

 public:
  explicit ScriptTreeModel(ConfigSession& session, QObject* parent = nullptr);
  ~ScriptTreeModel() override;

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  ScriptNode* node(const QModelIndex& index) const;
  QModelIndex index_of(const ScriptNode* node) const;

  // TreeObserver
  void before_insert(ScriptNode* parent, size_t position) override;
  void after_insert() override;
  void before_remove(ScriptNode* node) override;
  void after_remove() override;
  void before_reset() override;
  void after_reset() override;
  void node_changed(ScriptNode* node) override;
  void expand_below(ScriptNode* node) override;
  void selection_changed(ScriptNode* node) override;

 signals:
  void expand_requested(const QModelIndex& index);
  void select_requested(const QModelIndex& index);

 private:
  const std::vector<std::unique_ptr<ScriptNode>>& children(const ScriptNode* node) const;
  int row_of(const ScriptNode* node) const;

  ConfigSession& session_;
  // Rows of the top-level nodes, rebuilt after the top level changes: ten thousand
  // variables would otherwise make every parent() lookup a search.
  mutable std::unordered_map<const ScriptNode*, int> top_rows_;
  mutable bool top_rows_valid_ = false;
};

}  // namespace kovo
