#include "records.h"

#include <gtest/gtest.h>

#include "bytes.h"

namespace kovo {
namespace {

TEST(Records, VarImageHasFieldsAtTheirOffsets) {
  c_var v;
  v.activo = true;
  v.nvar = -12;
  v.nombre = "ABCDEFGHIJKLMN";  // exactly 14 characters fit
  v.link = LINK_VARDO_DISPLAY;
  v.desc = std::string(41, 'x');  // cut to 40
  v.valori = -5;
  v.valori_b = true;
  v.varl = "$0BC8";
  v.longitud = 4;
  v.device = 7;
  v.entrada = 33;
  v.tipo = "U";
  v.digito1 = 3;
  v.cifras = 5;
  v.aceleracion = 2;
  v.posi = 100;
  v.posc = 200;
  v.posd = 300;
  const VarImage img = encode_var(v);
  EXPECT_EQ(img[0], 1);
  EXPECT_EQ(get_i32(&img[8]), -12);
  EXPECT_EQ(img[12], 14);
  EXPECT_EQ(img[13], 'A');
  EXPECT_EQ(get_i32(&img[28]), 6);
  EXPECT_EQ(img[32], 40);
  EXPECT_EQ(get_i32(&img[76]), -5);
  EXPECT_EQ(img[80], 1);
  EXPECT_EQ(img[81], 5);
  EXPECT_EQ(img[82], '$');
  EXPECT_EQ(get_i32(&img[104]), 4);
  EXPECT_EQ(get_i32(&img[108]), 7);
  EXPECT_EQ(get_i32(&img[112]), 33);
  EXPECT_EQ(img[116], 1);
  EXPECT_EQ(img[117], 'U');
  EXPECT_EQ(get_i32(&img[120]), 3);
  EXPECT_EQ(get_i32(&img[124]), 5);
  EXPECT_EQ(get_i32(&img[128]), 2);
  EXPECT_EQ(get_i32(&img[132]), 100);
  EXPECT_EQ(get_i32(&img[136]), 200);
  EXPECT_EQ(get_i32(&img[140]), 300);

  c_var back = decode_var(img.data());
  v.desc.resize(40);
  EXPECT_EQ(back, v);
}

TEST(Records, LinImageHasFieldsAtTheirOffsets) {
  c_lin l;
  l.activo = true;
  l.padre = 17;
  l.tipo = LINE_FUNCTION;
  l.comments = "note";
  l.funcion = FN_TIMER;
  l.valor = {1.0, 2.5, -3.0, 1e10};
  l.vari = {OPERAND_VARIABLE, OPERAND_CONSTANT, OPERAND_REGISTER, OPERAND_CONSTANT};
  l.operador = 12;
  const LinImage img = encode_lin(l);
  EXPECT_EQ(img[0], 1);
  EXPECT_EQ(get_i32(&img[4]), 17);
  EXPECT_EQ(get_i32(&img[8]), 2);
  EXPECT_EQ(img[12], 4);
  EXPECT_EQ(get_i32(&img[56]), 6);
  EXPECT_EQ(get_f64(&img[72]), 2.5);
  EXPECT_EQ(get_f64(&img[88]), 1e10);
  EXPECT_EQ(get_i32(&img[96]), 3);
  EXPECT_EQ(get_i32(&img[108]), 4);
  EXPECT_EQ(get_i32(&img[112]), 12);
  EXPECT_EQ(decode_lin(img.data()), l);
}

TEST(Records, ReadersIgnoreBytesBeyondTheLengthByte) {
  VarImage img = encode_var(c_var{});
  // A length byte of 3 with leftovers of a longer text behind it.
  const char leftovers[] = "ABCLEFTOVER";
  img[12] = 3;
  std::copy(leftovers, leftovers + 11, img.begin() + 13);
  img[0] = 0x7F;  // any non-zero byte is true
  c_var v = decode_var(img.data());
  EXPECT_EQ(v.nombre, "ABC");
  EXPECT_TRUE(v.activo);
  // A length byte larger than the field never reads past it.
  img[116] = 200;
  EXPECT_EQ(decode_var(img.data()).tipo.size(), kTipoMax);
}

TEST(Records, NumberingsByName) {
  EXPECT_EQ(link_code_from_keyword("VJOY"), LINK_VJOY);
  EXPECT_EQ(link_code_from_keyword("SUBRUTINE"), LINK_SUBRUTINE);
  EXPECT_EQ(link_code_from_keyword(""), std::nullopt);
  EXPECT_EQ(function_code_from_name("ARCT"), FN_ARCT);
  EXPECT_EQ(kFunctions[FN_ROTATE].arguments, 3);
  EXPECT_EQ(function_code_from_name("round"), std::nullopt);
  EXPECT_EQ(kCompareTexts[CMP_GT], ">");
  EXPECT_EQ(kAssignOperatorTexts[OP_GT], ">");
}

}  // namespace
}  // namespace kovo
