#pragma once
// The script tree the server runs: one Tnodo per record of the loaded file, owned by
// its tlnodo head. Variables are the sibling chain from `primer`; a command line hangs
// under its variable or under an IF or ELSE line. Nodes never move once added, so the
// raw links between them stay valid until clear().
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "records.h"

namespace kovo {

struct Tnodo {
  Tnodo* ant = nullptr;    // previous node in file order
  Tnodo* pos = nullptr;    // next node in file order
  Tnodo* hijo = nullptr;   // first child
  Tnodo* level = nullptr;  // next sibling
  Tnodo* nhijo = nullptr;  // last child
  c_var v;                 // variable node
  c_lin l;                 // command-line node
  int32_t tipo = 0;        // 0 variable node, 1 command-line node
  int32_t contador = 0;    // the record's index in the file
};

class tlnodo {
 public:
  tlnodo() = default;
  tlnodo(const tlnodo&) = delete;
  tlnodo& operator=(const tlnodo&) = delete;

  Tnodo* primer = nullptr;
  Tnodo* ultimo = nullptr;

  // Appends a variable node (`contador` = record index) after the last node and links it
  // to the previous variable node as its next sibling. The record is copied as given.
  Tnodo* add_variable(const c_var& v, int32_t contador);
  // Appends a command-line node as the last child of `parent` (a node of this tree).
  Tnodo* add_line(const c_lin& l, int32_t contador, Tnodo* parent);
  // Appends a command-line node under the node whose record index is `l.padre`, searched
  // back from the last node. Returns nullptr, adding nothing, when there is no such node.
  Tnodo* add_line(const c_lin& l, int32_t contador);

  // From `node` back along `ant` (node included), the first node whose contador is
  // `index`; nullptr when none.
  static Tnodo* FindParentNode(int32_t index, Tnodo* node);

  void clear();
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

 private:
  // Nodes are made a block at a time: one allocation per node was most of a large load.
  static constexpr size_t kBlockNodes = 128;

  Tnodo* append(int32_t tipo, int32_t contador);
  Tnodo* find_index(int32_t contador) const;

  std::vector<std::unique_ptr<Tnodo[]>> blocks_;
  size_t size_ = 0;
  Tnodo* last_variable_ = nullptr;
  // Latest node of each record index, so that parent lookups stay linear in the file.
  // A file numbers its records 0, 1, 2 ...: those sit in a table, any others are hashed.
  std::vector<Tnodo*> by_dense_index_;
  std::unordered_map<int32_t, Tnodo*> by_index_;
};

}  // namespace kovo
