// The editor windows driven as a user drives them, under the offscreen platform.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include "command_editor_window.h"
#include "link_picker_window.h"
#include "variable_editor_window.h"

namespace kovo {
namespace {

using B = VarBox;
using F = CmdField;

class EditorWindows : public ::testing::Test {
 protected:
  EditorWindows() { lang.load_file(std::string(KOVO_LANG_DIR) + "/Config_kovo_eng.lng"); }
  LanguageStrings lang;
  ScriptTree tree;
  VarNames names;
};

TEST_F(EditorWindows, VariableEditorTypesAndConfirms) {
  ScriptNode* node = tree.crear_nuevo_nodo();
  VariableEditor model(tree, names, lang);
  model.open(*node);
  VariableEditorWindow w(model);
  w.show();
  w.choose_link(LINK_USB_GAUGEDRIVE);
  EXPECT_TRUE(w.box(B::PosC)->isEnabled());
  EXPECT_FALSE(w.box(B::Value)->isEnabled());
  EXPECT_FALSE(w.box(B::Offset)->isEnabled());
  EXPECT_TRUE(w.stepper_caption(0)->isVisible());
  EXPECT_EQ(w.link_button()->text(), link_item_text(LINK_USB_GAUGEDRIVE));

  w.choose_link(LINK_VARDO_OUT);
  EXPECT_FALSE(w.stepper_caption(0)->isVisible());
  QTest::keyClicks(w.box(B::Number), "$0A");
  QTest::keyClicks(w.box(B::Name), "Lamp");
  QTest::keyClicks(w.box(B::Device), "128");
  QTest::keyClicks(w.box(B::InOut), "3");
  QTest::mouseClick(w.ok_button(), Qt::LeftButton);
  EXPECT_NE(w.result(), QDialog::Accepted);
  EXPECT_FALSE(w.error_label()->text().isEmpty());
  EXPECT_FALSE(node->var.activo);

  w.box(B::Device)->clear();
  QTest::keyClicks(w.box(B::Device), "2");
  QTest::mouseClick(w.static_box(), Qt::LeftButton);
  QTest::mouseClick(w.ok_button(), Qt::LeftButton);
  EXPECT_EQ(w.result(), QDialog::Accepted) << w.error_label()->text().toStdString();
  EXPECT_EQ(node->text, "Var 0010, name Lamp, static, Link VARDO_OUT, Device 2, Output 3");
}

TEST_F(EditorWindows, LinkPickerChoosesWithAClick) {
  LinkPickerWindow picker(LINK_NONE);
  picker.show();
  QListWidget* list = picker.list();
  ASSERT_EQ(list->count(), kLinkCodeCount);
  const QRect r = list->visualItemRect(list->item(LINK_SOUND));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
  EXPECT_EQ(picker.result(), QDialog::Accepted);
  EXPECT_EQ(picker.chosen(), LINK_SOUND);
}

TEST_F(EditorWindows, CommandEditorBuildsAFunctionLine) {
  c_var v;
  v.activo = true;
  v.nvar = 1;
  v.nombre = "GEAR";
  ScriptNode* owner = tree.append_variable(v, cabecera_var(v));
  ScriptNode* node = tree.append_command(owner, c_lin{});
  CommandEditor model(tree, names, lang);
  model.open(*node);
  CommandEditorWindow w(model, lang);
  w.show();
  EXPECT_FALSE(w.combo(F::Function)->isEnabled());

  w.kind_list()->setCurrentIndex(LINE_FUNCTION);
  emit w.kind_list()->activated(LINE_FUNCTION);
  EXPECT_TRUE(w.combo(F::Function)->isEnabled());
  w.combo(F::Function)->setCurrentIndex(FN_TESTBIT);
  emit w.combo(F::Function)->activated(FN_TESTBIT);
  EXPECT_TRUE(w.combo(F::FnArg3)->isEnabled());
  EXPECT_FALSE(w.combo(F::FnArg4)->isEnabled());

  QComboBox* target = w.combo(F::FnTarget);
  target->setCurrentIndex(target->findText("C1"));
  QTest::keyClicks(w.combo(F::FnArg2)->lineEdit(), "&GEAR");
  QTest::keyClicks(w.combo(F::FnArg3)->lineEdit(), "1.5");
  QTest::keyClicks(w.comment(), "gear down");
  QTest::mouseClick(w.ok_button(), Qt::LeftButton);
  EXPECT_NE(w.result(), QDialog::Accepted);
  EXPECT_FALSE(w.error_label()->text().isEmpty());

  w.combo(F::FnArg3)->lineEdit()->clear();
  QTest::keyClicks(w.combo(F::FnArg3)->lineEdit(), "$FF");
  QTest::mouseClick(w.ok_button(), Qt::LeftButton);
  ASSERT_EQ(w.result(), QDialog::Accepted) << w.error_label()->text().toStdString();
  EXPECT_EQ(node->text, "C1 = TESTBIT &GEAR ,255     // gear down");

  // Opened again, the controls show the line.
  CommandEditor again(tree, names, lang);
  again.open(*node);
  CommandEditorWindow w2(again, lang);
  EXPECT_EQ(w2.kind_list()->currentIndex(), LINE_FUNCTION);
  EXPECT_EQ(w2.combo(F::Function)->currentText(), "TESTBIT");
  EXPECT_EQ(w2.combo(F::FnArg2)->currentText(), "&GEAR");
  EXPECT_EQ(w2.comment()->text(), "gear down");
}

}  // namespace
}  // namespace kovo
