#include "field_dump.h"

#include <charconv>
#include <limits>
#include <unordered_map>

#include "language.h"
#include "script_tree.h"
#include "text_forms.h"
#include "user_dialogs.h"

namespace kovo {

namespace {

constexpr size_t kNodeTextMax = 120;
constexpr size_t kDumpVarlMax = 6;
// Deepest level of a command line, as deep as the compiler's blocks go; deeper lines of
// a damaged dump are dropped so that no walk of the tree runs out of stack.
constexpr int kMaxLineLevel = 100;
// Dropped lines listed in one message box; the rest are counted.
constexpr size_t kDroppedShown = 20;

// A double quote inside a value would end it and a blank would be skipped by the reader.
std::string substitute(std::string_view text) {
  std::string s(text);
  for (char& c : s) {
    if (c == '"') c = '!';
    else if (c == ' ') c = '%';
  }
  return s;
}

std::string unsubstitute(std::string_view text) {
  std::string s(text);
  for (char& c : s)
    if (c == '%') c = ' ';
  return s;
}

void field(std::string& out, const char* code, std::string_view value) {
  out += code;
  out += '"';
  out += value;
  out += '"';
}
void field(std::string& out, const char* code, int32_t value) {
  field(out, code, std::to_string(value));
}

void write_node(std::string& out, ScriptNode& node, int32_t position, int32_t parent_position) {
  field(out, "001", node.is_variable() ? 0 : 1);
  field(out, "002", substitute(std::string_view(node.text).substr(0, kNodeTextMax)));
  field(out, "003", position);
  out += "\r\n";
  if (node.is_variable()) {
    const c_var& v = node.var;
    field(out, "100", v.padre);
    field(out, "101", v.nvar);
    field(out, "102", v.link);
    field(out, "103", v.valori);
    field(out, "104", v.longitud);
    field(out, "117", v.device);
    field(out, "105", v.entrada);
    field(out, "106", v.digito1);
    field(out, "107", v.cifras);
    field(out, "108", v.aceleracion);
    field(out, "109", v.posi);
    field(out, "110", v.posc);
    field(out, "111", v.posd);
    field(out, "112", substitute(v.desc));
    field(out, "113", substitute(std::string_view(v.varl).substr(0, kDumpVarlMax)));
    field(out, "114", substitute(v.tipo));
    field(out, "115", v.valori_b ? "1" : "0");
    field(out, "116", substitute(v.nombre));
    field(out, "004", "0");
  } else {
    c_lin& l = node.lin;
    l.padre = parent_position;
    field(out, "200", l.padre);
    field(out, "201", l.tipo);
    field(out, "202", l.funcion);
    field(out, "203", l.vari[0]);
    field(out, "204", l.vari[1]);
    field(out, "205", l.vari[2]);
    field(out, "206", l.vari[3]);
    field(out, "207", l.operador);
    field(out, "208", substitute(l.comments));
    field(out, "209", constant_text(l.valor[0]));
    field(out, "210", constant_text(l.valor[1]));
    field(out, "211", constant_text(l.valor[2]));
    field(out, "212", constant_text(l.valor[3]));
    field(out, "004", "1");
  }
  out += "\r\n";
}

// ---- Values ----

bool parse_int(std::string_view s, int32_t* out) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return false;
  int32_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return false;
  *out = v;
  return true;
}

bool parse_double(std::string_view s, double* out) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return false;
  double v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return false;
  *out = v;
  return true;
}

enum class FieldKind { Ignored, Integer, Real, Text };

FieldKind kind_of(int code) {
  switch (code) {
    case 0: case 1: case 3:
    case 100: case 101: case 102: case 103: case 104: case 105: case 106: case 107:
    case 108: case 109: case 110: case 111: case 117:
    case 200: case 201: case 202: case 203: case 204: case 205: case 206: case 207:
      return FieldKind::Integer;
    case 209: case 210: case 211: case 212:
      return FieldKind::Real;
    case 2: case 4: case 112: case 113: case 114: case 115: case 116: case 208:
      return FieldKind::Text;
    default:
      return FieldKind::Ignored;
  }
}

// The record buffer that the fields fill; a field keeps its value until the same code
// comes again, so a node that lacks a field inherits it from the node before.
struct DumpBuffer {
  int32_t version = 0;
  int32_t kind = 0;
  std::string caption;
  int32_t index = 0;
  c_var var;
  c_lin lin;
};

std::string cut(std::string s, size_t max) {
  if (s.size() > max) s.resize(max);
  return s;
}

class DumpBuilder {
 public:
  DumpBuilder(ScriptTree& tree, VarNames& names) : tree_(tree), names_(names) {}

  // Values were checked in the check pass; a value that does not convert leaves the field.
  bool apply(int code, std::string_view value) {
    int32_t n = 0;
    double d = 0;
    const FieldKind kind = kind_of(code);
    if (kind == FieldKind::Integer && !parse_int(value, &n)) return true;
    if (kind == FieldKind::Real && !parse_double(value, &d)) return true;
    c_var& v = buf_.var;
    c_lin& l = buf_.lin;
    switch (code) {
      case 0: buf_.version = n; v.activo = true; l.activo = true; break;
      case 1: buf_.kind = n; break;
      case 2: buf_.caption = cut(unsubstitute(value), kNodeTextMax); break;
      case 3: buf_.index = n; break;
      case 100: v.padre = n; break;
      case 101: v.nvar = n; break;
      case 102: v.link = n; break;
      case 103: v.valori = n; break;
      case 104: v.longitud = n; break;
      case 105: v.entrada = n; break;
      case 106: v.digito1 = n; break;
      case 107: v.cifras = n; break;
      case 108: v.aceleracion = n; break;
      case 109: v.posi = n; break;
      case 110: v.posc = n; break;
      case 111: v.posd = n; break;
      case 112: v.desc = cut(unsubstitute(value), kDescMax); break;
      case 113: v.varl = cut(std::string(value), kVarlMax); break;
      case 114: v.tipo = cut(std::string(value), kTipoMax); break;
      case 115: v.valori_b = value == "1"; break;
      case 116: v.nombre = cut(std::string(value), kNombreMax); break;
      case 117: v.device = n; break;
      case 200: l.padre = n; break;
      case 201: l.tipo = n; break;
      case 202: l.funcion = n; break;
      case 203: case 204: case 205: case 206: l.vari[static_cast<size_t>(code - 203)] = n; break;
      case 207: l.operador = n; break;
      case 208: l.comments = cut(unsubstitute(value), kCommentsMax); break;
      case 209: case 210: case 211: case 212: l.valor[static_cast<size_t>(code - 209)] = d; break;
      case 4:
        if (value == "0") add_variable();
        else add_command();
        break;
      default: break;
    }
    return true;
  }

  int32_t version() const { return buf_.version; }
  std::vector<DroppedLine>& dropped() { return dropped_; }

 private:
  void add_variable() {
    c_var r = buf_.var;
    r.padre = buf_.index;
    ScriptNode* node = tree_.append_variable(r, cut(cabecera_var(r), kNodeTextMax));
    by_index_[buf_.index] = {node, 0};
    tree_.select(node);
  }

  void add_command() {
    c_lin r = buf_.lin;
    r.padre = buf_.index;
    auto it = by_index_.find(buf_.lin.padre);
    if (it == by_index_.end()) {
      drop(DroppedLine::Why::NoParent, buf_.lin.padre);
      return;
    }
    const auto [parent, level] = it->second;
    if (!parent->is_variable() && parent->lin.tipo != LINE_IF && parent->lin.tipo != LINE_ELSE) {
      drop(DroppedLine::Why::BadParent, buf_.lin.padre);
      return;
    }
    if (level >= kMaxLineLevel) {
      drop(DroppedLine::Why::TooDeep, kMaxLineLevel);
      return;
    }
    ScriptNode* node = tree_.append_command(parent, r, cut(cabecera_var2(r, names_), kNodeTextMax));
    by_index_[buf_.index] = {node, level + 1};
    tree_.select(node);
  }

  void drop(DroppedLine::Why why, int32_t parent) { dropped_.push_back({why, buf_.index, parent}); }

  struct Placed {
    ScriptNode* node;
    int level;
  };
  ScriptTree& tree_;
  VarNames& names_;
  DumpBuffer buf_;
  std::unordered_map<int32_t, Placed> by_index_;  // latest node of each record index
  std::vector<DroppedLine> dropped_;
};

// Refreshes every command text once all variables, and so all names, are known.
void refresh_command_texts(ScriptTree& tree, VarNames& names) {
  names.actualiza_varnom(tree);
  tree.for_each([&](ScriptNode& node, int32_t) {
    if (!node.is_variable()) node.text = cut(cabecera_var2(node.lin, names), kNodeTextMax);
  });
}

}  // namespace

// ---- Writing ----

std::string field_dump_text(ScriptTree& tree) {
  std::string out;
  field(out, "000", kFieldDumpVersion);
  out += "\r\n";
  // Positions count every node, written or not; a node that is not written takes its
  // whole subtree with it. The walk keeps its own stack.
  struct Item {
    ScriptNode* node;
    int32_t parent_position;
    bool skipped;
  };
  std::vector<Item> stack;
  const auto& top = tree.variables();
  for (auto it = top.rbegin(); it != top.rend(); ++it) stack.push_back({it->get(), 0, false});
  int32_t position = 0;
  while (!stack.empty()) {
    const Item item = stack.back();
    stack.pop_back();
    const int32_t mine = position++;
    const bool skip = item.skipped || !item.node->active();
    if (!skip) write_node(out, *item.node, mine, item.parent_position);
    auto& children = item.node->children;
    for (auto it = children.rbegin(); it != children.rend(); ++it)
      stack.push_back({it->get(), mine, skip});
  }
  return out;
}

FileOutcome export_ascii(ScriptTree& tree, const std::string& path) {
  return replace_file(path, std::string_view(field_dump_text(tree)));
}

void export_ascii_command(ScriptTree& tree, UserDialogs& dialogs, const LanguageStrings& lang,
                          const OpenInEditor& open_in_editor) {
  const std::optional<std::string> path = choose_export_file(dialogs, lang, "");
  if (!path) return;
  const FileOutcome outcome = export_ascii(tree, *path);
  if (!outcome.ok) {
    report_write_error(dialogs, lang, outcome);
    return;
  }
  if (open_in_editor) open_in_editor(*path);
}

// ---- Reading ----

std::string dump_fault_text(const DumpFault& fault, const LanguageStrings* lang) {
  using K = DumpFault::Kind;
  // One entry per kind, in the order of DumpFault::Kind.
  static_assert(int(K::CodeStart) == 1 &&
                entry::kDumpNodeCut - entry::kDumpCodeStart == int(K::NodeCut) - int(K::CodeStart));
  if (fault.kind == K::None) return {};
  return entry_text(lang, entry::kDumpCodeStart + int(fault.kind) - 1, {std::to_string(fault.line)});
}

std::string dropped_line_text(const DroppedLine& line, const LanguageStrings* lang) {
  // One entry per reason, in the order of DroppedLine::Why.
  static_assert(int(DroppedLine::Why::NoParent) == 0 &&
                entry::kDumpTooDeep - entry::kDumpNoParent == int(DroppedLine::Why::TooDeep));
  return entry_text(lang, entry::kDumpNoParent + int(line.why),
                    {std::to_string(line.record), std::to_string(line.parent)});
}

bool read_field_dump(std::string_view text,
                     const std::function<bool(int code, std::string_view value)>& apply,
                     DumpFault* fault) {
  using K = DumpFault::Kind;
  int state = 1;
  int hundreds = 0, tens = 0, units = 0;
  int line = 1;
  std::string value;
  const auto fail = [&](K kind) {
    if (fault) *fault = {kind, line};
    return false;
  };
  for (const char c : text) {
    if (c == '\n') {
      ++line;
      continue;
    }
    if (c == '\r' || c == ' ') continue;
    switch (state) {
      case 1:
        if (c < '0' || c > '9') return fail(K::CodeStart);
        hundreds = c - '0';
        state = 2;
        break;
      case 2:
        if (c < '0' || c > '9') return fail(K::CodeDigits);
        tens = c - '0';
        units = 0;
        state = 3;
        break;
      case 3:
        if (c >= '0' && c <= '9') {
          units = units * 10 + (c - '0');
          if (units > 200) return fail(K::CodeRange);
        } else if (c == '"') {
          value.clear();
          state = 4;
        } else {
          return fail(K::NoQuote);
        }
        break;
      default:  // 4: the value
        if (c == '"') {
          const int code = 100 * hundreds + 10 * tens + units;
          if (apply && !apply(code, value)) return fail(K::BadValue);
          state = 1;
        } else {
          value += c;
        }
        break;
    }
  }
  // A field cut short by the end of the text is dropped.
  if (state != 1 && fault) *fault = {K::FieldCut, line};
  return true;
}

DumpImportResult import_field_dump_text(std::string_view text, ScriptTree& tree, VarNames& names,
                                        const std::function<void()>& clear_project) {
  DumpImportResult result;

  // Check pass: syntax, every value convertible, and no node cut short at the end.
  bool node_open = false;
  DumpFault fault;
  // A refusal always says why, so the fault alone tells a well-formed dump.
  read_field_dump(
      text,
      [&](int code, std::string_view value) {
        int32_t n = 0;
        double d = 0;
        switch (kind_of(code)) {
          case FieldKind::Ignored: return true;
          case FieldKind::Integer:
            if (!parse_int(value, &n)) return false;
            break;
          case FieldKind::Real:
            if (!parse_double(value, &d)) return false;
            break;
          case FieldKind::Text: break;
        }
        if (code == 4) node_open = false;
        else if (code != 0) node_open = true;
        return true;
      },
      &fault);
  if (fault.kind == DumpFault::Kind::None && node_open) fault = {DumpFault::Kind::NodeCut, 0};
  if (fault.kind != DumpFault::Kind::None) {
    result.fault = fault;
    return result;
  }

  if (clear_project) clear_project();
  tree.clear();
  DumpBuilder builder(tree, names);
  read_field_dump(text, [&](int code, std::string_view value) { return builder.apply(code, value); },
                  nullptr);
  refresh_command_texts(tree, names);
  result.version = builder.version();
  result.dropped = std::move(builder.dropped());
  result.status = result.version == kFieldDumpVersion ? DumpImportResult::Status::Built
                                                      : DumpImportResult::Status::WrongVersion;
  return result;
}

bool import_ascii(const std::string& path, ScriptTree& tree, VarNames& names, UserDialogs& dialogs,
                  const LanguageStrings& lang, const std::function<void()>& clear_project) {
  std::string error;
  const std::string text = read_whole_file(path, &error);
  if (!error.empty()) {
    dialogs.message_box(lang[53], path + "\r\n" + error, BoxIcon::Error, BoxButtons::Ok,
                        BoxAnswer::Ok);
    return false;
  }
  const DumpImportResult r = import_field_dump_text(text, tree, names, clear_project);
  if (r.status == DumpImportResult::Status::Malformed) {
    dialogs.message_box(lang[53], lang[70] + "\r\n\r\n" + path + "\r\n" + dump_fault_text(r.fault, &lang),
                        BoxIcon::Error, BoxButtons::Ok, BoxAnswer::Ok);
    return false;
  }
  if (r.status == DumpImportResult::Status::WrongVersion)
    dialogs.message_box(lang[53], lang[71], BoxIcon::Error, BoxButtons::Ok, BoxAnswer::Ok);
  if (!r.dropped.empty()) {
    std::string msg = path;
    for (size_t i = 0; i < r.dropped.size() && i < kDroppedShown; ++i)
      msg += "\r\n" + dropped_line_text(r.dropped[i], &lang);
    if (r.dropped.size() > kDroppedShown)
      msg += "\r\n" + entry_text(&lang, entry::kDumpMoreDropped,
                                   {std::to_string(r.dropped.size() - kDroppedShown)});
    dialogs.message_box(lang[53], msg, BoxIcon::Warning, BoxButtons::Ok, BoxAnswer::Ok);
  }
  return true;
}

bool import_ascii_command(ScriptTree& tree, VarNames& names, UserDialogs& dialogs,
                          const LanguageStrings& lang, const std::function<void()>& clear_project) {
  const std::optional<std::string> path = dialogs.open_file_name(".txt", "");
  if (!path || path->empty()) return false;
  return import_ascii(*path, tree, names, dialogs, lang, clear_project);
}

}  // namespace kovo
