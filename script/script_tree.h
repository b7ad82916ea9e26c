#pragma once
// The configurator's script tree, kept free of widgets: top-level nodes are variables
// owning a c_var, nodes below them are command lines owning a c_lin. IF and ELSE
// lines may hold command lines of their own.
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "records.h"

namespace kovo {

struct ScriptNode {
  enum class Kind { Variable, Command };

  Kind kind = Kind::Variable;
  c_var var;          // used by variable nodes
  c_lin lin;          // used by command nodes
  std::string text;   // the caption shown in the tree
  int image = 0;      // the tree's image index
  ScriptNode* parent = nullptr;
  std::vector<std::unique_ptr<ScriptNode>> children;

  bool is_variable() const { return kind == Kind::Variable; }
  bool active() const { return is_variable() ? var.activo : lin.activo; }
};

// Image of a variable node by its link code, and of a command node by its line kind.
int image_for_link(int32_t link);
int image_for_line(int32_t tipo);

class ScriptTree {
 public:
  // Appends a new inactive variable node at the end of the top level and selects it.
  ScriptNode* crear_nuevo_nodo();
  // Adds a new inactive command node as the last child of the selected node when that
  // node's record is active, and selects it; otherwise returns nullptr.
  ScriptNode* crea_rama_hijo();

  // Sets the selected node's image from its record.
  void carga_index_var();
  void carga_index_lin();

  ScriptNode* selected() const { return selected_; }
  void select(ScriptNode* node) { selected_ = node; }

  // Appends nodes as a reader does (no activity rule); returns the new node.
  ScriptNode* append_variable(const c_var& v, std::string text = {});
  ScriptNode* append_command(ScriptNode* parent, const c_lin& l, std::string text = {});

  const std::vector<std::unique_ptr<ScriptNode>>& variables() const { return top_; }
  bool empty() const { return top_.empty(); }
  void clear();

  // The nodes beside `node`, the top level when it has no parent, and its place there.
  const std::vector<std::unique_ptr<ScriptNode>>& siblings(const ScriptNode& node) const;
  size_t position(const ScriptNode& node) const;
  // Puts a node at `position` among the children of `parent` (the top level when null);
  // the editors' insertions. Returns the node, now owned by the tree.
  ScriptNode* insert(ScriptNode* parent, size_t position, std::unique_ptr<ScriptNode> node);
  // Removes a node with everything below it; the selection goes when it was inside.
  void remove(ScriptNode* node);

  // Depth-first walk in tree order: a variable, then its lines, each IF or ELSE line
  // followed by the lines under it. The index counts every node from 0.
  void for_each(const std::function<void(ScriptNode&, int32_t index)>& fn) const;
  int32_t node_count() const;

 private:
  std::vector<std::unique_ptr<ScriptNode>> top_;
  ScriptNode* selected_ = nullptr;
};

// Pairs each tree node with the record index it has in a file, while saving or reading.
class RecordIndexList {
 public:
  void clear();
  void add(ScriptNode* node, int32_t index);
  // The record index paired with the node; 0 when the node is not listed.
  int32_t node_record_index(const ScriptNode* node) const;
  // The node paired with a record index, the most recent entry first; nullptr if none.
  ScriptNode* find_node_by_record(int32_t index) const;

 private:
  // Hashed so that saving and reading stay linear in the number of nodes.
  std::unordered_map<const ScriptNode*, int32_t> by_node_;  // first entry of a node
  std::unordered_map<int32_t, ScriptNode*> by_index_;       // latest entry of an index
};

}  // namespace kovo
