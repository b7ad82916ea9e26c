// The variable and command-line editors' models: layouts, lists, and the lines and
// headers they accept or refuse, judged by the real compiler.
#include <gtest/gtest.h>

#include <random>

#include "command_editor.h"
#include "compiler.h"
#include "listing.h"
#include "offsets_catalogue.h"
#include "variable_editor.h"

namespace kovo {
namespace {

using B = VarBox;
using F = CmdField;

LanguageStrings english() {
  LanguageStrings lang;
  EXPECT_TRUE(lang.load_file(std::string(KOVO_LANG_DIR) + "/Config_kovo_eng.lng"));
  return lang;
}

ScriptNode* add_var(ScriptTree& tree, int number, const std::string& name, int32_t link = 0) {
  c_var v;
  v.activo = true;
  v.nvar = number;
  v.nombre = name;
  v.link = link;
  return tree.append_variable(v, cabecera_var(v));
}

class EditorModels : public ::testing::Test {
 protected:
  LanguageStrings lang = english();
  ScriptTree tree;
  VarNames names;
  VariableEditor vars{tree, names, lang};
  CommandEditor cmds{tree, names, lang};
};

TEST(VariableLayout, EnabledBoxesFollowTheLinkCode) {
  struct Row {
    int32_t link;
    std::vector<B> boxes;
    bool stepper;
  };
  const std::vector<Row> rows = {
      {0, {B::Value}, false},
      {1, {B::Value, B::Offset, B::Length, B::Numbers, B::Type}, false},
      {2, {B::Offset, B::Length, B::Numbers, B::Type}, false},
      {3, {B::Value, B::Offset, B::Device}, false},
      {6, {B::Device, B::Type, B::Digit, B::Numbers}, false},
      {8, {B::Device, B::InOut, B::PosL, B::PosC, B::PosR}, false},
      {11, {}, false},
      {13, {B::Value, B::Device, B::Type}, false},
      {14, {B::Device, B::InOut, B::Type, B::PosL, B::PosC, B::PosR}, true},
      {17, {B::Type}, false},
      {23, {B::Device, B::InOut, B::Type}, false},
  };
  for (const auto& row : rows) {
    VarLayout want;
    for (B b : {B::Number, B::Name, B::Desc}) want.enabled[size_t(b)] = true;
    for (B b : row.boxes) want.enabled[size_t(b)] = true;
    want.stepper_captions = row.stepper;
    EXPECT_EQ(layout_for_link(row.link), want) << "link " << row.link;
  }
}

TEST_F(EditorModels, VariableHeadersAcceptedAndRefused) {
  struct Row {
    int32_t link;
    std::vector<std::pair<B, std::string>> boxes;
    bool is_static;
    std::string header;  // empty: refused
  };
  const std::vector<Row> rows = {
      {0, {{B::Number, "5"}, {B::Name, "RPM"}, {B::Desc, "engine"}}, false,
       "Var 0005, name RPM     // engine"},
      {0, {{B::Number, "$1F"}, {B::Value, "-3"}}, false, "Var 0031, Value -3"},
      {0, {{B::Number, "0"}}, true, "Var 0000"},
      {0, {{B::Number, "7"}}, true, "Var 0007, static"},
      {0, {{B::Number, "10000"}}, false, ""},
      {0, {{B::Number, ""}}, false, ""},
      {0, {{B::Number, "8"}, {B::Name, "A B"}}, false, ""},
      {0, {{B::Number, "8"}, {B::Value, "1.5"}}, false, ""},
      {2, {{B::Number, "9"}, {B::Offset, "$0be8"}, {B::Length, "4"}}, false,
       "Var 0009, Link FSUIPC_IN, Offset $0BE8, Length 4"},
      {2, {{B::Number, "9"}, {B::Offset, "0be8"}, {B::Length, "4"}}, false, ""},
      {2, {{B::Number, "9"}, {B::Offset, "$10"}, {B::Length, "3"}}, false, ""},
      {1, {{B::Number, "9"}, {B::Offset, "$10"}, {B::Length, "8"}, {B::Numbers, "3"}}, false,
       "Var 0009, Link FSUIPC_OUT, Offset $0010, Length 8, Numbers 3"},
      {1, {{B::Number, "9"}, {B::Offset, "$10"}, {B::Length, "4"}, {B::Numbers, "3"}}, false, ""},
      {1, {{B::Number, "9"}, {B::Offset, "$10"}, {B::Length, "4"}, {B::Type, "x"}}, false, ""},
      {8, {{B::Number, "3"}, {B::InOut, "#3"}, {B::PosL, "0"}, {B::PosC, "512"}, {B::PosR, "1023"}},
       false, "Var 0003, Link VARDO_ANALOGIC, Input #3, PosL 0, PosC 512, PosR 1023"},
      {8, {{B::Number, "3"}, {B::InOut, "3"}, {B::PosL, "0"}, {B::PosC, "0"}, {B::PosR, "0"}},
       false, "Var 0003, Link VARDO_ANALOGIC, Input 3, PosL 0, PosC 0, PosR 0"},
      {5, {{B::Number, "4"}, {B::Device, "128"}, {B::InOut, "1"}}, false, ""},
      {5, {{B::Number, "4"}, {B::Device, ""}, {B::InOut, "1"}}, false,
       "Var 0004, Link VARDO_OUT, Output 1"},
      {5, {{B::Number, "4"}, {B::Device, "2"}, {B::InOut, ""}}, false, ""},
      {17, {{B::Number, "4"}, {B::Type, "s"}}, false, "Var 0004, Link SOUND, Type S"},
      {11, {{B::Number, "4"}, {B::Value, "1"}}, false, "Var 0004, Link SUBRUTINE"},
  };
  for (const auto& row : rows) {
    tree.clear();
    ScriptNode* node = tree.crear_nuevo_nodo();
    vars.open(*node);
    vars.set_link(row.link);
    for (const auto& [b, text] : row.boxes) vars.box(b) = text;
    vars.set_static(row.is_static);
    const bool ok = vars.accept();
    SCOPED_TRACE(row.header);
    if (row.header.empty()) {
      EXPECT_FALSE(ok);
      EXPECT_FALSE(vars.error().empty());
      EXPECT_FALSE(node->var.activo);
    } else {
      ASSERT_TRUE(ok) << vars.error();
      EXPECT_EQ(node->text, row.header);
      EXPECT_TRUE(node->var.activo);
    }
  }
}

TEST_F(EditorModels, LoadingShowsTheRecordAgain) {
  ScriptNode* node = tree.crear_nuevo_nodo();
  vars.open(*node);
  vars.set_link(LINK_VARDO_ANALOGIC);
  for (auto [b, t] : std::vector<std::pair<B, std::string>>{
           {B::Number, "3"}, {B::InOut, "#2"}, {B::Device, "5"}, {B::PosL, "1"}, {B::PosC, "2"}, {B::PosR, "3"}})
    vars.box(b) = t;
  ASSERT_TRUE(vars.accept()) << vars.error();
  VariableEditor again(tree, names, lang);
  again.open(*node);
  EXPECT_EQ(again.link(), LINK_VARDO_ANALOGIC);
  EXPECT_EQ(again.box(B::InOut), "#2");
  EXPECT_EQ(again.box(B::Device), "5");
  EXPECT_EQ(again.box(B::PosC), "2");
  ASSERT_TRUE(again.accept());
  EXPECT_EQ(node->text, "Var 0003, Link VARDO_ANALOGIC, Device 5, Input #2, PosL 1, PosC 2, PosR 3");
}

TEST_F(EditorModels, NamesAndNumbersAreUniqueWithoutRegardToCase) {
  add_var(tree, 1, "Speed");
  ScriptNode* node = tree.crear_nuevo_nodo();
  vars.open(*node);
  vars.box(B::Number) = "2";
  vars.box(B::Name) = "SPEED";
  EXPECT_FALSE(vars.accept());
  vars.box(B::Name) = "speed2";
  vars.box(B::Number) = "1";
  EXPECT_FALSE(vars.accept());
  vars.box(B::Number) = "2";
  EXPECT_TRUE(vars.accept()) << vars.error();
  EXPECT_EQ(node->var.nombre, "speed2");
}

TEST_F(EditorModels, RenumberingFollowsInEveryOperand) {
  ScriptNode* v12 = add_var(tree, 12, "");
  ScriptNode* v1 = add_var(tree, 1, "");
  c_lin l;
  l.activo = true;
  l.tipo = LINE_FUNCTION;
  l.funcion = FN_TIMER;
  l.vari = {OPERAND_VARIABLE, OPERAND_VARIABLE, OPERAND_CONSTANT, OPERAND_VARIABLE};
  l.valor = {12, 1, 5, 12};
  ScriptNode* line = tree.append_command(v1, l, cabecera_var2(l, names));
  vars.open(*v12);
  vars.box(B::Number) = "13";
  ASSERT_TRUE(vars.accept()) << vars.error();
  EXPECT_EQ(line->lin.valor[0], 13);
  EXPECT_EQ(line->lin.valor[3], 13);
  EXPECT_EQ(line->lin.valor[1], 1);
  EXPECT_EQ(line->text, "V0013 = TIMER V0001 ,5 ,V0013");
}

TEST_F(EditorModels, OperandListModes) {
  ScriptNode* own = add_var(tree, 2, "Zeta");
  add_var(tree, 1, "alpha");
  add_var(tree, 3, "", LINK_SUBRUTINE);
  const std::vector<std::pair<int, std::vector<std::string>>> rows = {
      {0, {"", "L0", "L1", "L2", "C0", "C1", "C2", "&alpha", "&Zeta", "V0003"}},
      {100, {"", "L0", "L1", "L2", "&alpha", "&Zeta", "V0003"}},
      {500, {"", "L0", "L1", "L2"}},
      {888, {"", "&alpha", "V0003"}},
      {889, {"", "V0003"}},
      {999, {"", "C0", "C1", "C2"}},
  };
  for (const auto& [mode, want] : rows) EXPECT_EQ(fill_operand_list(tree, mode, own), want) << mode;
}

struct LineCase {
  int32_t kind;
  int32_t function;
  std::vector<std::pair<F, std::string>> fields;
  std::string text;  // empty: refused
};

TEST_F(EditorModels, CommandLinesAcceptedAndRefused) {
  ScriptNode* owner = add_var(tree, 1, "");
  add_var(tree, 2, "RPM");
  add_var(tree, 3, "", LINK_SUBRUTINE);
  const std::vector<LineCase> rows = {
      // The compiler copies a flag and leaves bit numbers to the engine: so do the editors.
      {LINE_ASSIGN, 0, {{F::AssignTarget, "C0"}, {F::AssignSource1, "C1"}}, "C0 = C1    "},
      {LINE_ASSIGN, 0, {{F::AssignTarget, "C0"}, {F::AssignSource1, "C1"}, {F::AssignOperator, "AND"}, {F::AssignSource2, "C2"}},
       "C0 = C1 AND C2"},
      {LINE_ASSIGN, 0, {{F::AssignTarget, "C0"}, {F::AssignSource1, "V0001"}, {F::AssignOperator, ">"}, {F::AssignSource2, "&RPM"}},
       "C0 = V0001 > &RPM"},
      {LINE_ASSIGN, 0, {{F::AssignTarget, "V0001"}, {F::AssignSource1, "C1"}}, ""},
      {LINE_ASSIGN, 0, {{F::AssignTarget, "V0001"}, {F::AssignSource1, "&rpm"}, {F::AssignOperator, "+"}, {F::AssignSource2, "2.5"}},
       "V0001 = &RPM + 2.5"},
      {LINE_ASSIGN, 0, {{F::AssignTarget, "V0001"}, {F::AssignSource1, "&NOBODY"}}, ""},
      {LINE_ASSIGN, 0, {{F::AssignTarget, "V0001"}, {F::AssignSource1, "V10000"}}, ""},
      {LINE_ASSIGN, 0, {{F::AssignTarget, "V0001"}, {F::AssignSource1, "1,2"}}, ""},
      {LINE_FUNCTION, FN_SETBIT, {{F::FnTarget, "V0001"}, {F::FnArg2, "31"}}, "V0001 = SETBIT 31"},
      {LINE_FUNCTION, FN_SETBIT, {{F::FnTarget, "V0001"}, {F::FnArg2, "32"}}, "V0001 = SETBIT 32"},
      {LINE_FUNCTION, FN_SETBIT, {{F::FnTarget, "V0001"}, {F::FnArg2, "3.5"}}, ""},
      {LINE_FUNCTION, FN_TESTBIT, {{F::FnTarget, "C0"}, {F::FnArg2, "V0001"}, {F::FnArg3, "255"}}, "C0 = TESTBIT V0001 ,255"},
      {LINE_FUNCTION, FN_CHANGEBIT, {{F::FnTarget, "V0001"}, {F::FnArg2, "3"}, {F::FnArg3, "1"}}, "V0001 = CHANGEBIT 3 ,1"},
      {LINE_FUNCTION, FN_CHANGEBIT, {{F::FnTarget, "V0001"}, {F::FnArg2, "3"}, {F::FnArg3, "2"}}, "V0001 = CHANGEBIT 3 ,2"},
      {LINE_FUNCTION, FN_POWER, {{F::FnTarget, "V0001"}}, ""},
      {LINE_FUNCTION, FN_POWER, {{F::FnTarget, "V0001"}, {F::FnArg2, "L0"}, {F::FnArg3, "2"}}, "V0001 = POWER L0 ,2"},
      {LINE_FUNCTION, FN_NOT, {{F::FnTarget, "C1"}}, "C1 = NOT C1"},
      {LINE_FUNCTION, FN_SETSOUND, {{F::FnTarget, "V0001"}, {F::FnArg2, "1"}, {F::FnArg3, "2"}, {F::FnArg4, "3"}}, ""},
      {LINE_FUNCTION, FN_SETSOUND, {{F::FnTarget, "L1"}, {F::FnArg2, "1"}, {F::FnArg3, "2"}, {F::FnArg4, "3"}}, "L1 = SETSOUND 1 ,2 ,3"},
      {LINE_IF, 0, {{F::IfLeft, "V0001"}, {F::IfOperator, ">="}, {F::IfRight, "$10"}}, "IF V0001 >= 16"},
      {LINE_IF, 0, {{F::IfLeft, "C0"}, {F::IfOperator, "="}, {F::IfRight, "5"}}, ""},
      {LINE_CALL, 0, {{F::FnTarget, "V0003"}, {F::FnArg2, "L0"}}, "CALL V0003, L0"},
      {LINE_CALL, 0, {{F::FnTarget, "V0003"}, {F::FnArg2, "0"}}, "CALL V0003, 0"},
      {LINE_CALL, 0, {{F::FnTarget, "V0003"}, {F::FnArg2, "7"}}, "CALL V0003, 7"},
      {LINE_CALL, 0, {{F::FnArg2, "7"}}, ""},
      {LINE_ELSE, 0, {}, ""},
  };
  for (const auto& row : rows) {
    ScriptNode* node = tree.append_command(owner, c_lin{});
    cmds.open(*node);
    cmds.choose_kind(row.kind);
    if (row.function) cmds.choose_function(row.function);
    for (const auto& [f, text] : row.fields) cmds.field(f).text = text;
    const bool ok = cmds.accept();
    SCOPED_TRACE(cmds.line_text());
    if (row.text.empty()) {
      EXPECT_FALSE(ok);
      EXPECT_FALSE(cmds.error().empty());
      EXPECT_FALSE(node->lin.activo);
    } else {
      ASSERT_TRUE(ok) << cmds.error();
      EXPECT_EQ(node->text, row.text);
      // Opened again and confirmed, the editor keeps the same record.
      const c_lin stored = node->lin;
      cmds.open(*node);
      ASSERT_TRUE(cmds.accept()) << cmds.error();
      EXPECT_EQ(node->lin, stored);
      EXPECT_EQ(node->text, row.text);
    }
    tree.remove(node);
  }
}

TEST_F(EditorModels, CommandFieldsEnabledPerKindAndFunction) {
  ScriptNode* owner = add_var(tree, 1, "");
  ScriptNode* node = tree.append_command(owner, c_lin{});
  cmds.open(*node);
  auto enabled = [&] {
    std::vector<F> out;
    for (size_t i = 0; i < kCmdFieldCount; ++i)
      if (cmds.field(F(i)).enabled) out.push_back(F(i));
    return out;
  };
  EXPECT_EQ(enabled(), std::vector<F>{});
  cmds.choose_kind(LINE_ASSIGN);
  EXPECT_EQ(enabled(), (std::vector<F>{F::AssignTarget, F::AssignSource1, F::AssignOperator, F::AssignSource2}));
  cmds.choose_kind(LINE_FUNCTION);
  EXPECT_EQ(enabled(), std::vector<F>{F::Function});
  const std::vector<std::pair<int32_t, std::vector<F>>> fns = {
      {FN_NOT, {F::FnTarget, F::Function}},
      {FN_ROUND, {F::FnTarget, F::FnArg2, F::Function}},
      {FN_TESTBIT, {F::FnTarget, F::FnArg2, F::FnArg3, F::Function}},
      {FN_TIMER, {F::FnTarget, F::FnArg2, F::FnArg3, F::FnArg4, F::Function}},
  };
  for (const auto& [fn, want] : fns) {
    cmds.choose_function(fn);
    EXPECT_EQ(enabled(), want) << fn;
  }
  cmds.choose_kind(LINE_IF);
  EXPECT_EQ(enabled(), (std::vector<F>{F::IfLeft, F::IfOperator, F::IfRight}));
  cmds.choose_kind(LINE_CALL);
  EXPECT_EQ(enabled(), (std::vector<F>{F::FnTarget, F::FnArg2}));
  cmds.choose_kind(LINE_ELSE);
  EXPECT_EQ(enabled(), std::vector<F>{});
}

TEST_F(EditorModels, IfLineKeepsItsKindAndElseNeedsAnIf) {
  ScriptNode* owner = add_var(tree, 1, "");
  ScriptNode* iff = tree.append_command(owner, c_lin{});
  cmds.open(*iff);
  cmds.choose_kind(LINE_IF);
  cmds.field(F::IfLeft).text = "V0001";
  cmds.field(F::IfOperator).text = "=";
  cmds.field(F::IfRight).text = "1";
  ASSERT_TRUE(cmds.accept()) << cmds.error();
  cmds.open(*iff);
  cmds.choose_kind(LINE_ASSIGN);
  EXPECT_EQ(cmds.kind(), LINE_IF);
  ScriptNode* els = tree.append_command(owner, c_lin{});
  cmds.open(*els);
  cmds.choose_kind(LINE_ELSE);
  ASSERT_TRUE(cmds.accept()) << cmds.error();
  EXPECT_EQ(els->text, "ELSE");
}

TEST_F(EditorModels, ChoosingTheShownKindAgainClearsTheOperands) {
  struct Case {
    int32_t kind;
    std::vector<std::pair<F, const char*>> fields;
  };
  ScriptNode* owner = add_var(tree, 1, "");
  for (const Case& c : {Case{LINE_IF, {{F::IfLeft, "V0001"}, {F::IfOperator, "="}, {F::IfRight, "1"}}},
                        Case{LINE_ASSIGN, {{F::AssignTarget, "V0001"}, {F::AssignSource1, "2"}}}}) {
    SCOPED_TRACE(c.kind);
    ScriptNode* node = tree.append_command(owner, c_lin{});
    cmds.open(*node);
    cmds.choose_kind(c.kind);
    for (const auto& [f, text] : c.fields) cmds.field(f).text = text;
    ASSERT_TRUE(cmds.accept()) << cmds.error();
    cmds.open(*node);
    for (const auto& [f, text] : c.fields) ASSERT_EQ(cmds.field(f).text, text);
    cmds.choose_kind(c.kind);
    EXPECT_EQ(cmds.kind(), c.kind);
    for (const auto& [f, text] : c.fields) {
      EXPECT_EQ(cmds.field(f).text, "");
      EXPECT_TRUE(cmds.field(f).enabled);
    }
  }
}

TEST_F(EditorModels, ASavedLineOfAnotherKindCanTryIfAndGoBack) {
  ScriptNode* owner = add_var(tree, 1, "");
  ScriptNode* node = tree.append_command(owner, c_lin{});
  cmds.open(*node);
  cmds.choose_kind(LINE_ASSIGN);
  cmds.field(F::AssignTarget).text = "V0001";
  cmds.field(F::AssignSource1).text = "1";
  ASSERT_TRUE(cmds.accept()) << cmds.error();
  cmds.open(*node);
  cmds.choose_kind(LINE_IF);
  EXPECT_EQ(cmds.kind(), LINE_IF);
  cmds.choose_kind(LINE_FUNCTION);
  EXPECT_EQ(cmds.kind(), LINE_FUNCTION);
}

TEST_F(EditorModels, ADamagedVariableNumberIsNeitherListedNorOverflowed) {
  add_var(tree, 1, "")->var.nvar = INT32_MIN;  // as a damaged file may hold it
  ScriptNode* owner = add_var(tree, 2, "");
  ScriptNode* node = tree.append_command(owner, c_lin{});
  cmds.open(*node);
  cmds.choose_kind(LINE_ASSIGN);
  EXPECT_EQ(cmds.field(F::AssignTarget).items,
            (std::vector<std::string>{"", "L0", "L1", "L2", "C0", "C1", "C2", "V0002"}));
  cmds.field(F::AssignTarget).text = "V0002";
  cmds.field(F::AssignSource1).text = "1";
  cmds.accept();  // checks the whole tree's headers; must not overflow on the damaged one
  vars.open(*owner);
  vars.accept();  // compares every other variable's number with its own
}

TEST_F(EditorModels, BlankKindClosesWithoutChange) {
  ScriptNode* owner = add_var(tree, 1, "");
  ScriptNode* node = tree.append_command(owner, c_lin{});
  cmds.open(*node);
  EXPECT_TRUE(cmds.accept());
  EXPECT_FALSE(node->lin.activo);
  EXPECT_EQ(node->text, "");
}

// Trees built at random through the editors list, compile and reload to the same records.
TEST_F(EditorModels, RandomTreesCompileBackToTheSameRecords) {
  std::mt19937 rng(1234);
  auto pick = [&](const std::vector<std::string>& items) {
    return items[std::uniform_int_distribution<size_t>(0, items.size() - 1)(rng)];
  };
  auto number = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int round = 0; round < 20; ++round) {
    tree.clear();
    names = VarNames{};
    std::vector<ScriptNode*> made;
    for (int i = 0; i < 6; ++i) {
      ScriptNode* node = tree.crear_nuevo_nodo();
      vars.open(*node);
      vars.set_link(pick({"0", "2", "5", "8", "11", "17"}) == "0" ? 0 : number(0, 23));
      for (size_t b = 0; b < kVarBoxCount; ++b) {
        if (!vars.layout().enabled[b]) continue;
        vars.box(B(b)) = std::to_string(number(0, 6));
      }
      vars.box(B::Number) = std::to_string(number(0, 50));
      vars.box(B::Name) = number(0, 1) ? "N" + std::to_string(number(0, 30)) : "";
      if (vars.layout().enabled[size_t(B::Offset)]) vars.box(B::Offset) = "$" + std::to_string(number(0, 999));
      if (vars.layout().enabled[size_t(B::Length)]) vars.box(B::Length) = pick({"1", "2", "4", "8"});
      vars.set_static(number(0, 3) == 0);
      if (vars.accept()) made.push_back(node);
      else tree.remove(node);
    }
    for (ScriptNode* owner : made) {
      for (int j = 0; j < 4; ++j) {
        ScriptNode* node = tree.append_command(owner, c_lin{});
        cmds.open(*node);
        cmds.choose_kind(number(1, 5));
        if (cmds.kind() == LINE_FUNCTION) cmds.choose_function(number(1, kFunctionCount));
        for (size_t f = 0; f < kCmdFieldCount; ++f) {
          auto& field = cmds.field(F(f));
          if (!field.enabled || F(f) == F::Function) continue;
          field.text = field.items.size() > 1 && number(0, 2) ? pick(field.items) : std::to_string(number(0, 3));
        }
        if (number(0, 3) == 0) cmds.comment() = "note " + std::to_string(j);
        if (!cmds.accept()) tree.remove(node);
      }
    }
    const std::string listing = text_listing(tree, {"s", "f", "d"});
    ScriptTree back;
    VarNames back_names;
    ScriptCompiler compiler(back, back_names, lang);
    compiler.compile_text(listing);
    ASSERT_FALSE(compiler.compile_failed()) << listing;
    std::vector<std::pair<c_var, c_lin>> a, b;
    auto collect = [](const ScriptTree& t, std::vector<std::pair<c_var, c_lin>>& out) {
      t.for_each([&](ScriptNode& n, int32_t) {
        if (!n.active()) return;
        c_var v = n.var;
        c_lin l = n.lin;
        v.padre = 0;
        l.padre = 0;
        out.emplace_back(n.is_variable() ? v : c_var{}, n.is_variable() ? c_lin{} : l);
      });
    };
    collect(tree, a);
    collect(back, b);
    ASSERT_EQ(a.size(), b.size()) << listing;
    for (size_t i = 0; i < a.size(); ++i) {
      EXPECT_EQ(a[i].first, b[i].first) << i << "\n" << listing;
      EXPECT_EQ(a[i].second, b[i].second) << i << "\n" << listing;
    }
  }
}

}  // namespace
}  // namespace kovo

namespace kovo {
namespace {

TEST(OffsetsCatalogueTest, RowsPagesAndTabs) {
  OffsetsCatalogue c;
  c.parse(
      "; a comment line\r\n"
      "\r\n"
      "no bar at all\r\n"
      "3|$0bc8|parking brake|2|ignored after the last bar\r\n"
      "3|$0ABCDEFGHIJKLMNOPQ|long offset|\r\n"
      "3|$0366|on ground|2|x|y|z|w|v|u|t|s|r|\r\n"
      "0|3|first caption|\r\n"
      "0|3|later caption|\r\n"
      "12|2|page twelve counts as page 0|\r\n"
      "4|$1000|top page|\r\n");
  ASSERT_EQ(c.page_count(), 4);
  EXPECT_EQ(c.page(1).nombre, "");
  EXPECT_EQ(c.page(2).nombre, "PAGE TWELVE COUNTS AS PAGE 0");
  EXPECT_EQ(c.page(3).nombre, "LATER CAPTION");
  const auto& e = c.page(3).entries;
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e[0].direccion, "$0366");
  EXPECT_EQ(e[0].datos[7], "T");  // fields after the 11th are dropped
  EXPECT_EQ(e[1].direccion, "$0ABCDEFGHIJKLM");  // cut to 15, sorted by the full text
  EXPECT_EQ(e[2].direccion, "$0BC8");
  EXPECT_EQ(e[2].explicacion, "PARKING BRAKE");
  EXPECT_EQ(e[2].datos[0], "2");
  EXPECT_EQ(e[2].datos[1], "");
}

// Every row of the shipped catalogues fills a variable editor that accepts it.
TEST(OffsetsCatalogueTest, ShippedCataloguesGiveOffsetsTheEditorAccepts) {
  for (const char* name : {"Config_kovo_eng.cat", "Config_kovo_spa.cat"}) {
    OffsetsCatalogue c;
    ASSERT_TRUE(c.load_file(std::string(KOVO_CATALOGUE_DIR) + "/" + name));
    EXPECT_GE(c.page_count(), 5) << name;
    const LanguageStrings lang = english();
    for (int p = 1; p <= c.page_count(); ++p) {
      EXPECT_FALSE(c.page(p).nombre.empty());
      for (const auto& entry : c.page(p).entries) {
        ScriptTree tree;
        VarNames names;
        VariableEditor editor(tree, names, lang);
        editor.open(*tree.crear_nuevo_nodo());
        editor.set_link(LINK_FSUIPC_IN);
        const OffsetChoice choice = offset_choice(entry);
        editor.take_offset(choice.offset, choice.description, choice.length);
        editor.box(VarBox::Number) = "1";
        if (choice.length == "8") editor.box(VarBox::Numbers) = "2";
        EXPECT_TRUE(editor.accept()) << name << " " << entry.direccion << ": " << editor.error();
      }
    }
  }
}

}  // namespace
}  // namespace kovo
