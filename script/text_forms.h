#pragma once
// The only routines that turn a record into a line of the script language: the header
// text of a variable and the command text of a command line, plus the table of variable
// names that gives variable operands their "&name" form.
#include <array>
#include <string>

#include "records.h"

namespace kovo {

class ScriptTree;

// Names of the variables 0..9999, for "&name" operands. Lives as long as the configurator.
class VarNames {
 public:
  const std::string& operator[](int number) const;  // empty outside 0..9999
  void set(int number, std::string name);           // ignored outside 0..9999
  // Stores the name of every active top-level variable of the tree at |nvar|.
  void actualiza_varnom(const ScriptTree& tree);
  // Empties one entry.
  void borra_varnom(int number);

 private:
  std::array<std::string, kVariableCount> names_{};
};

// Header text of a variable record ("Var 0010, Link ... // description").
std::string cabecera_var(const c_var& v);
// Command text of a command-line record, with variable operands named from `names`.
std::string cabecera_var2(const c_lin& l, const VarNames& names);
// One operand as the command text writes it.
std::string operand_text(int32_t kind, double value, const VarNames& names);
// A constant in the general format: up to 15 significant digits, no trailing zeros,
// a point as decimal separator, and "E" notation below 1E-5 or from 1E15 up.
std::string constant_text(double value);

}  // namespace kovo
