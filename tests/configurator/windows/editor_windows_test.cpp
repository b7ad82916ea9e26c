// The editor windows driven as a user drives them, under the offscreen platform.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabBar>
#include <QTableWidget>
#include <QTreeWidget>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTest>


#include "command_editor_window.h"
#include "link_picker_window.h"
#include "offsets_window.h"
#include "theme.h"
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

  // A new, empty command line under variable 1 named `name`.
  ScriptNode* new_line_under(const std::string& name) {
    c_var v;
    v.activo = true;
    v.nvar = 1;
    v.nombre = name;
    ScriptNode* owner = tree.append_variable(v, cabecera_var(v));
    return tree.append_command(owner, c_lin{});
  }
};

TEST_F(EditorWindows, VariableEditorTypesAndConfirms) {
  ScriptNode* node = tree.crear_nuevo_nodo();
  VariableEditor model(tree, names, lang);
  model.open(*node);
  VariableEditorWindow w(model, &lang);
  w.show();
  w.choose_link(LINK_USB_GAUGEDRIVE);
  EXPECT_TRUE(w.box(B::PosC)->isEnabled());
  EXPECT_FALSE(w.box(B::Value)->isEnabled());
  EXPECT_FALSE(w.box(B::Offset)->isEnabled());
  EXPECT_TRUE(w.stepper_caption(0)->isVisible());
  EXPECT_EQ(w.link_button()->text(), link_item_text(LINK_USB_GAUGEDRIVE, &lang));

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

TEST_F(EditorWindows, VariableEditorTakesItsCaptionsFromTheLanguage) {
  struct Case {
    const char* file;  // none: no language table
    const char* title;
    const char* card_group;
    const char* name;
    const char* aceleration;
    const char* posr;
    const char* device;
    const char* link;
    const char* static_box;
    const char* picker_title;
  };
  for (const Case& c :
       {Case{"Config_kovo_eng.lng", "Parameters", " CARD DATA   ", "Name :", "Acceleration :",
             "Pos R :", "Device :", "Link to :", "Static", "Links"},
        Case{"Config_kovo_spa.lng", "Par\xC3\xA1metros", " DATOS VARDOS   ", "Nombre :",
             "Aceleraci\xC3\xB3n :", "Pos D :", "Dispositivo :", "Unir a :",
             "Est\xC3\xA1tica", "Enlaces"},
        Case{nullptr, "Parameters", " CARD DATA   ", "Name :", "Acceleration :", "Pos R :",
             "Device :", "Link to :", "Static", "Links"}}) {
    SCOPED_TRACE(c.file ? c.file : "none");
    LanguageStrings table;
    if (c.file) {
      ASSERT_TRUE(table.load_file(std::string(KOVO_LANG_DIR) + "/" + c.file));
    }
    ScriptNode* node = tree.crear_nuevo_nodo();
    VariableEditor model(tree, names, table);
    model.open(*node);
    VariableEditorWindow w(model, c.file ? &table : nullptr);
    EXPECT_EQ(w.windowTitle(), QString::fromUtf8(c.title));
    EXPECT_EQ(w.group(2)->title(), QString::fromUtf8(c.card_group));
    EXPECT_EQ(w.label(B::Name)->text(), QString::fromUtf8(c.name));
    EXPECT_EQ(w.label(B::Aceleration)->text(), QString::fromUtf8(c.aceleration));
    EXPECT_EQ(w.label(B::PosR)->text(), QString::fromUtf8(c.posr));
    EXPECT_EQ(w.label(B::Device)->text(), QString::fromUtf8(c.device));
    EXPECT_EQ(w.link_label()->text(), QString::fromUtf8(c.link));
    EXPECT_EQ(w.static_box()->text(), QString::fromUtf8(c.static_box));
    LinkPickerWindow picker(LINK_NONE, c.file ? &table : nullptr);
    EXPECT_EQ(picker.windowTitle(), QString::fromUtf8(c.picker_title));
  }
}

TEST_F(EditorWindows, LinkPickerChoosesWithADoubleClickAndHeadingsDoNothing) {
  struct Row {
    int item;
    int32_t link;  // -1: the picker stays open
  };
  for (const Row& row : {Row{2, -1}, Row{16, LINK_VARDO_KEYS}, Row{19, LINK_USB_PUSHPAD},
                         Row{28, LINK_VJOY}, Row{0, LINK_NONE}}) {
    LinkPickerWindow picker(LINK_SOUND, &lang);
    picker.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&picker));
    QTreeWidgetItem* item = picker.item(row.item);
    ASSERT_NE(item, nullptr);
    picker.tree()->scrollToItem(item);
    const QRect r = picker.tree()->visualItemRect(item);
    QTest::mouseClick(picker.tree()->viewport(), Qt::LeftButton, {}, r.center());
    QTest::mouseDClick(picker.tree()->viewport(), Qt::LeftButton, {}, r.center());
    if (row.link < 0) {
      EXPECT_TRUE(picker.isVisible()) << row.item;
      EXPECT_EQ(picker.chosen(), LINK_SOUND);
    } else {
      EXPECT_EQ(picker.result(), QDialog::Accepted) << row.item;
      EXPECT_EQ(picker.chosen(), row.link) << row.item;
    }
  }
  for (int32_t link = 0; link < kLinkCodeCount; ++link) EXPECT_EQ(link_of_item(item_of_link(link)), link);
}

TEST_F(EditorWindows, OffsetsWindowFillsTheVariableEditor) {
  OffsetsCatalogue catalogue;
  catalogue.parse("0|1|Flight|\n0|2|Radios|\n1|$0BE8|Gear control|4|\n1|#$02bc|Airspeed|4|\n"
                  "2|$0354|Transponder|2|\n");
  OffsetsWindow offsets(catalogue, lang);
  offsets.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&offsets));
  EXPECT_EQ(offsets.tabs()->count(), 2);
  EXPECT_EQ(offsets.tabs()->tabText(1), "RADIOS");
  ASSERT_EQ(offsets.grid()->rowCount(), 2);
  EXPECT_EQ(offsets.grid()->item(0, 0)->text(), "#$02BC");
  offsets.tabs()->setCurrentIndex(1);
  ASSERT_EQ(offsets.grid()->rowCount(), 1);
  offsets.tabs()->setCurrentIndex(0);
  const QRect r = offsets.grid()->visualItemRect(offsets.grid()->item(0, 1));
  QTest::mouseClick(offsets.grid()->viewport(), Qt::LeftButton, {}, r.center());
  QTest::mouseDClick(offsets.grid()->viewport(), Qt::LeftButton, {}, r.center());
  ASSERT_TRUE(offsets.choice().has_value());
  EXPECT_EQ(offsets.choice()->offset, "$02BC");

  // FSUIPC_IN takes offset, description and length; KOVP (no Length box) the first two.
  for (int32_t link : {LINK_FSUIPC_IN, LINK_KOVP}) {
    ScriptNode* node = tree.crear_nuevo_nodo();
    VariableEditor model(tree, names, lang);
    model.open(*node);
    VariableEditorWindow w(model, &lang);
    w.choose_link(link);
    w.pick_offset = [&] { return offsets.choice(); };
    w.show();
    QTest::mouseDClick(w.box(B::Offset), Qt::LeftButton);
    EXPECT_EQ(w.box(B::Offset)->text(), "$02BC");
    EXPECT_EQ(w.box(B::Desc)->text(), "AIRSPEED");
    EXPECT_EQ(w.box(B::Length)->text(), link == LINK_KOVP ? "" : "4");
  }
}

TEST_F(EditorWindows, CommandEditorBuildsAFunctionLine) {
  ScriptNode* node = new_line_under("GEAR");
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

TEST_F(EditorWindows, CommandEditorFieldsTakeTwelveTypedCharacters) {
  ScriptNode* node = new_line_under("LONGESTNAME_14");
  CommandEditor model(tree, names, lang);
  model.open(*node);
  CommandEditorWindow w(model, lang);
  w.show();
  w.kind_list()->setCurrentIndex(LINE_ASSIGN);
  emit w.kind_list()->activated(LINE_ASSIGN);
  QComboBox* source = w.combo(F::AssignSource1);
  // Keys come to the list box when it has the focus, or to its line.
  for (QWidget* target : {static_cast<QWidget*>(source), static_cast<QWidget*>(source->lineEdit())}) {
    source->setEditText(QString());
    QTest::keyClicks(target, "123456789012345");
    EXPECT_EQ(source->currentText(), "123456789012");
    EXPECT_EQ(model.field(F::AssignSource1).text, "123456789012");
  }
  // A longer entry of the list is taken whole; it can be shortened, not lengthened.
  source->setCurrentIndex(source->findText("&LONGESTNAME_14"));
  EXPECT_EQ(source->currentText(), "&LONGESTNAME_14");
  QTest::keyClick(source->lineEdit(), Qt::Key_End);
  QTest::keyClicks(source->lineEdit(), "X");
  EXPECT_EQ(source->currentText(), "&LONGESTNAME_14");
  QTest::keyClick(source->lineEdit(), Qt::Key_Backspace);
  EXPECT_EQ(source->currentText(), "&LONGESTNAME_1");
}

TEST_F(EditorWindows, CommandEditorFieldsShowTwelveOfTheWidestDigit) {
  ScriptNode* node = new_line_under("GEAR");
  CommandEditor model(tree, names, lang);
  model.open(*node);
  CommandEditorWindow w(model, lang);
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  for (const F field : {F::AssignSource1, F::AssignSource2, F::FnArg2, F::FnArg3, F::FnArg4,
                        F::IfLeft, F::IfRight}) {
    QLineEdit* line = w.combo(field)->lineEdit();
    ASSERT_NE(line, nullptr);
    const QFontMetrics metrics(line->font());
    QChar widest = u'0';
    for (char c = '0'; c <= '9'; ++c)
      if (metrics.horizontalAdvance(QLatin1Char(c)) > metrics.horizontalAdvance(widest))
        widest = QLatin1Char(c);
    const QString digits(kOperandTypedMax, widest);
    line->setText(digits);
    // The cursor at the end stands the text's width after the start: nothing scrolled away.
    const auto cursor_x = [line](int position) {
      line->setCursorPosition(position);
      line->repaint();
      return line->inputMethodQuery(Qt::ImCursorRectangle).toRect().x();
    };
    const int start = cursor_x(0);
    EXPECT_EQ(cursor_x(kOperandTypedMax) - start, metrics.horizontalAdvance(digits))
        << "field " << int(field) << ", " << line->width() << " px wide";
    EXPECT_EQ(cursor_x(0), start);
  }
}

// "LLAMADA SUBRUTINA" was cut short: the kind list, closed and open, shows each of its
// kinds whole, in either language.
TEST_F(EditorWindows, CommandEditorKindListShowsEveryKindWhole) {
  // The programs' dark theme, for this test only.
  const Theme look(*qApp);
  for (const char* file : {"Config_kovo_eng.lng", "Config_kovo_spa.lng"}) {
    SCOPED_TRACE(file);
    LanguageStrings shipped;
    ASSERT_TRUE(shipped.load_file(std::string(KOVO_LANG_DIR) + "/" + file));
    ScriptNode* node = new_line_under("GEAR");
    CommandEditor model(tree, names, shipped);
    model.open(*node);
    CommandEditorWindow w(model, shipped);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QComboBox& kinds = *w.kind_list();
    QStyleOptionComboBox option;
    option.initFrom(&kinds);
    option.rect = kinds.rect();
    const QRect field =
        kinds.style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, &kinds);
    for (int i = 1; i < kinds.count(); ++i) {
      const QString text = kinds.itemText(i);
      EXPECT_GE(field.width(), kinds.fontMetrics().horizontalAdvance(text)) << text.toStdString();
    }
    // Open, with the last kind chosen (the style marks it), the list is as wide as its items.
    kinds.setCurrentIndex(kinds.count() - 1);
    kinds.showPopup();
    QAbstractItemView& list = *kinds.view();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list.window()));
    EXPECT_GE(list.viewport()->width(), list.sizeHintForColumn(0));
    kinds.hidePopup();
  }
}

}  // namespace
}  // namespace kovo
