#pragma once
// The tree behind the golden files of tests/data/files (made by make_golden.py from the
// byte layouts): a variable with an IF/ELSE pair, a placeholder line that leaves a gap in
// the record indexes, a static simulator variable, an unconfirmed variable with a
// confirmed line under it (neither is written), and a joystick variable with a CALL.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>  // the fixture's users draw random bytes
#include <string>
#include <vector>

#include "file_bytes.h"
#include "recording_dialogs.h"
#include "records.h"
#include "script_tree.h"
#include "temp_folder.h"

namespace kovo::testing {

inline std::string data_path(const std::string& name) {
  return std::string(KOVO_TEST_DATA) + "/files/" + name;
}

// The script file tests compare bytes as numbers.
inline std::vector<uint8_t> read_bytes(const std::string& path) {
  return test::read_bytes<std::vector<uint8_t>>(path);
}
using test::write_bytes;

// Compares only the bytes that the mask marks as specified.
inline void expect_masked_equal(const std::vector<uint8_t>& actual, const std::string& golden) {
  const auto expected = read_bytes(data_path(golden));
  const auto mask = read_bytes(data_path(golden + ".mask"));
  ASSERT_EQ(expected.size(), mask.size());
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < actual.size(); ++i)
    if (mask[i]) {
      ASSERT_EQ(int(actual[i]), int(expected[i])) << golden << " byte " << i;
    }
}

inline c_lin make_line(int32_t tipo, std::array<int32_t, 4> vari, std::array<double, 4> valor,
                       int32_t operador = 0, int32_t funcion = 0, std::string comments = {}) {
  c_lin l;
  l.activo = true;
  l.tipo = tipo;
  l.vari = vari;
  l.valor = valor;
  l.operador = operador;
  l.funcion = funcion;
  l.comments = std::move(comments);
  return l;
}

inline c_var gear_var() {
  c_var v;
  v.activo = true;
  v.nvar = 12;
  v.nombre = "GEAR";
  v.link = LINK_VARDO_OUT;
  v.desc = "gear lamp";
  v.valori = 1;
  v.valori_b = true;
  v.device = 2;
  v.entrada = 33;
  return v;
}

inline c_var hot_var() {
  c_var v;
  v.activo = true;
  v.nvar = -20;
  v.nombre = "HOT";
  v.link = LINK_FSUIPC_IN;
  v.varl = "$0BC0";
  v.longitud = 2;
  v.tipo = "1";
  v.digito1 = 3;
  v.cifras = 4;
  v.aceleracion = 5;
  v.posi = -6;
  v.posc = 7;
  v.posd = 8;
  return v;
}

inline c_var joystick_var() {
  c_var v;
  v.activo = true;
  v.nvar = 9999;
  v.nombre = "ABCDEFGHIJKLMN";
  v.link = LINK_VJOY;
  v.desc = std::string(40, 'd');
  v.valori = -7;
  v.valori_b = true;
  v.device = 1;
  v.entrada = 127;
  v.tipo = "X";
  v.posi = 100;
  v.posc = 200;
  v.posd = 300;
  return v;
}

inline void golden_tree(ScriptTree& tree) {
  ScriptNode* gear =
      tree.append_variable(gear_var(), "Var 0012, Name GEAR, Link VARDO_OUT, Device 2, Output 33 // gear lamp");
  ScriptNode* if_line = tree.append_command(
      gear, make_line(LINE_IF, {3, 4, 0, 0}, {20, 5, 0, 0}, CMP_GT, 0, "hot"), "IF V0020 > 5 // hot");
  tree.append_command(if_line, make_line(LINE_ASSIGN, {3, 4, 0, 0}, {12, 1.5, 0, 0}), "V0012 = 1.5");
  c_lin placeholder;  // never confirmed: position 3 is not written
  tree.append_command(gear, placeholder, "");
  ScriptNode* else_line =
      tree.append_command(gear, make_line(LINE_ELSE, {0, 0, 0, 0}, {0, 0, 0, 0}), "ELSE");
  tree.append_command(else_line,
                      make_line(LINE_FUNCTION, {3, 4, 4, 4}, {12, -3.25, 100, 10}, 0, FN_TIMER, "ramp"),
                      "V0012 = TIMER -3.25, 100, 10 // ramp");
  tree.append_variable(hot_var(), "Var 0020 STATIC");
  c_var unconfirmed;  // positions 7 and 8: neither it nor the line under it is written
  ScriptNode* orphan_owner = tree.append_variable(unconfirmed, "");
  tree.append_command(orphan_owner, make_line(LINE_ASSIGN, {3, 4, 0, 0}, {1, 2, 0, 0}), "V0001 = 2");
  ScriptNode* joy = tree.append_variable(joystick_var(), "Var 9999");
  tree.append_command(joy, make_line(LINE_CALL, {3, 4, 0, 0}, {9999, 7, 0, 0}), "CALL V9999, 7");
}

// Record index -> parent record index of the written lines of golden_tree.
inline const std::vector<std::pair<int32_t, int32_t>>& golden_line_parents() {
  static const std::vector<std::pair<int32_t, int32_t>> parents = {
      {1, 0}, {2, 1}, {4, 0}, {5, 4}, {10, 9}};
  return parents;
}
inline const std::vector<int32_t>& golden_indexes() {
  static const std::vector<int32_t> indexes = {0, 1, 2, 4, 5, 6, 9, 10};
  return indexes;
}

// Boxes are kept whole (caption, text, icon) and take their default answer.
using RecordingDialogs = test::RecordingDialogs<>;
using test::TempFolder;

}  // namespace kovo::testing
