#include "editor_check.h"

#include <cstdio>

#include "compiler.h"
#include "text_forms.h"

namespace kovo {
namespace {

// The compiler's message without the "Line:" line, which points into the scratch text.
std::string error_message(const std::vector<std::string>& log) {
  size_t from = 0;
  for (size_t i = 0; i < log.size(); ++i)
    if (log[i].rfind("Phase ", 0) == 0) from = i + 1;
  std::string out;
  for (size_t i = from; i < log.size(); ++i) {
    std::string line = log[i];
    if (line.rfind("Line: ", 0) == 0 || line.empty() || line == "  .OK.") continue;
    if (line.rfind("ERROR! - ", 0) == 0) line = line.substr(9);
    if (!out.empty()) out += '\n';
    out += line;
  }
  return out;
}

std::string short_header(const c_var& v) {
  char number[16];
  std::snprintf(number, sizeof number, "%04lld", static_cast<long long>(AbsoluteVarNumber(v.nvar)));
  std::string text = std::string("Var ") + number;
  if (!v.nombre.empty()) text += ", Name " + v.nombre;
  return text;
}

}  // namespace

CompiledRecord<c_var> compile_variable_header(std::string_view header, const LanguageStrings& lang) {
  ScriptTree scratch;
  VarNames names;
  ScriptCompiler compiler(scratch, names, lang);
  compiler.compile_text(std::string(header) + "\n");
  CompiledRecord<c_var> out;
  if (compiler.compile_failed() || scratch.variables().size() != 1) {
    out.message = error_message(compiler.compile_log());
    return out;
  }
  out.record = scratch.variables().front()->var;
  return out;
}

CompiledRecord<c_lin> compile_command_line(const ScriptTree& tree, const ScriptNode& owner,
                                           std::string_view line, int32_t kind,
                                           const LanguageStrings& lang) {
  std::string source;
  size_t owner_index = 0;
  size_t index = 0;
  for (const auto& v : tree.variables()) {
    if (v.get() == &owner) {
      owner_index = index;
      source += short_header(v->var) + "\n{\n";
      if (kind == LINE_ELSE) source += "IF L0 = 0\n{\n}\n";
      source += std::string(line) + "\n";
      if (kind == LINE_IF || kind == LINE_ELSE) source += "{\n}\n";
      source += "}\n";
    } else if (v->var.activo) {
      source += short_header(v->var) + "\n";
    } else {
      continue;
    }
    ++index;
  }
  ScriptTree scratch;
  VarNames names;
  ScriptCompiler compiler(scratch, names, lang);
  compiler.compile_text(source);
  CompiledRecord<c_lin> out;
  if (compiler.compile_failed()) {
    out.message = error_message(compiler.compile_log());
    return out;
  }
  const auto& vars = scratch.variables();
  if (owner_index >= vars.size() || vars[owner_index]->children.empty()) {
    out.message = lang[102];
    return out;
  }
  out.record = vars[owner_index]->children.back()->lin;
  return out;
}

std::optional<int64_t> read_editor_integer(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (text.empty()) return std::nullopt;
  int64_t value = 0;
  if (text.front() == '$') {
    text.remove_prefix(1);
    if (text.empty() || text.size() > 8) return std::nullopt;
    for (char c : text) {
      int d;
      if (c >= '0' && c <= '9') d = c - '0';
      else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
      else return std::nullopt;
      value = value * 16 + d;
    }
    return value;
  }
  bool negative = false;
  if (text.front() == '-' || text.front() == '+') {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty() || text.size() > 10) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return negative ? -value : value;
}

}  // namespace kovo
