#include "enciphered_export.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <unordered_set>

#include "bytes.h"
#include "script_tree.h"
#include "text_cipher.h"

namespace kovo {

namespace {

// Offsets within a 304-byte record.
constexpr size_t kOffVersion = 0, kOffIndex = 8, kOffKind = 16;
namespace var_part {
constexpr size_t activo = 24, padre = 28, number = 32, name = 43, link = 72, valori = 76,
                 valori_b = 80, offset = 81, longitud = 96, device = 100, entrada = 104,
                 tipo = 108, digito1 = 112, cifras = 116, aceleracion = 120, posi = 124,
                 posc = 128, posd = 132;
constexpr size_t number_letters = 10, name_letters = 28, offset_letters = 12;
}  // namespace var_part
namespace lin_part {
constexpr size_t activo = 136, padre = 140, tipo = 144, funcion = 152, valor1 = 160,
                 valor2 = 201, valor3 = 248, valor4 = 256, vari = 264, operador = 296;
constexpr size_t value_letters = 40;
}  // namespace lin_part

constexpr size_t kValueTextMax = lin_part::value_letters / 2;

// A whole number held in a double, as a 32-bit integer; nullopt for NaN, infinities,
// fractions and values beyond 32 bits.
std::optional<int32_t> whole_number(double d) {
  if (!std::isfinite(d) || d != std::trunc(d)) return std::nullopt;
  if (d < double(std::numeric_limits<int32_t>::min()) ||
      d > double(std::numeric_limits<int32_t>::max()))
    return std::nullopt;
  return static_cast<int32_t>(d);
}

std::optional<int32_t> parse_int32(std::string_view s) {
  int32_t v = 0;
  const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size() || s.empty()) return std::nullopt;
  return v;
}

std::string record_error(size_t position, const std::string& what) {
  return "Record " + std::to_string(position) + " of the export: " + what;
}

}  // namespace

std::optional<uint32_t> parse_export_key(std::string_view text) {
  const auto v = parse_int32(text);
  if (!v || *v < 1) return std::nullopt;
  return static_cast<uint32_t>(*v);
}

uint32_t export_key_base() {
  if (const char* env = std::getenv(kExportKeyVariable))
    if (const auto key = parse_export_key(env)) return *key;
  return kDefaultExportKeyBase;
}

std::string export_key_text(uint32_t base, int32_t record_index) {
  return std::to_string(int64_t{base} + int64_t{record_index});
}

std::string export_value_text(double value) {
  std::array<char, 64> buf{};
  for (int precision = 15; precision >= 1; --precision) {
    const auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), value,
                                         std::chars_format::general, precision);
    std::string text(buf.data(), ec == std::errc() ? end : buf.data());
    if (text.size() <= kValueTextMax) return text;
  }
  return "0";  // not reached: one significant digit always fits
}

std::optional<double> parse_export_value(std::string_view text) {
  std::string s(text);
  for (char& c : s)
    if (c == ',') c = '.';
  double v = 0;
  const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || p != s.data() + s.size()) return std::nullopt;
  // Values beyond a double's range or below its precision are refused like any other
  // text that does not convert.
  if (ec != std::errc()) return std::nullopt;
  return v;
}

std::vector<uint8_t> encoded_export_bytes(ScriptTree& tree, uint32_t key_base,
                                          const ExportProgress* progress) {
  const int maximum = tree.node_count();
  const int step = maximum > 10 ? maximum / 10 : maximum;
  if (progress && progress->start) progress->start(maximum, step);

  std::vector<uint8_t> out;
  RecordIndexList list;
  std::unordered_set<const ScriptNode*> written;
  std::string key;
  int count = 0;
  std::array<uint8_t, kVxcRecordSize> rec{};
  tree.for_each([&](ScriptNode& node, int32_t i) {
    if (++count >= step) {
      count = 0;
      if (progress && progress->step_it) progress->step_it();
    }
    list.add(&node, i);
    if (!node.active()) return;
    if (node.parent && !written.contains(node.parent)) return;

    rec.fill(0);
    put_u8(rec.data() + kOffVersion, kScriptFileVersion);
    put_f64(rec.data() + kOffIndex, double(i));
    if (!node.parent) {
      using namespace var_part;
      key = export_key_text(key_base, i);
      node.var.padre = 0;
      const c_var& v = node.var;
      put_f64(rec.data() + kOffKind, 0.0);
      put_u8(rec.data() + activo, v.activo ? 1 : 0);
      put_i32(rec.data() + padre, 0);
      put_short_string(rec.data() + number, EncryptText(key, std::to_string(v.nvar)),
                       number_letters);
      put_short_string(rec.data() + name, EncryptText(key, v.nombre), name_letters);
      put_i32(rec.data() + link, v.link);
      put_i32(rec.data() + valori, v.valori);
      put_u8(rec.data() + valori_b, v.valori_b ? 1 : 0);
      put_short_string(rec.data() + offset, EncryptText(key, v.varl), offset_letters);
      put_i32(rec.data() + longitud, v.longitud);
      put_i32(rec.data() + device, v.device);
      put_i32(rec.data() + entrada, v.entrada);
      put_short_string(rec.data() + tipo, v.tipo, kTipoMax);
      put_i32(rec.data() + digito1, v.digito1);
      put_i32(rec.data() + cifras, v.cifras);
      put_i32(rec.data() + aceleracion, v.aceleracion);
      put_i32(rec.data() + posi, v.posi);
      put_i32(rec.data() + posc, v.posc);
      put_i32(rec.data() + posd, v.posd);
    } else {
      using namespace lin_part;
      node.lin.padre = list.node_record_index(node.parent);
      const c_lin& l = node.lin;
      put_f64(rec.data() + kOffKind, 1.0);
      put_u8(rec.data() + activo, l.activo ? 1 : 0);
      put_i32(rec.data() + padre, l.padre);
      put_f64(rec.data() + tipo, double(l.tipo));
      put_f64(rec.data() + funcion, double(l.funcion));
      put_short_string(rec.data() + valor1, EncryptText(key, export_value_text(l.valor[0])),
                       value_letters);
      put_short_string(rec.data() + valor2, EncryptText(key, export_value_text(l.valor[1])),
                       value_letters);
      put_f64(rec.data() + valor3, l.valor[2]);
      put_f64(rec.data() + valor4, l.valor[3]);
      for (size_t k = 0; k < 4; ++k) put_f64(rec.data() + vari + 8 * k, double(l.vari[k]));
      put_f64(rec.data() + operador, double(l.operador));
    }
    out.insert(out.end(), rec.begin(), rec.end());
    written.insert(&node);
  });
  if (progress && progress->finish) progress->finish();
  return out;
}

FileOutcome export_encoded(ScriptTree& tree, const std::string& path, uint32_t key_base,
                           const ExportProgress* progress) {
  const std::vector<uint8_t> bytes = encoded_export_bytes(tree, key_base, progress);
  return replace_file(path, bytes);
}

namespace {

// Deciphers an export's records one at a time, in file order: each variable record sets
// the key of the lines after it.
class ExportRecordReader {
 public:
  explicit ExportRecordReader(uint32_t key_base) : key_base_(key_base) {}
  void reserve(size_t count) { nesting_.reserve(count); }
  // The record at `position` in the file: a kept one goes to `keep`, a dropped line
  // leaves a message; false, with the contents' error, for one that does not convert.
  bool take(const uint8_t* in, size_t position, ScriptFileContents& c,
            const std::function<void(ScriptRecord&&)>& keep);

 private:
  uint32_t key_base_;
  LineNesting nesting_;
  std::optional<std::string> key_;  // none until the first variable record
};

bool ExportRecordReader::take(const uint8_t* in, size_t position, ScriptFileContents& c,
                              const std::function<void(ScriptRecord&&)>& keep) {
  const auto index = whole_number(get_f64(in + kOffIndex));
  if (!index || *index < 0) {
    c.error = record_error(position, "its record index is no whole number from 0 up");
    return false;
  }
  ScriptRecord r;
  r.index = *index;
  r.is_variable = get_f64(in + kOffKind) == 0.0;
  if (r.is_variable) {
    using namespace var_part;
    key_ = export_key_text(key_base_, r.index);
    c_var& v = r.var;
    v.activo = in[activo] != 0;
    v.padre = get_i32(in + padre);
    const std::string number_text =
        DecryptText(*key_, get_short_string(in + number, number_letters));
    const auto nvar = parse_int32(number_text);
    if (!nvar) {
      c.error = record_error(position, "its variable number does not convert");
      return false;
    }
    v.nvar = *nvar;
    v.nombre = fit_field(DecryptText(*key_, get_short_string(in + name, name_letters)),
                         kNombreMax);
    v.link = get_i32(in + link);
    v.valori = get_i32(in + valori);
    v.valori_b = in[valori_b] != 0;
    v.varl = DecryptText(*key_, get_short_string(in + offset, offset_letters));
    v.longitud = get_i32(in + longitud);
    v.device = get_i32(in + device);
    v.entrada = get_i32(in + entrada);
    v.tipo = get_short_string(in + tipo, kTipoMax);
    v.digito1 = get_i32(in + digito1);
    v.cifras = get_i32(in + cifras);
    v.aceleracion = get_i32(in + aceleracion);
    v.posi = get_i32(in + posi);
    v.posc = get_i32(in + posc);
    v.posd = get_i32(in + posd);
  } else {
    using namespace lin_part;
    c_lin& l = r.lin;
    l.activo = in[activo] != 0;
    l.padre = get_i32(in + padre);
    if (!key_) {
      c.messages.push_back("Record " + std::to_string(r.index) +
                           ": command line before any variable record, line dropped");
      return true;
    }
    if (!nesting_.keep(r, c.messages)) return true;
    std::array<std::optional<int32_t>, 7> whole{
        whole_number(get_f64(in + tipo)),      whole_number(get_f64(in + funcion)),
        whole_number(get_f64(in + vari)),      whole_number(get_f64(in + vari + 8)),
        whole_number(get_f64(in + vari + 16)), whole_number(get_f64(in + vari + 24)),
        whole_number(get_f64(in + operador))};
    for (const auto& w : whole)
      if (!w) {
        c.error = record_error(position, "a whole-number field holds no 32-bit whole number");
        return false;
      }
    l.tipo = *whole[0];
    l.funcion = *whole[1];
    for (size_t i = 0; i < 4; ++i) l.vari[i] = *whole[2 + i];
    l.operador = *whole[6];
    for (size_t i = 0; i < 2; ++i) {
      const size_t at = i == 0 ? valor1 : valor2;
      const auto value =
          parse_export_value(DecryptText(*key_, get_short_string(in + at, value_letters)));
      if (!value) {
        c.error = record_error(position, "operand " + std::to_string(i + 1) + " does not convert");
        return false;
      }
      l.valor[i] = *value;
    }
    l.valor[2] = get_f64(in + valor3);
    l.valor[3] = get_f64(in + valor4);
  }
  if (r.is_variable) nesting_.keep(r, c.messages);
  keep(std::move(r));
  return true;
}

}  // namespace

ScriptFileContents parse_encoded_export(std::span<const uint8_t> bytes, uint32_t key_base) {
  ScriptFileContents c;
  c.version = bytes.empty() ? 0 : bytes[0];
  const size_t whole = bytes.size() / kVxcRecordSize;
  ExportRecordReader reader(key_base);
  const auto keep = [&c](ScriptRecord&& r) { c.records.push_back(std::move(r)); };
  for (size_t k = 0; k < whole; ++k)
    if (!reader.take(bytes.data() + k * kVxcRecordSize, k, c, keep)) return c;
  if (bytes.size() % kVxcRecordSize != 0)
    c.error = cut_record_error(bytes.size(), kVxcRecordSize);
  return c;
}

ScriptFileContents stream_encoded_export(const std::string& path, uint32_t key_base,
                                         const std::function<void(ScriptRecord&&)>& fn) {
  ExportRecordReader reader(key_base);
  return stream_script_records(
      path, kVxcRecordSize, [&reader](size_t count) { reader.reserve(count); },
      [&](const uint8_t* record, size_t position, ScriptFileContents& c) {
        return reader.take(record, position, c, fn);
      });
}

ScriptFileContents read_encoded_export(const std::string& path, uint32_t key_base) {
  std::vector<ScriptRecord> records;
  ScriptFileContents c = stream_encoded_export(
      path, key_base, [&records](ScriptRecord&& r) { records.push_back(std::move(r)); });
  c.records = std::move(records);
  return c;
}

}  // namespace kovo
