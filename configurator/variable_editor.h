#pragma once
// The variable editor without widgets: the boxes of one variable, which of them the link
// code uses, loading them from a record, and the check and commit of OK. The record that
// OK stores is the one the compiler makes of its header, so it always compiles back.
#include <array>
#include <string>

#include "language.h"
#include "script_tree.h"
#include "text_forms.h"

namespace kovo {

enum class VarBox {
  Number, Name, Desc, Value, Offset, Length, Device, InOut, Type, Digit, Numbers,
  Aceleration, PosL, PosC, PosR, Count
};
constexpr size_t kVarBoxCount = size_t(VarBox::Count);

// Which boxes a link code uses (number, name and description always are).
struct VarLayout {
  std::array<bool, kVarBoxCount> enabled{};
  bool stepper_captions = false;  // "Speed", "Steps", "MaxStps" under the positions
  bool operator==(const VarLayout&) const = default;
};
VarLayout layout_for_link(int32_t link);

class VariableEditor {
 public:
  VariableEditor(ScriptTree& tree, VarNames& names, const LanguageStrings& lang);

  // Opens the editor on a variable node: loads an active record, else an empty form.
  void open(ScriptNode& node);
  // The link picker's choice: lays the form out again, clearing every box.
  void set_link(int32_t link);

  int32_t link() const { return link_; }
  const VarLayout& layout() const { return layout_; }
  std::string& box(VarBox b) { return boxes_[size_t(b)]; }
  const std::string& box(VarBox b) const { return boxes_[size_t(b)]; }
  bool is_static() const { return static_; }
  void set_static(bool on) { static_ = on; }

  // An offset chosen in the offsets window: Offset and Description boxes, and Length
  // when the link uses it. An empty offset changes nothing.
  void take_offset(const std::string& offset, const std::string& description,
                   const std::string& length);

  // OK: checks the boxes; on success stores the record in the node, renumbers and
  // renames the command lines that follow it and returns true. On failure `error()`
  // holds the message and nothing changes.
  bool accept();
  const std::string& error() const { return error_; }
  // The node's new text after an accepted edit.
  ScriptNode* node() const { return node_; }

 private:
  void reset();
  void load(const c_var& v);
  bool fail(std::string message);
  bool read_number(VarBox b, int32_t& out, bool optional = false);
  void renumber(int32_t from, int32_t to);

  ScriptTree& tree_;
  VarNames& names_;
  const LanguageStrings& lang_;
  ScriptNode* node_ = nullptr;
  int32_t link_ = 0;
  VarLayout layout_;
  std::array<std::string, kVarBoxCount> boxes_{};
  bool static_ = false;
  std::string error_;
};

}  // namespace kovo
