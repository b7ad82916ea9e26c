// The edit rules of the configurator's session: where new nodes go, what paste numbers,
// what delete asks and refuses, which edit items are enabled.
#include <functional>

#include "captions.h"
#include "session_fixture.h"

namespace kovo::test {
namespace {

const char* const kScript =
    "V1\n"
    "  IF a\n"
    "    b\n"
    "  ELSE\n"
    "    c\n"
    "  d\n"
    "V2\n";

using Op = std::function<ScriptNode*(ConfigSession&)>;

struct InsertCase {
  const char* name;
  const char* script;
  std::vector<int> selection;
  Op op;
  const char* expected;
  std::vector<int> selected_after;  // empty: the selection stays where it was
};

class InsertRules : public SessionTest, public ::testing::WithParamInterface<InsertCase> {};

TEST_P(InsertRules, PutsTheNewNodeWhereTheRuleSays) {
  const InsertCase& c = GetParam();
  load(c.script, c.selection);
  ScriptNode* before = session.selected();
  c.op(session);
  EXPECT_EQ(shape(), c.expected);
  if (c.selected_after.empty())
    EXPECT_EQ(session.selected(), before);
  else
    EXPECT_EQ(session.selected(), node_at(session.tree(), c.selected_after));
  // Creating an empty node is no change to save.
  EXPECT_FALSE(session.modified());
}

const Op kNewVariable = [](ConfigSession& s) { return s.crear_nuevo_nodo(); };
const Op kInsertVariable = [](ConfigSession& s) { return s.insert_variable(); };
const Op kInsertCommand = [](ConfigSession& s) { return s.insert_command(); };
const Op kAppendCommand = [](ConfigSession& s) { return s.append_command(); };
const Op kMenuNewCommand = [](ConfigSession& s) { return s.nuevo_comando_menu(); };
const Op kPopupNewCommand = [](ConfigSession& s) { return s.nuevo_comando_popup(); };

INSTANTIATE_TEST_SUITE_P(
    Session, InsertRules,
    ::testing::Values(
        InsertCase{"NewVariableGoesLastAndIsSelected", kScript, {0, 0}, kNewVariable,
                   "V1\n  IF a\n    b\n  ELSE\n    c\n  d\nV2\nnew\n", {2}},
        InsertCase{"InsertVariableBeforeTheSelectedOne", kScript, {1}, kInsertVariable,
                   "V1\n  IF a\n    b\n  ELSE\n    c\n  d\nnew\nV2\n", {}},
        InsertCase{"InsertVariableWithoutSelectionGoesLast", kScript, {}, kInsertVariable,
                   "V1\n  IF a\n    b\n  ELSE\n    c\n  d\nV2\nnew\n", {}},
        InsertCase{"InsertVariableOnALineDoesNothing", kScript, {0, 2}, kInsertVariable,
                   kScript, {}},
        InsertCase{"InsertCommandBeforeTheLineInItsBranch", kScript, {0, 2}, kInsertCommand,
                   "V1\n  IF a\n    b\n  ELSE\n    c\n  new\n  d\nV2\n", {}},
        InsertCase{"InsertCommandInsideAnElseBranch", kScript, {0, 1, 0}, kInsertCommand,
                   "V1\n  IF a\n    b\n  ELSE\n    new\n    c\n  d\nV2\n", {}},
        InsertCase{"InsertCommandOnElseDoesNothing", kScript, {0, 1}, kInsertCommand, kScript, {}},
        InsertCase{"InsertCommandOnAVariableDoesNothing", kScript, {1}, kInsertCommand, kScript, {}},
        InsertCase{"AppendCommandEndsTheBranch", kScript, {0, 0, 0}, kAppendCommand,
                   "V1\n  IF a\n    b\n    new\n  ELSE\n    c\n  d\nV2\n", {}},
        InsertCase{"MenuNewCommandOnAVariableAddsItsLastLine", kScript, {0}, kMenuNewCommand,
                   "V1\n  IF a\n    b\n  ELSE\n    c\n  d\n  new\nV2\n", {0, 3}},
        InsertCase{"MenuNewCommandOnAnIfAddsASiblingAtTheEnd", kScript, {0, 0}, kMenuNewCommand,
                   "V1\n  IF a\n    b\n  ELSE\n    c\n  d\n  new\nV2\n", {}},
        InsertCase{"PopupNewCommandOnAnIfGoesOneLevelDown", kScript, {0, 0}, kPopupNewCommand,
                   "V1\n  IF a\n    b\n    new\n  ELSE\n    c\n  d\nV2\n", {0, 0, 1}},
        InsertCase{"PopupNewCommandOnElseGoesOneLevelDown", kScript, {0, 1}, kPopupNewCommand,
                   "V1\n  IF a\n    b\n  ELSE\n    c\n    new\n  d\nV2\n", {0, 1, 1}},
        InsertCase{"PopupNewCommandOnAPlainLineAppends", kScript, {0, 1, 0}, kPopupNewCommand,
                   "V1\n  IF a\n    b\n  ELSE\n    c\n    new\n  d\nV2\n", {}},
        InsertCase{"NoLineUnderAnUnconfirmedVariable", "V1\nnew\n", {1}, kMenuNewCommand,
                   "V1\nnew\n", {}},
        InsertCase{"PopupNewCommandOnAnUnconfirmedLineAppends", "V1\n  new\n", {0, 0},
                   kPopupNewCommand, "V1\n  new\n  new\n", {}}),
    [](const auto& info) { return std::string(info.param.name); });

struct MenuCase {
  const char* name;
  const char* script;
  std::vector<int> selection;
  bool copied;
  EditMenuState expected;
};

class MenuRules : public SessionTest, public ::testing::WithParamInterface<MenuCase> {};

TEST_P(MenuRules, EnableTheEditItems) {
  const MenuCase& c = GetParam();
  load(c.script, c.copied ? std::vector<int>{0} : c.selection);
  if (c.copied) session.copy();
  session.select(node_at(session.tree(), c.selection));
  EXPECT_EQ(session.update_edit_menu(), c.expected);
}

//                              insV   newV   insC   newC   del    copy   paste
INSTANTIATE_TEST_SUITE_P(
    Session, MenuRules,
    ::testing::Values(
        MenuCase{"NothingSelected", kScript, {}, false, {true, true, false, false, false, false, false}},
        MenuCase{"NothingSelectedAfterCopy", kScript, {}, true, {true, true, false, false, false, false, true}},
        MenuCase{"Variable", kScript, {1}, false, {true, true, false, true, true, true, false}},
        MenuCase{"VariableAfterCopy", kScript, {1}, true, {true, true, false, true, true, true, true}},
        MenuCase{"UnconfirmedVariable", "V1\nnew\n", {1}, false, {true, true, false, false, true, true, false}},
        MenuCase{"CommandLine", kScript, {0, 2}, true, {false, true, true, true, true, false, false}},
        MenuCase{"ElseLine", kScript, {0, 1}, false, {false, true, true, true, true, false, false}}),
    [](const auto& info) { return std::string(info.param.name); });

struct DeleteCase {
  const char* name;
  const char* script;
  std::vector<int> selection;
  BoxAnswer answer;
  const char* expected;
  std::vector<int> boxes;  // language entries of the boxes shown
  bool modified;
};

class DeleteRules : public SessionTest, public ::testing::WithParamInterface<DeleteCase> {};

TEST_P(DeleteRules, AskRefuseOrRemove) {
  const DeleteCase& c = GetParam();
  load(c.script, c.selection);
  english();
  dialogs.answer = c.answer;
  session.delete_node();
  EXPECT_EQ(shape(), c.expected);
  std::vector<int> entries;
  for (const ShownBox& b : dialogs.boxes)
    for (int e : {msg::kDeleteQuestion, msg::kDeleteIfRefused})
      if (b.text == session.lang()[e]) entries.push_back(e);
  EXPECT_EQ(entries, c.boxes);
  EXPECT_EQ(session.modified(), c.modified);
  EXPECT_EQ(session.save_enabled(), c.modified);
}

INSTANTIATE_TEST_SUITE_P(
    Session, DeleteRules,
    ::testing::Values(
        DeleteCase{"VariableAfterYes", kScript, {0}, BoxAnswer::Yes, "V2\n", {52}, true},
        DeleteCase{"VariableKeptOnNo", kScript, {0}, BoxAnswer::No, kScript, {52}, false},
        DeleteCase{"UnconfirmedVariableAtOnce", "V1\nnew\n", {1}, BoxAnswer::No, "V1\n", {}, true},
        DeleteCase{"UnconfirmedLineAtOnce", "V1\n  new\n  d\n", {0, 0}, BoxAnswer::No, "V1\n  d\n", {}, true},
        DeleteCase{"PlainLineAtOnce", kScript, {0, 2}, BoxAnswer::No,
                   "V1\n  IF a\n    b\n  ELSE\n    c\nV2\n", {}, true},
        DeleteCase{"IfFollowedByElseIsRefused", kScript, {0, 0}, BoxAnswer::Yes, kScript, {54}, true},
        DeleteCase{"ElseWithLinesAfterYes", kScript, {0, 1}, BoxAnswer::Yes,
                   "V1\n  IF a\n    b\n  d\nV2\n", {52}, true},
        DeleteCase{"ElseWithLinesKeptOnNo", kScript, {0, 1}, BoxAnswer::No, kScript, {52}, true},
        DeleteCase{"EmptyElseAtOnce", "V1\n  IF a\n  ELSE\n", {0, 1}, BoxAnswer::No,
                   "V1\n  IF a\n", {}, true},
        DeleteCase{"IfWithLinesAndNoElseAsksOnce", "V1\n  IF a\n    b\n    c\n  d\n", {0, 0},
                   BoxAnswer::Yes, "V1\n  d\n", {52}, true},
        DeleteCase{"NothingSelected", kScript, {}, BoxAnswer::Yes, kScript, {}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SessionTest, DeletingAVariableForgetsTheCopyAndItsName) {
  load(kScript, {0});
  session.copy();
  session.select(node_at(session.tree(), {1}));
  dialogs.answer = BoxAnswer::Yes;
  ASSERT_TRUE(session.delete_node());
  EXPECT_EQ(session.copied_node(), nullptr);
  EXPECT_FALSE(session.update_edit_menu().paste);

  // A number no variable can have, as a damaged file may hold, is deleted all the same.
  session.select(node_at(session.tree(), {0}));
  session.selected()->var.nvar = INT32_MIN;
  ASSERT_TRUE(session.delete_node());
}

// ---- Copy and paste ----

TEST_F(SessionTest, PasteNumbersTheCopyWithTheFirstFreeNumber) {
  load("V1\n  IF a\n    b\n  ELSE\n    c\nV2\nV4\n", {0});
  node_at(session.tree(), {0})->var.nombre = "MASTER";
  session.copy();
  session.select(node_at(session.tree(), {2}));
  ASSERT_TRUE(session.paste_variable());
  const ScriptNode* copy = node_at(session.tree(), {2});
  EXPECT_EQ(copy->var.nvar, 3);
  EXPECT_EQ(copy->var.nombre, "");
  EXPECT_EQ(copy->text, cabecera_var(copy->var));
  std::string lines;
  outline_of(*copy, 0, lines);
  EXPECT_EQ(lines, copy->text + "\n  IF a\n    b\n  ELSE\n    c\n");
  EXPECT_EQ(node_at(session.tree(), {2, 0})->parent, copy);
  EXPECT_EQ(node_at(session.tree(), {2, 0, 0})->parent, node_at(session.tree(), {2, 0}));
  EXPECT_TRUE(session.modified());
  EXPECT_TRUE(session.save_enabled());
  // The copy stays valid: a second paste takes the next number.
  session.select(nullptr);
  ASSERT_TRUE(session.paste_variable());
  EXPECT_EQ(session.tree().variables().back()->var.nvar, 5);
}

TEST_F(SessionTest, PasteKeepsAStaticCopyStatic) {
  load("V-1\nV2\n", {0});
  session.copy();
  ASSERT_TRUE(session.paste_variable());
  EXPECT_EQ(node_at(session.tree(), {0})->var.nvar, -3);
}

TEST_F(SessionTest, PasteOfAnUnconfirmedVariableKeepsItUnchanged) {
  load("V1\nnew\n", {1});
  node_at(session.tree(), {1})->var.nombre = "KEPT";
  node_at(session.tree(), {1})->var.nvar = 7;
  session.copy();
  ASSERT_TRUE(session.paste_variable());
  const ScriptNode* copy = node_at(session.tree(), {1});
  EXPECT_EQ(copy->var.nvar, 7);
  EXPECT_EQ(copy->var.nombre, "KEPT");
  EXPECT_EQ(copy->image, 5);
}

TEST_F(SessionTest, CopyIsAReferenceSoLaterEditsShowInThePaste) {
  load(kScript, {1});
  session.copy();
  node_at(session.tree(), {1})->var.desc = "edited after the copy";
  session.select(nullptr);
  ASSERT_TRUE(session.paste_variable());
  EXPECT_EQ(session.tree().variables().back()->var.desc, "edited after the copy");
}

TEST_F(SessionTest, PasteWhenEveryNumberIsTakenIsRefusedWithAMessage) {
  std::string script;
  for (int n = 1; n <= 9999; ++n) script += "V" + std::to_string(n) + "\n";
  load(script, {0});
  english();
  session.copy();
  EXPECT_EQ(session.first_free_var_number(), 0);
  EXPECT_FALSE(session.paste_variable());
  EXPECT_EQ(session.tree().variables().size(), 9999u);
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0].text, session.lang()[msg::kPasteNoNumber]);
  EXPECT_FALSE(session.modified());
}

TEST_F(SessionTest, FirstFreeNumberCountsOnlyConfirmedVariablesBySize) {
  load("V1\nV-2\nnew\nV4\n");
  node_at(session.tree(), {2})->var.nvar = 3;  // not confirmed: its number is free
  EXPECT_EQ(session.first_free_var_number(), 3);
}

// ---- Editing a node ----

TEST_F(SessionTest, ClosingAnEditorMarksTheProjectAndRedrawsTheImage) {
  load(kScript, {1});
  EXPECT_FALSE(session.edit_node()) << "no editor yet: nothing happens";
  EXPECT_FALSE(session.modified());

  ScriptNode* edited = nullptr;
  session.edit_variable = [&](ScriptNode& n) {
    edited = &n;
    n.var.link = LINK_FSUIPC_OUT;
  };
  session.edit_command = [&](ScriptNode& n) {
    edited = &n;
    n.lin.tipo = LINE_CALL;
  };
  ASSERT_TRUE(session.edit_node());
  EXPECT_EQ(edited, node_at(session.tree(), {1}));
  EXPECT_EQ(edited->image, 8);  // link 1 shows image 8
  EXPECT_TRUE(session.modified());

  session.select(node_at(session.tree(), {0, 2}));
  ASSERT_TRUE(session.edit_node());
  EXPECT_EQ(edited->image, 12);

  // An editor left without OK still counts as a change; an unconfirmed record keeps its
  // placeholder picture.
  session.crear_nuevo_nodo();
  session.edit_variable = [](ScriptNode&) {};
  ASSERT_TRUE(session.edit_node());
  EXPECT_EQ(session.selected()->image, 5);
}

}  // namespace
}  // namespace kovo::test
