#include "records.h"

#include "bytes.h"

namespace kovo {

const std::array<std::string_view, kLinkCodeCount> kLinkKeywords = {
    "",           "FSUIPC_OUT",   "FSUIPC_IN",      "KOVP",          "VARDO_SW",
    "VARDO_OUT",  "VARDO_DISPLAY", "VARDO_ENCODER", "VARDO_ANALOGIC", "VARDO_SERVO",
    "VARDO_MOTOR", "SUBRUTINE",   "FSUIPC_INOUT",   "USB_PUSHPAD",   "USB_GAUGEDRIVE",
    "USB_TILTARM", "USB_CLICKBOX", "SOUND",         "KEYS",          "USB_ANALOGIC",
    "USB_SPINWHEEL", "VARDO_KEYS", "VARDO_CONFIG",  "VJOY"};

const std::array<std::string_view, kLinkCodeCount> kLinkPickerItems = {
    "Ninguno",        "Fsuipc_OUT",         "Fsuipc_IN",      "Kovp_E/S",
    "Switches",       "Output",             "Display",        "Encoder",
    "Ent. Anal\xF3gica", "Servo",           "Motor",          "KOVO SUBRUTINE",
    "Fsuipc E/S",     "Usb Pushpad",        "Usb gaugedrive", "Usb tiltarm",
    "Usb clickbox",   "Sound",              "Keyboard emulator", "Usb Analogic input",
    "USB Spinwheel",  "Keys",               "Config",         "VJoy"};

std::optional<int32_t> link_code_from_keyword(std::string_view keyword) {
  if (keyword.empty()) return std::nullopt;
  for (int32_t i = 1; i < kLinkCodeCount; ++i)
    if (kLinkKeywords[i] == keyword) return i;
  return std::nullopt;
}

const std::array<std::string_view, 13> kAssignOperatorTexts = {
    "", "+", "-", "*", "/", "AND", "OR", ">", "<", "=", "<>", ">=", "<="};

const std::array<std::string_view, 9> kCompareTexts = {
    "", "AND", "OR", ">", "<", "=", "<>", ">=", "<="};

const std::array<FunctionInfo, kFunctionCount + 1> kFunctions = {{
    {"", 0},          {"ROUND", 1},     {"NOT", 1},       {"SETBIT", 1},
    {"CLEARBIT", 1},  {"TOGGLE", 1},    {"TIMER", 3},     {"ABS", 1},
    {"TRUNC", 1},     {"TESTBIT", 2},   {"TOBCD", 1},     {"FROMBCD", 1},
    {"ROTATE", 3},    {"CHANGEBIT", 2}, {"CHANGEBITN", 2}, {"LIMIT", 3},
    {"DIV", 2},       {"MOD", 2},       {"DELAY", 2},     {"LOGN", 1},
    {"RANDOM", 2},    {"POWER", 2},     {"COS", 1},       {"SIN", 1},
    {"SETSOUND", 3},  {"ARCT", 1},
}};

std::optional<int32_t> function_code_from_name(std::string_view name) {
  for (int32_t i = 1; i <= kFunctionCount; ++i)
    if (kFunctions[i].name == name) return i;
  return std::nullopt;
}

std::string fit_field(std::string_view s, size_t max_len) {
  return std::string(s.substr(0, max_len));
}

const VarImageLayout kVarImageLayout{
    .activo = 0, .padre = 4, .nvar = 8, .nombre = 12, .link = 28, .desc = 32, .valori = 76,
    .valori_b = 80, .varl = 81, .varl_max = kVarlMax, .longitud = 104, .device = 108,
    .entrada = 112, .tipo = 116, .digito1 = 120, .cifras = 124, .aceleracion = 128,
    .posi = 132, .posc = 136, .posd = 140};

const VarImageLayout kVar3ImageLayout{
    .activo = 0, .padre = 4, .nvar = 8, .nombre = 12, .link = 28, .desc = 32, .valori = 76,
    .valori_b = 80, .varl = 81, .varl_max = 6, .longitud = 88, .device = std::nullopt,
    .entrada = 92, .tipo = 96, .digito1 = 100, .cifras = 104, .aceleracion = 108,
    .posi = 112, .posc = 116, .posd = 120};

// c_lin layout: offsets of the 120-byte image.
namespace lin_off {
constexpr size_t activo = 0, padre = 4, tipo = 8, comments = 12, funcion = 56, valor = 64,
                 vari = 96, operador = 112;
}

void encode_var(const c_var& v, uint8_t* out) {
  const VarImageLayout& L = kVarImageLayout;
  std::fill(out, out + kVarRecordSize, uint8_t(0));
  put_u8(out + L.activo, v.activo ? 1 : 0);
  put_i32(out + L.padre, v.padre);
  put_i32(out + L.nvar, v.nvar);
  put_short_string(out + L.nombre, v.nombre, kNombreMax);
  put_i32(out + L.link, v.link);
  put_short_string(out + L.desc, v.desc, kDescMax);
  put_i32(out + L.valori, v.valori);
  put_u8(out + L.valori_b, v.valori_b ? 1 : 0);
  put_short_string(out + L.varl, v.varl, L.varl_max);
  put_i32(out + L.longitud, v.longitud);
  put_i32(out + *L.device, v.device);
  put_i32(out + L.entrada, v.entrada);
  put_short_string(out + L.tipo, v.tipo, kTipoMax);
  put_i32(out + L.digito1, v.digito1);
  put_i32(out + L.cifras, v.cifras);
  put_i32(out + L.aceleracion, v.aceleracion);
  put_i32(out + L.posi, v.posi);
  put_i32(out + L.posc, v.posc);
  put_i32(out + L.posd, v.posd);
}

c_var decode_var(const uint8_t* in) { return decode_var(in, kVarImageLayout); }

c_var decode_var(const uint8_t* in, const VarImageLayout& L) {
  c_var v;
  v.activo = in[L.activo] != 0;
  v.padre = get_i32(in + L.padre);
  v.nvar = get_i32(in + L.nvar);
  v.nombre = get_short_string(in + L.nombre, kNombreMax);
  v.link = get_i32(in + L.link);
  v.desc = get_short_string(in + L.desc, kDescMax);
  v.valori = get_i32(in + L.valori);
  v.valori_b = in[L.valori_b] != 0;
  v.varl = get_short_string(in + L.varl, L.varl_max);
  v.longitud = get_i32(in + L.longitud);
  v.device = L.device ? get_i32(in + *L.device) : 0;
  v.entrada = get_i32(in + L.entrada);
  v.tipo = get_short_string(in + L.tipo, kTipoMax);
  v.digito1 = get_i32(in + L.digito1);
  v.cifras = get_i32(in + L.cifras);
  v.aceleracion = get_i32(in + L.aceleracion);
  v.posi = get_i32(in + L.posi);
  v.posc = get_i32(in + L.posc);
  v.posd = get_i32(in + L.posd);
  return v;
}

void encode_lin(const c_lin& l, uint8_t* out) {
  using namespace lin_off;
  std::fill(out, out + kLinRecordSize, uint8_t(0));
  put_u8(out + activo, l.activo ? 1 : 0);
  put_i32(out + padre, l.padre);
  put_i32(out + tipo, l.tipo);
  put_short_string(out + comments, l.comments, kCommentsMax);
  put_i32(out + funcion, l.funcion);
  for (size_t i = 0; i < 4; ++i) put_f64(out + valor + 8 * i, l.valor[i]);
  for (size_t i = 0; i < 4; ++i) put_i32(out + vari + 4 * i, l.vari[i]);
  put_i32(out + operador, l.operador);
}

c_lin decode_lin(const uint8_t* in) {
  using namespace lin_off;
  c_lin l;
  l.activo = in[activo] != 0;
  l.padre = get_i32(in + padre);
  l.tipo = get_i32(in + tipo);
  l.comments = get_short_string(in + comments, kCommentsMax);
  l.funcion = get_i32(in + funcion);
  for (size_t i = 0; i < 4; ++i) l.valor[i] = get_f64(in + valor + 8 * i);
  for (size_t i = 0; i < 4; ++i) l.vari[i] = get_i32(in + vari + 4 * i);
  l.operador = get_i32(in + operador);
  return l;
}

VarImage encode_var(const c_var& v) {
  VarImage img;
  encode_var(v, img.data());
  return img;
}
LinImage encode_lin(const c_lin& l) {
  LinImage img;
  encode_lin(l, img.data());
  return img;
}

}  // namespace kovo
