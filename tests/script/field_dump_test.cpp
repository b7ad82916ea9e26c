#include "field_dump.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "compiler.h"
#include "file_bytes.h"
#include "language.h"
#include "recording_dialogs.h"
#include "script_tree.h"
#include "temp_folder.h"
#include "text_forms.h"

namespace kovo {
namespace {

namespace fs = std::filesystem;

using test::read_bytes;

const fs::path kData = fs::path(KOVO_TEST_DATA) / "listing";

// The tree of the golden dump: placeholders that were never confirmed are counted in the
// positions but not written, and neither is the line under one.
struct GoldenTree {
  ScriptTree tree;
  VarNames names;

  GoldenTree() {
    names.set(12, "RPM");
    c_var v;
    v.activo = true;
    v.nvar = 12;
    v.nombre = "RPM";
    v.link = LINK_FSUIPC_OUT;
    v.varl = "$0BC0XYZ";  // only six characters are dumped
    v.longitud = 2;
    v.tipo = "1";
    v.valori = 5;
    v.valori_b = true;
    v.desc = "a b\"c";
    ScriptNode* v1 = tree.append_variable(v, cabecera_var(v));

    c_lin cond;
    cond.activo = true;
    cond.tipo = LINE_IF;
    cond.vari = {OPERAND_VARIABLE, OPERAND_CONSTANT, 0, 0};
    cond.valor = {12, 2.5, 0, 0};
    cond.operador = CMP_GT;
    cond.comments = "check it";
    ScriptNode* if1 = tree.append_command(v1, cond, cabecera_var2(cond, names));

    c_lin add;
    add.activo = true;
    add.tipo = LINE_ASSIGN;
    add.vari = {OPERAND_VARIABLE, OPERAND_REGISTER, OPERAND_CONSTANT, 0};
    add.valor = {12, 1, 0.1, 0};
    add.operador = OP_ADD;
    tree.append_command(if1, add, cabecera_var2(add, names));

    tree.append_command(v1, c_lin{}, "");  // placeholder line
    ScriptNode* placeholder = tree.append_variable(c_var{}, "");
    placeholder->var.activo = false;
    tree.append_command(placeholder, add, "under a placeholder");

    c_var s;
    s.activo = true;
    s.nvar = -3;
    ScriptNode* v2 = tree.append_variable(s, cabecera_var(s));
    c_lin call;
    call.activo = true;
    call.tipo = LINE_CALL;
    call.vari = {OPERAND_VARIABLE, OPERAND_REGISTER, 0, 0};
    call.valor = {12, 0, 0, 0};
    tree.append_command(v2, call, cabecera_var2(call, names));
  }
};

struct FlatNode {
  int level;
  bool variable;
  c_var var;
  c_lin lin;
  std::string text;
  bool operator==(const FlatNode&) const = default;
};
// Written nodes only, without padre (it carries file positions, not meaning).
std::vector<FlatNode> flatten(const ScriptTree& tree) {
  std::vector<FlatNode> out;
  tree.for_each([&](ScriptNode& n, int32_t) {
    int level = 0;
    bool written = n.active();
    for (const ScriptNode* p = n.parent; p; p = p->parent) {
      ++level;
      written = written && p->active();
    }
    if (!written) return;
    FlatNode f{level, n.is_variable(), n.var, n.lin, n.text};
    f.var.padre = 0;
    f.lin.padre = 0;
    out.push_back(f);
  });
  return out;
}

size_t count_nodes(const ScriptTree& tree) { return static_cast<size_t>(tree.node_count()); }

TEST(FieldDump, MatchesTheGoldenFile) {
  GoldenTree g;
  EXPECT_EQ(field_dump_text(g.tree), read_bytes(kData / "dump_golden.txt"));
}

TEST(FieldDump, ImportRebuildsTheWrittenNodes) {
  GoldenTree g;
  ScriptTree tree;
  VarNames names;
  const DumpImportResult r = import_field_dump_text(read_bytes(kData / "dump_golden.txt"), tree, names);
  ASSERT_EQ(r.status, DumpImportResult::Status::Built) << dump_fault_text(r.fault);
  EXPECT_TRUE(r.dropped.empty());

  auto want = flatten(g.tree);
  want[0].var.varl = "$0BC0X";  // the dump keeps six characters of the offset text
  want[0].var.desc = "a b!c";    // the blank comes back, the quote as "!"
  want[0].text = cabecera_var(want[0].var);
  EXPECT_EQ(flatten(tree), want);
  // Every record's padre holds its own record index, like after opening a compiled file.
  EXPECT_EQ(tree.variables()[1]->var.padre, 6);
  EXPECT_EQ(tree.variables()[1]->children[0]->lin.padre, 7);
  EXPECT_EQ(tree.selected(), tree.variables()[1]->children[0].get());
}

TEST(FieldDump, CompiledScriptSurvivesDumpAndImport) {
  LanguageStrings lang;
  ScriptTree first;
  VarNames names1;
  ScriptCompiler compiler(first, names1, lang);
  compiler.compile_text(read_bytes(kData / "roundtrip_source.txt"), "roundtrip_source.txt");
  ASSERT_FALSE(compiler.compile_failed()) << ::testing::PrintToString(compiler.compile_log());

  ScriptTree second;
  VarNames names2;
  const std::string dump = field_dump_text(first);
  const DumpImportResult r = import_field_dump_text(dump, second, names2);
  ASSERT_EQ(r.status, DumpImportResult::Status::Built) << dump_fault_text(r.fault);
  const auto a = flatten(first);
  const auto b = flatten(second);
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i], b[i]) << "node " << i << ": " << a[i].text;
}

TEST(FieldDumpReader, FieldSyntax) {
  struct Case {
    const char* text;
    bool well_formed;
    std::vector<std::pair<int, std::string>> fields;
  } cases[] = {
      {"0 12 \"34\"", true, {{12, "34"}}},
      {"101\" 1 2\"\r\n004\"0\"", true, {{101, "12"}, {4, "0"}}},
      {"10\r\n1\"7\"", true, {{101, "7"}}},          // a line break inside a code
      {"00200\"x\"", true, {{200, "x"}}},             // more digits in the last place
      {"999\"\t\"", true, {{999, "\t"}}},            // a tab is an ordinary character
      {"000\"5\"001\"", true, {{0, "5"}}},            // a field cut short is dropped
      {"", true, {}},
      {"x", false, {}},
      {"0x\"1\"", false, {}},
      {"001x", false, {}},
      {"00201\"1\"", false, {}},
      {"0099999999999999999999\"1\"", false, {}},  // no overflow of the code
  };
  for (const auto& c : cases) {
    std::vector<std::pair<int, std::string>> got;
    DumpFault fault;
    const bool ok = read_field_dump(
        c.text,
        [&](int code, std::string_view value) {
          got.emplace_back(code, std::string(value));
          return true;
        },
        &fault);
    EXPECT_EQ(ok, c.well_formed) << c.text;
    if (ok) {
      EXPECT_EQ(got, c.fields) << c.text;
    } else {
      EXPECT_NE(fault.kind, DumpFault::Kind::None);
    }
  }
}

ScriptTree one_node_tree() {
  ScriptTree t;
  c_var v;
  v.activo = true;
  v.nvar = 99;
  t.append_variable(v, "Var 0099");
  return t;
}

TEST(FieldDumpImport, RefusesBadDumpsBeforeTouchingTheTree) {
  const char* cases[] = {
      "000\"5\"\r\nx",
      "000\"5\"001\"0\"003\"0\"",                  // a node without its end
      "000\"5\"001\"0\"004\"0",                    // cut inside the last field
      "000\"5\"101\"abc\"004\"0\"",                // not a number
      "000\"5\"101\"\"004\"0\"",                   // empty number
      "000\"5\"101\"99999999999\"004\"0\"",        // beyond 32 bits
      "000\"5\"209\"1e999\"004\"1\"",              // beyond a double
      "000\"5\"209\"1,5\"004\"1\"",                // another decimal separator
      "000\"5\"003\"0x10\"004\"0\"",
  };
  for (const char* text : cases) {
    ScriptTree tree = one_node_tree();
    VarNames names;
    bool cleared = false;
    const DumpImportResult r = import_field_dump_text(text, tree, names, [&] { cleared = true; });
    EXPECT_EQ(r.status, DumpImportResult::Status::Malformed) << text;
    EXPECT_FALSE(dump_fault_text(r.fault).empty());
    EXPECT_FALSE(cleared);
    EXPECT_EQ(count_nodes(tree), 1u) << text;
  }
}

TEST(FieldDumpImport, LinesWithoutTheirParentAreDropped) {
  const std::string var0 = "001\"0\"003\"0\"101\"1\"004\"0\"\r\n";
  struct Case {
    const char* what;
    std::string body;
    size_t nodes;
    size_t dropped;
  } cases[] = {
      {"parent index absent", var0 + "003\"1\"200\"7\"201\"1\"004\"1\"\r\n", 1, 1},
      {"and the line under it", var0 + "003\"1\"200\"7\"201\"3\"004\"1\"\r\n003\"2\"200\"1\"004\"1\"\r\n", 1, 2},
      {"parent is an assignment",
       var0 + "003\"1\"200\"0\"201\"1\"004\"1\"\r\n003\"2\"200\"1\"004\"1\"\r\n", 2, 1},
      {"parent is an IF line", var0 + "003\"1\"200\"0\"201\"3\"004\"1\"\r\n003\"2\"200\"1\"004\"1\"\r\n", 3, 0},
      {"no variable at all", "001\"1\"003\"0\"200\"0\"201\"1\"004\"1\"\r\n", 0, 1},
  };
  for (const auto& c : cases) {
    ScriptTree tree;
    VarNames names;
    const DumpImportResult r = import_field_dump_text("000\"5\"\r\n" + c.body, tree, names);
    EXPECT_EQ(r.status, DumpImportResult::Status::Built) << c.what;
    EXPECT_EQ(count_nodes(tree), c.nodes) << c.what;
    EXPECT_EQ(r.dropped.size(), c.dropped) << c.what;
    for (const auto& v : tree.variables()) EXPECT_TRUE(v->is_variable()) << c.what;
  }
}

TEST(FieldDumpImport, NestingIsBoundedAndFieldsCarryOver) {
  // 150 IF lines each under the one before: lines below level 100 are dropped.
  std::string text = "000\"5\"001\"0\"003\"0\"101\"4\"004\"0\"\r\n201\"3\"";
  for (int i = 1; i <= 150; ++i)
    text += "003\"" + std::to_string(i) + "\"200\"" + std::to_string(i - 1) + "\"004\"1\"\r\n";
  ScriptTree tree;
  VarNames names;
  const DumpImportResult r = import_field_dump_text(text, tree, names);
  EXPECT_EQ(r.status, DumpImportResult::Status::Built);
  EXPECT_EQ(count_nodes(tree), 101u);
  EXPECT_EQ(r.dropped.size(), 50u);
  // Every line inherited kind 3 and the variable's number stayed on the variable.
  tree.for_each([](ScriptNode& n, int32_t) {
    if (n.is_variable()) {
      EXPECT_EQ(n.var.nvar, 4);
    } else {
      EXPECT_EQ(n.lin.tipo, LINE_IF);
    }
  });
}

TEST(FieldDumpImport, OtherVersionIsBuiltAndReported) {
  struct Case {
    const char* text;
    int32_t version;
    size_t nodes;
  } cases[] = {
      {"000\"4\"001\"0\"003\"0\"004\"0\"", 4, 1},
      {"", 0, 0},
      {"000\"261\"", 261, 0},
  };
  for (const auto& c : cases) {
    ScriptTree tree = one_node_tree();
    VarNames names;
    const DumpImportResult r = import_field_dump_text(c.text, tree, names);
    EXPECT_EQ(r.status, DumpImportResult::Status::WrongVersion) << c.text;
    EXPECT_EQ(r.version, c.version);
    EXPECT_EQ(count_nodes(tree), c.nodes);
  }
}

TEST(FieldDumpImport, TruncatedDumpIsRefusedUnlessItEndsBetweenNodes) {
  const std::string golden = read_bytes(kData / "dump_golden.txt");
  for (size_t len = 0; len <= golden.size(); ++len) {
    const std::string prefix = golden.substr(0, len);
    ScriptTree tree = one_node_tree();
    VarNames names;
    const DumpImportResult r = import_field_dump_text(prefix, tree, names);
    // Between nodes means: after the header line or after a closing 004 field.
    std::string rest = prefix;
    while (!rest.empty() && (rest.back() == '\r' || rest.back() == '\n')) rest.pop_back();
    const bool between = rest.empty() || rest == "000\"5\"" ||
                         (rest.size() >= 6 && (rest.ends_with("004\"0\"") || rest.ends_with("004\"1\"")));
    if (between) {
      EXPECT_NE(r.status, DumpImportResult::Status::Malformed) << len;
    } else {
      EXPECT_EQ(r.status, DumpImportResult::Status::Malformed) << len;
      EXPECT_EQ(count_nodes(tree), 1u);
    }
  }
}

TEST(FieldDumpImport, RandomBytesNeverBreakIt) {
  const std::string golden = read_bytes(kData / "dump_golden.txt");
  std::mt19937 rng(1234);
  const std::string alphabet = "0123456789\"\" \r\n%!-+.eE";
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    if (round % 2 == 0) {
      text = golden;  // the golden dump with a few bytes changed
      const int flips = 1 + static_cast<int>(rng() % 4);
      for (int i = 0; i < flips; ++i)
        text[rng() % text.size()] = static_cast<char>(round % 4 == 0 ? rng() % 256 : alphabet[rng() % alphabet.size()]);
    } else {
      const size_t len = rng() % 300;
      for (size_t i = 0; i < len; ++i)
        text += round % 3 == 0 ? static_cast<char>(rng() % 256) : alphabet[rng() % alphabet.size()];
    }
    ScriptTree tree = one_node_tree();
    VarNames names;
    const DumpImportResult r = import_field_dump_text(text, tree, names);
    if (r.status == DumpImportResult::Status::Malformed) {
      ASSERT_EQ(count_nodes(tree), 1u);
    }
    // Whatever was built can be written again.
    (void)field_dump_text(tree);
  }
}

// Boxes kept as their text and answered Yes; one file name answers both file dialogs.
class ScriptedDialogs : public test::RecordingDialogs<test::box_text> {
 public:
  ScriptedDialogs() { answer = BoxAnswer::Yes; }
  std::optional<std::string> file;
  std::optional<std::string> open_file_name(std::string_view, std::string_view) override { return file; }
  std::optional<std::string> save_file_name(std::string_view, std::string_view) override { return file; }
};

TEST(FieldDumpCommands, ExportAndImportThroughTheDialogs) {
  const test::TempFolder folder;
  const fs::path& dir = folder.path();
  LanguageStrings lang;
  lang.set(70, "malformed");
  lang.set(71, "other version");
  ScriptedDialogs dialogs;
  std::vector<std::string> opened;

  GoldenTree g;
  dialogs.file = (dir / "dump.txt").string();
  export_ascii_command(g.tree, dialogs, lang, [&](const std::string& p) { opened.push_back(p); });
  EXPECT_EQ(read_bytes(dir / "dump.txt"), read_bytes(kData / "dump_golden.txt"));
  EXPECT_EQ(opened, std::vector<std::string>{(dir / "dump.txt").string()});

  ScriptTree tree;
  VarNames names;
  int clears = 0;
  EXPECT_TRUE(import_ascii_command(tree, names, dialogs, lang, [&] { ++clears; }));
  EXPECT_EQ(clears, 1);
  EXPECT_EQ(count_nodes(tree), 5u);
  EXPECT_TRUE(dialogs.boxes.empty());

  const std::string in_path = (dir / "in.txt").string();
  struct Case {
    const char* content;
    bool rebuilt;
    const char* box_start;
  } cases[] = {
      {"000\"5\"x", false, "malformed"},
      {"000\"3\"", true, "other version"},
      {"000\"5\"001\"1\"003\"4\"200\"9\"004\"1\"", true, in_path.c_str()},  // dropped line
  };
  for (const auto& c : cases) {
    std::ofstream(in_path, std::ios::binary) << c.content;
    dialogs.file = in_path;
    dialogs.boxes.clear();
    EXPECT_EQ(import_ascii_command(tree, names, dialogs, lang), c.rebuilt) << c.content;
    ASSERT_EQ(dialogs.boxes.size(), 1u) << c.content;
    EXPECT_EQ(dialogs.boxes[0].rfind(c.box_start, 0), 0u) << dialogs.boxes[0];
  }
  // A file that cannot be read: an error box, nothing else.
  dialogs.file = (dir / "none.txt").string();
  dialogs.boxes.clear();
  EXPECT_FALSE(import_ascii_command(tree, names, dialogs, lang));
  EXPECT_EQ(dialogs.boxes.size(), 1u);
  // Cancelled: nothing at all.
  dialogs.file.reset();
  dialogs.boxes.clear();
  EXPECT_FALSE(import_ascii_command(tree, names, dialogs, lang));
  EXPECT_TRUE(dialogs.boxes.empty());
}

}  // namespace
}  // namespace kovo
