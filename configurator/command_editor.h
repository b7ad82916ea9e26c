#pragma once
// The command-line editor without widgets: the line's kind, function, operand fields with
// the entries each list offers, the comment, and the check and commit of OK. A line is
// written in the one text form of the system and compiled: the editor stores exactly the
// record the compiler makes of it.
#include <array>
#include <string>
#include <vector>

#include "language.h"
#include "script_tree.h"
#include "text_forms.h"

namespace kovo {

// An operand field takes at most this many typed characters; an entry chosen from its
// list may be longer (an "&" and a name of 14).
constexpr int kOperandTypedMax = 12;

enum class CmdField {
  AssignTarget, AssignSource1, AssignOperator, AssignSource2,
  FnTarget, FnArg2, FnArg3, FnArg4,
  IfLeft, IfOperator, IfRight,
  Function, Count
};
constexpr size_t kCmdFieldCount = size_t(CmdField::Count);

struct CmdFieldState {
  bool enabled = false;
  std::vector<std::string> items;  // the list's entries, the blank one first
  std::string text;                // what is chosen or typed
};

// The entries of an operand list in one of the modes 0, 100, 500, 888, 889, 999;
// `own` is the variable of the line, shown only in modes 0 and 100.
std::vector<std::string> fill_operand_list(const ScriptTree& tree, int mode, const ScriptNode* own);

class CommandEditor {
 public:
  CommandEditor(ScriptTree& tree, VarNames& names, const LanguageStrings& lang);

  // Opens the editor on a command node.
  void open(ScriptNode& node);
  // The kind list (0 blank, 1 assignment, 2 function, 3 IF, 4 ELSE, 5 CALL). An active IF
  // or ELSE line keeps its kind: the list goes back to it. Choosing the kind shown again
  // clears the operands.
  void choose_kind(int32_t kind);
  void choose_function(int32_t code);

  int32_t kind() const { return kind_; }
  int32_t function() const { return function_; }
  CmdFieldState& field(CmdField f) { return fields_[size_t(f)]; }
  const CmdFieldState& field(CmdField f) const { return fields_[size_t(f)]; }
  std::string& comment() { return comment_; }

  // The line's text as the controls give it.
  std::string line_text() const;
  // OK: true when the window may close. The blank kind closes without a change; any
  // other kind must compile, and then the record and the node's text are stored.
  bool accept();
  const std::string& error() const { return error_; }

 private:
  void clear_editor();
  void set_kind(int32_t kind);
  void set_function_operands(int32_t code);
  void load();
  void enable(CmdField f, int mode);
  ScriptNode* owner() const;

  ScriptTree& tree_;
  VarNames& names_;
  const LanguageStrings& lang_;
  ScriptNode* node_ = nullptr;
  c_lin working_;
  int32_t kind_ = 0;
  int32_t function_ = 0;
  std::array<CmdFieldState, kCmdFieldCount> fields_{};
  std::string comment_;
  std::string error_;
};

}  // namespace kovo
