#include "text_forms.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "script_tree.h"

namespace kovo {
namespace {

c_var make_var(int32_t nvar, int32_t link) {
  c_var v;
  v.activo = true;
  v.nvar = nvar;
  v.link = link;
  return v;
}

TEST(HeaderText, EveryLinkCode) {
  struct Case {
    int32_t link;
    c_var var;
    std::string text;
  };
  auto v = [](int32_t link) {
    c_var r = make_var(21, link);
    r.device = 3;
    r.entrada = 17;
    r.tipo = "K";
    r.digito1 = 4;
    r.cifras = 5;
    r.aceleracion = 6;
    r.posi = 100;
    r.posc = 512;
    r.posd = 900;
    r.varl = "$0BC0";
    r.longitud = 4;
    return r;
  };
  const std::string pos = ", PosL 100, PosC 512, PosR 900";
  std::vector<Case> cases = {
      {0, v(0), "Var 0021"},
      {1, v(1), "Var 0021, Link FSUIPC_OUT, Offset $0BC0, Length 4"},
      {2, v(2), "Var 0021, Link FSUIPC_IN, Offset $0BC0, Length 4"},
      {3, v(3), "Var 0021, Link KOVP, Offset $0BC0, Device 3"},
      {4, v(4), "Var 0021, Link VARDO_SW, Device 3, Input 17, Type K"},
      {5, v(5), "Var 0021, Link VARDO_OUT, Device 3, Output 17"},
      {6, v(6), "Var 0021, Link VARDO_DISPLAY, Device 3, Digit 4, Numbers 5, Type K"},
      {7, v(7), "Var 0021, Link VARDO_ENCODER, Device 3, Input 17, Aceleration 6, Type K"},
      {8, v(8), "Var 0021, Link VARDO_ANALOGIC, Device 3, Input 17" + pos},
      {9, v(9), "Var 0021, Link VARDO_SERVO, Device 3, Output 17" + pos + ", Type K"},
      {10, v(10), "Var 0021, Link VARDO_MOTOR, Device 3, Output 17, Aceleration 6, Type K"},
      {11, v(11), "Var 0021, Link SUBRUTINE"},
      {12, v(12), "Var 0021, Link FSUIPC_INOUT, Offset $0BC0, Length 4"},
      {13, v(13), "Var 0021, Link USB_PUSHPAD, Device 3, Type K"},
      {14, v(14), "Var 0021, Link USB_GAUGEDRIVE, Device 3, Output 17" + pos + ", Type K"},
      {15, v(15), "Var 0021, Link USB_TILTARM, Device 3, Output 17" + pos + ", Type K"},
      {16, v(16), "Var 0021, Link USB_CLICKBOX, Device 3, Output 17"},
      {17, v(17), "Var 0021, Link SOUND, Type K"},
      {18, v(18), "Var 0021, Link KEYS"},
      {19, v(19), "Var 0021, Link USB_ANALOGIC, Device 3, Input 17" + pos},
      {20, v(20), "Var 0021, Link USB_SPINWHEEL, Device 3, Output 17"},
      {21, v(21), "Var 0021, Link VARDO_KEYS, Device 3, Type K"},
      {22, v(22), "Var 0021, Link VARDO_CONFIG, Device 3, Output 17"},
      {23, v(23), "Var 0021, Link VJOY, Device 3, Input 17, Type K"},
      {24, v(24), "Var 0021, Link"},
      {-1, v(-1), "Var 0021, Link"},
  };
  for (const auto& c : cases) EXPECT_EQ(cabecera_var(c.var), c.text) << "link " << c.link;
}

TEST(HeaderText, OptionalPieces) {
  struct Case {
    const char* what;
    c_var var;
    std::string text;
  };
  std::vector<Case> cases;
  {
    c_var r = make_var(-12, 0);
    r.nombre = "RPM";
    r.valori = -7;
    r.valori_b = true;
    r.desc = "engine speed";
    cases.push_back({"all optional pieces", r,
                     "Var 0012, name RPM, static, Value -7     // engine speed"});
  }
  {
    c_var r = make_var(5, 0);
    r.valori = 99;
    cases.push_back({"value not given", r, "Var 0005"});
  }
  {
    c_var r = make_var(5, 4);
    r.entrada = 2;
    cases.push_back({"device 0 and empty type left out", r, "Var 0005, Link VARDO_SW, Input 2"});
  }
  {
    c_var r = make_var(7, 1);
    r.varl = "$0BC0";
    r.longitud = 2;
    r.tipo = "1";
    cases.push_back({"signed offset", r, "Var 0007, Link FSUIPC_OUT, Offset $0BC0, Length 2, Type 1"});
  }
  {
    c_var r = make_var(7, 2);
    r.varl = "$0BC0";
    r.longitud = 8;
    r.cifras = 3;
    cases.push_back({"double offset shows its decimals", r,
                     "Var 0007, Link FSUIPC_IN, Offset $0BC0, Length 8, Numbers 3"});
  }
  {
    c_var r = make_var(8, 8);
    r.entrada = 3;
    r.tipo = "U";
    cases.push_back({"analog input by number sign", r,
                     "Var 0008, Link VARDO_ANALOGIC, Input #3, PosL 0, PosC 0, PosR 0"});
  }
  {
    c_var r = make_var(8, 19);
    r.entrada = 3;
    r.tipo = "U";
    cases.push_back({"analog block input by number sign", r,
                     "Var 0008, Link USB_ANALOGIC, Input #3, PosL 0, PosC 0, PosR 0"});
  }
  {
    c_var r = make_var(9999, 0);
    cases.push_back({"largest number", r, "Var 9999"});
  }
  {
    c_var r = make_var(std::numeric_limits<int32_t>::min(), 0);
    cases.push_back({"damaged number does not overflow", r, "Var 2147483648, static"});
  }
  for (const auto& c : cases) EXPECT_EQ(cabecera_var(c.var), c.text) << c.what;
}

TEST(OperandText, EveryKind) {
  VarNames names;
  names.set(42, "GEAR");
  struct Case {
    int32_t kind;
    double value;
    const char* text;
  } cases[] = {
      {OPERAND_NONE, 5, " "},
      {OPERAND_REGISTER, 2, "L2"},
      {OPERAND_FLAG, 1, "C1"},
      {OPERAND_FLAG, 2.5, "C2"},  // halves to even
      {OPERAND_FLAG, 1.5, "C2"},
      {OPERAND_VARIABLE, 7, "V0007"},
      {OPERAND_VARIABLE, 42, "&GEAR"},
      {OPERAND_VARIABLE, -1, "&searching"},
      {OPERAND_VARIABLE, 12345, "V12345"},
      {OPERAND_CONSTANT, 12.5, "12.5"},
      {OPERAND_CONSTANT, -3, "-3"},
      {OPERAND_CONSTANT, 1000, "1000"},
      {OPERAND_CONSTANT, 0.1, "0.1"},
      {OPERAND_CONSTANT, 0.00001, "0.00001"},
      {OPERAND_CONSTANT, 0.000005, "5E-6"},
      {OPERAND_CONSTANT, 123456789012345.0, "123456789012345"},
      {OPERAND_CONSTANT, 1e15, "1E15"},
      {OPERAND_CONSTANT, -999999999999999.0, "-999999999999999"},  // largest whole below 1E15
      {OPERAND_CONSTANT, 1e14, "100000000000000"},
      {OPERAND_CONSTANT, 1.0 / 3.0, "0.333333333333333"},
      {OPERAND_CONSTANT, -0.0, "0"},
      {OPERAND_CONSTANT, std::nan(""), "NAN"},
      {OPERAND_REGISTER, 1e300, "L1E300"},  // no overflowing conversion
      {OPERAND_VARIABLE, std::nan(""), "VNAN"},
      {9, 1, " "},
  };
  for (const auto& c : cases)
    EXPECT_EQ(operand_text(c.kind, c.value, names), c.text) << c.kind << " " << c.value;
}

c_lin make_lin(int32_t tipo, std::array<int32_t, 4> kinds, std::array<double, 4> values,
               int32_t op = 0, int32_t fn = 0) {
  c_lin l;
  l.activo = true;
  l.tipo = tipo;
  l.vari = kinds;
  l.valor = values;
  l.operador = op;
  l.funcion = fn;
  return l;
}

TEST(CommandText, AssignmentWithEveryOperator) {
  VarNames names;
  const char* ops[] = {"", "+", "-", "*", "/", "AND", "OR", ">", "<", "=", "<>", ">=", "<="};
  for (int op = 1; op <= 12; ++op) {
    const c_lin l = make_lin(LINE_ASSIGN, {3, 3, 4, 0}, {1, 2, 5, 0}, op);
    EXPECT_EQ(cabecera_var2(l, names), std::string("V0001 = V0002 ") + ops[op] + " 5") << op;
  }
  EXPECT_EQ(cabecera_var2(make_lin(LINE_ASSIGN, {3, 1, 0, 0}, {1, 0, 0, 0}), names),
            "V0001 = L0    ");
  EXPECT_EQ(cabecera_var2(make_lin(LINE_ASSIGN, {3, 3, 4, 0}, {1, 2, 5, 0}, 13), names),
            "V0001 = V0002   5");
}

TEST(CommandText, IfWithEveryComparison) {
  VarNames names;
  const char* cmps[] = {"", "AND", "OR", ">", "<", "=", "<>", ">=", "<="};
  for (int op = 1; op <= 8; ++op) {
    const c_lin l = make_lin(LINE_IF, {3, 4, 0, 0}, {1, 5, 0, 0}, op);
    EXPECT_EQ(cabecera_var2(l, names), std::string("IF V0001 ") + cmps[op] + " 5") << op;
  }
  EXPECT_EQ(cabecera_var2(make_lin(LINE_IF, {2, 0, 0, 0}, {0, 0, 0, 0}), names), "IF C0    ");
}

TEST(CommandText, EveryFunction) {
  VarNames names;
  for (int32_t fn = 1; fn <= kFunctionCount; ++fn) {
    const c_lin l = make_lin(LINE_FUNCTION, {3, 3, 4, 1}, {1, 2, 3, 0}, 0, fn);
    const std::string name(kFunctions[static_cast<size_t>(fn)].name);
    std::string want;
    switch (kFunctions[static_cast<size_t>(fn)].arguments) {
      case 1: want = "V0001 = " + name + " V0002"; break;
      case 2: want = "V0001 = " + name + " V0002 ,3"; break;
      default: want = "V0001 = " + name + " V0002 ,3 ,L0"; break;
    }
    if (fn == FN_NOT) want = "V0001 = NOT V0001";
    EXPECT_EQ(cabecera_var2(l, names), want) << name;
  }
  // NOT keeps a flag argument so that the text compiles back to the same record.
  EXPECT_EQ(cabecera_var2(make_lin(LINE_FUNCTION, {2, 2, 0, 0}, {0, 1, 0, 0}, 0, FN_NOT), names),
            "C0 = NOT C1");
  EXPECT_EQ(cabecera_var2(make_lin(LINE_FUNCTION, {1, 0, 0, 0}, {0, 0, 0, 0}, 0, FN_POWER), names),
            "L0 = POWER   , ");
  for (int32_t bad : {0, 26, -1})
    EXPECT_EQ(cabecera_var2(make_lin(LINE_FUNCTION, {3, 3, 0, 0}, {1, 2, 0, 0}, 0, bad), names), "");
}

TEST(CommandText, OtherKindsAndComments) {
  VarNames names;
  names.set(30, "SUB1");
  struct Case {
    const char* what;
    c_lin lin;
    const char* text;
  } cases[] = {
      {"else", make_lin(LINE_ELSE, {0, 0, 0, 0}, {0, 0, 0, 0}), "ELSE"},
      {"call alone", make_lin(LINE_CALL, {3, 0, 0, 0}, {30, 0, 0, 0}), "CALL &SUB1"},
      {"call with argument", make_lin(LINE_CALL, {3, 4, 0, 0}, {31, 5, 0, 0}), "CALL V0031, 5"},
      {"call with L0 keeps it", make_lin(LINE_CALL, {3, 1, 0, 0}, {31, 0, 0, 0}), "CALL V0031, L0"},
      {"call with constant 0 keeps it", make_lin(LINE_CALL, {3, 4, 0, 0}, {31, 0, 0, 0}),
       "CALL V0031, 0"},
      {"empty kind", make_lin(LINE_EMPTY, {0, 0, 0, 0}, {0, 0, 0, 0}), ""},
      {"unknown kind", make_lin(6, {0, 0, 0, 0}, {0, 0, 0, 0}), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(cabecera_var2(c.lin, names), c.text) << c.what;

  c_lin e = make_lin(LINE_ELSE, {0, 0, 0, 0}, {0, 0, 0, 0});
  e.comments = "otherwise";
  EXPECT_EQ(cabecera_var2(e, names), "ELSE     // otherwise");
}

TEST(VarNamesTable, FilledFromActiveVariablesAndCleared) {
  ScriptTree tree;
  c_var a = make_var(-12, 0);
  a.nombre = "GEAR";
  c_var b = make_var(13, 0);
  b.nombre = "FLAPS";
  b.activo = false;  // placeholder: not named
  c_var c = make_var(std::numeric_limits<int32_t>::min(), 0);
  c.nombre = "BAD";  // outside the table: ignored
  tree.append_variable(a);
  tree.append_variable(b);
  tree.append_variable(c);
  VarNames names;
  names.actualiza_varnom(tree);
  EXPECT_EQ(names[12], "GEAR");
  EXPECT_EQ(names[13], "");
  names.borra_varnom(12);
  EXPECT_EQ(names[12], "");
  names.set(10000, "X");
  EXPECT_EQ(names[10000], "");
  EXPECT_EQ(names[-1], "");
}

}  // namespace
}  // namespace kovo
