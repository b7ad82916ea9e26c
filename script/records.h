#pragma once
// The two fixed-size script records shared by the compiler, every script file format,
// the configurator's tree and the server's loader, with the numberings they carry.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kovo {

// ---- Link codes (c_var.link) ----
enum LinkCode : int32_t {
  LINK_NONE = 0,
  LINK_FSUIPC_OUT = 1,
  LINK_FSUIPC_IN = 2,
  LINK_KOVP = 3,
  LINK_VARDO_SW = 4,
  LINK_VARDO_OUT = 5,
  LINK_VARDO_DISPLAY = 6,
  LINK_VARDO_ENCODER = 7,
  LINK_VARDO_ANALOGIC = 8,
  LINK_VARDO_SERVO = 9,
  LINK_VARDO_MOTOR = 10,
  LINK_SUBRUTINE = 11,
  LINK_FSUIPC_INOUT = 12,
  LINK_USB_PUSHPAD = 13,
  LINK_USB_GAUGEDRIVE = 14,
  LINK_USB_TILTARM = 15,
  LINK_USB_CLICKBOX = 16,
  LINK_SOUND = 17,
  LINK_KEYS = 18,
  LINK_USB_ANALOGIC = 19,
  LINK_USB_SPINWHEEL = 20,
  LINK_VARDO_KEYS = 21,
  LINK_VARDO_CONFIG = 22,
  LINK_VJOY = 23,
};
constexpr int32_t kLinkCodeCount = 24;

// The word after "Link" in a header, and the link picker's item, by link code.
extern const std::array<std::string_view, kLinkCodeCount> kLinkKeywords;
extern const std::array<std::string_view, kLinkCodeCount> kLinkPickerItems;
// Link code of a keyword (exact, upper case), if any.
std::optional<int32_t> link_code_from_keyword(std::string_view keyword);

// ---- Line kinds (c_lin.tipo) ----
enum LineKind : int32_t {
  LINE_EMPTY = 0,
  LINE_ASSIGN = 1,
  LINE_FUNCTION = 2,
  LINE_IF = 3,
  LINE_ELSE = 4,
  LINE_CALL = 5,
};

// ---- Operand kinds (c_lin.vari1..4) ----
enum OperandKind : int32_t {
  OPERAND_NONE = 0,
  OPERAND_REGISTER = 1,
  OPERAND_FLAG = 2,
  OPERAND_VARIABLE = 3,
  OPERAND_CONSTANT = 4,
};

// ---- Assignment operator codes (c_lin.operador of line kind 1) ----
enum AssignOperator : int32_t {
  OP_NONE = 0,
  OP_ADD = 1,
  OP_SUB = 2,
  OP_MUL = 3,
  OP_DIV = 4,
  OP_AND = 5,
  OP_OR = 6,
  OP_GT = 7,
  OP_LT = 8,
  OP_EQ = 9,
  OP_NE = 10,
  OP_GE = 11,
  OP_LE = 12,
};
extern const std::array<std::string_view, 13> kAssignOperatorTexts;  // "" for 0

// ---- Comparison codes (c_lin.operador of line kind 3) ----
enum CompareCode : int32_t {
  CMP_NONE = 0,
  CMP_AND = 1,
  CMP_OR = 2,
  CMP_GT = 3,
  CMP_LT = 4,
  CMP_EQ = 5,
  CMP_NE = 6,
  CMP_GE = 7,
  CMP_LE = 8,
};
extern const std::array<std::string_view, 9> kCompareTexts;  // "" for 0

// ---- Function codes (c_lin.funcion of line kind 2) ----
enum FunctionCode : int32_t {
  FN_ROUND = 1,
  FN_NOT = 2,
  FN_SETBIT = 3,
  FN_CLEARBIT = 4,
  FN_TOGGLE = 5,
  FN_TIMER = 6,
  FN_ABS = 7,
  FN_TRUNC = 8,
  FN_TESTBIT = 9,
  FN_TOBCD = 10,
  FN_FROMBCD = 11,
  FN_ROTATE = 12,
  FN_CHANGEBIT = 13,
  FN_CHANGEBITN = 14,
  FN_LIMIT = 15,
  FN_DIV = 16,
  FN_MOD = 17,
  FN_DELAY = 18,
  FN_LOGN = 19,
  FN_RANDOM = 20,
  FN_POWER = 21,
  FN_COS = 22,
  FN_SIN = 23,
  FN_SETSOUND = 24,
  FN_ARCT = 25,
};
constexpr int32_t kFunctionCount = 25;

struct FunctionInfo {
  std::string_view name;
  int arguments;  // how many of operands 2..4 the line carries
};
// Indexed by function code; entry 0 is unused.
extern const std::array<FunctionInfo, kFunctionCount + 1> kFunctions;
std::optional<int32_t> function_code_from_name(std::string_view name);

// ---- Records ----

// Field sizes of the string fields (characters, without the length byte).
constexpr size_t kNombreMax = 14;
constexpr size_t kDescMax = 40;
constexpr size_t kVarlMax = 20;
constexpr size_t kTipoMax = 2;
constexpr size_t kCommentsMax = 40;

constexpr size_t kVarRecordSize = 144;
constexpr size_t kLinRecordSize = 120;

constexpr int32_t kVariableCount = 10000;

// A record's variable number without the sign that marks it static. In 64 bits: a
// damaged file may hold INT32_MIN, whose 32-bit negation overflows.
inline int64_t AbsoluteVarNumber(int32_t nvar) { return nvar < 0 ? -int64_t(nvar) : int64_t(nvar); }

// One variable definition. Strings hold 8-bit text and are cut to their field's
// maximum when encoded.
struct c_var {
  bool activo = false;
  int32_t padre = 0;
  int32_t nvar = 0;  // negative: a STATIC variable
  std::string nombre;
  int32_t link = 0;
  std::string desc;
  int32_t valori = 0;
  bool valori_b = false;
  std::string varl;
  int32_t longitud = 0;
  int32_t device = 0;
  int32_t entrada = 0;
  std::string tipo;
  int32_t digito1 = 0;
  int32_t cifras = 0;
  int32_t aceleracion = 0;
  int32_t posi = 0;
  int32_t posc = 0;
  int32_t posd = 0;

  bool operator==(const c_var&) const = default;
};

// One command line. Operand i is (vari[i-1], valor[i-1]).
struct c_lin {
  bool activo = false;
  int32_t padre = 0;
  int32_t tipo = 0;
  std::string comments;
  int32_t funcion = 0;
  std::array<double, 4> valor{};
  std::array<int32_t, 4> vari{};
  int32_t operador = 0;

  bool operator==(const c_lin&) const = default;
};

using VarImage = std::array<uint8_t, kVarRecordSize>;
using LinImage = std::array<uint8_t, kLinRecordSize>;

void encode_var(const c_var& v, uint8_t* out);  // writes kVarRecordSize bytes
c_var decode_var(const uint8_t* in);             // reads kVarRecordSize bytes

// Where each field of a variable image stands. The compiled files of version 3 had an
// older image: a shorter offset text and no device field.
struct VarImageLayout {
  size_t activo, padre, nvar, nombre, link, desc, valori, valori_b, varl, varl_max, longitud;
  std::optional<size_t> device;
  size_t entrada, tipo, digito1, cifras, aceleracion, posi, posc, posd;
};
extern const VarImageLayout kVarImageLayout;   // the 144-byte image
extern const VarImageLayout kVar3ImageLayout;  // the 124-byte image of version 3
c_var decode_var(const uint8_t* in, const VarImageLayout& layout);
void encode_lin(const c_lin& l, uint8_t* out);  // writes kLinRecordSize bytes
c_lin decode_lin(const uint8_t* in);             // reads kLinRecordSize bytes

VarImage encode_var(const c_var& v);
LinImage encode_lin(const c_lin& l);

// Copies a text into a record field the way every producer does: cut to the maximum.
std::string fit_field(std::string_view s, size_t max_len);

}  // namespace kovo
