#include "joystick_mapping.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <map>

#include "joystick.h"
#include "settings.h"
#include "text_file.h"

namespace kovo {

namespace {

std::string trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return std::string(s);
}

std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return s;
}

// Section name (upper-cased) -> key (upper-cased) -> trimmed value; the first of a key wins.
using Sections = std::map<std::string, std::map<std::string, std::string>>;

Sections read_sections(const std::vector<std::string>& lines) {
  Sections out;
  std::string section;
  bool in_section = false;
  for (const std::string& raw : lines) {
    const std::string line = trim(raw);
    if (line.empty() || line[0] == ';') continue;
    if (line.front() == '[') {
      const size_t close = line.find(']');
      if (close == std::string::npos) continue;
      section = upper(trim(std::string_view(line).substr(1, close - 1)));
      in_section = true;
      continue;
    }
    const size_t eq = line.find('=');
    if (!in_section || eq == std::string::npos) continue;
    out[section].try_emplace(upper(trim(std::string_view(line).substr(0, eq))),
                             trim(std::string_view(line).substr(eq + 1)));
  }
  return out;
}

std::vector<std::string> split(const std::string& value) {
  std::vector<std::string> pieces;
  size_t start = 0;
  for (;;) {
    const size_t comma = value.find(',', start);
    pieces.push_back(trim(std::string_view(value).substr(start, comma - start)));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return pieces;
}

int32_t int_or(const std::string& piece, int32_t fallback) {
  return ParseSettingInt(piece).value_or(fallback);
}

// A number with "." or "," as its decimal mark, read the same in every locale.
double number_or(std::string piece, double fallback) {
  std::replace(piece.begin(), piece.end(), ',', '.');
  double v = 0;
  const char* end = piece.data() + piece.size();
  const auto [p, ec] = std::from_chars(piece.data(), end, v);
  if (piece.empty() || ec != std::errc() || p != end || !std::isfinite(v)) return fallback;
  return v;
}

std::optional<uint32_t> axis_usage(const std::string& name) {
  static const std::map<std::string, uint32_t> names = {
      {"X", 0x30},  {"Y", 0x31},  {"Z", 0x32},       {"RX", 0x33},   {"RY", 0x34},
      {"RZ", 0x35}, {"SLIDER1", 0x36}, {"SL1", 0x36}, {"SLIDER2", 0x37}, {"SL2", 0x37}};
  const auto it = names.find(upper(name));
  if (it == names.end()) return std::nullopt;
  return it->second;
}

// The values of keys 1, 2, 3... up to the first missing or empty one; values that begin
// with ";" are skipped.
template <class F>
void each_entry(const Sections& sections, const char* name, F f) {
  const auto s = sections.find(name);
  if (s == sections.end()) return;
  for (int n = 1;; ++n) {
    const auto it = s->second.find(std::to_string(n));
    if (it == s->second.end() || it->second.empty()) return;
    if (it->second[0] == ';') continue;
    f(n, it->second);
  }
}

}  // namespace

bool LoadVJoyConfig(const std::string& path, VJoyMapping& mapping,
                    const std::function<void(const std::string&)>& warn) {
  mapping = VJoyMapping{};
  std::error_code ec;
  // A missing file is no mapping, said by nobody; anything else in its place (a named
  // pipe, a device, a huge file) is refused at once and said.
  if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) return false;
  std::vector<std::string> lines;
  try {
    lines = ReadTextFileAuto(path);
  } catch (const std::exception& e) {
    if (warn) warn(std::string("vjoy.ini WARNING: cannot open the file (") + e.what() + ")");
    return false;
  }
  ParseVJoyConfig(lines, mapping, warn);
  return true;
}

void ParseVJoyConfig(const std::vector<std::string>& lines, VJoyMapping& mapping,
                     const std::function<void(const std::string&)>& warn) {
  mapping = VJoyMapping{};
  const Sections sections = read_sections(lines);

  int32_t default_invert = 0;
  double default_deadzone = 0.02, default_curve = 1.0;
  if (const auto g = sections.find("GENERAL"); g != sections.end()) {
    const auto value = [&](const char* key) {
      const auto it = g->second.find(key);
      return it == g->second.end() ? std::string() : it->second;
    };
    default_invert = int_or(value("DEFAULTINVERT"), 0);
    default_deadzone = number_or(value("DEFAULTDEADZONE"), 0.02);
    default_curve = number_or(value("DEFAULTCURVE"), 1.0);
  }

  each_entry(sections, "AXES", [&](int, const std::string& value) {
    const std::vector<std::string> p = split(value);
    if (p.size() < 6) return;
    const auto usage = axis_usage(p[2]);
    if (!usage) return;
    TVJAxisRec r;
    r.Entrada = int_or(p[0], 0);
    r.Device = int_or(p[1], 0);
    r.Usage = *usage;
    r.InMin = int_or(p[3], 0);
    r.InCenter = int_or(p[4], 0);
    r.InMax = int_or(p[5], 0);
    r.Invert = p.size() > 6 ? int_or(p[6], default_invert) : default_invert;
    r.Deadzone = p.size() > 7 ? number_or(p[7], default_deadzone) : default_deadzone;
    r.Curve = p.size() > 8 ? number_or(p[8], default_curve) : default_curve;
    if (r.Entrada > 0 && r.Device >= 1 && r.Device <= 16 && r.InMax != r.InMin)
      mapping.axes.push_back(r);
  });

  each_entry(sections, "BUTTONS", [&](int n, const std::string& value) {
    const std::vector<std::string> p = split(value);
    if (p.size() < 3) return;
    TVJButtonRec r;
    r.Entrada = int_or(p[0], 0);
    r.Device = int_or(p[1], 0);
    r.BtnIndex = int_or(p[2], 0);
    r.Toggle = p.size() > 3 ? int_or(p[3], 0) : 0;
    r.DebounceMs = p.size() > 4 ? int_or(p[4], 0) : 0;
    if (r.Entrada <= 0 || r.Device < 1 || r.Device > 16 || r.BtnIndex < 1 || r.BtnIndex > 128)
      return;
    // vJoy has 128 buttons; Linux has button codes for fewer joystick buttons.
    if (r.BtnIndex > joystick::kMaxButtons) {
      if (warn)
        warn("vjoy.ini WARNING: Buttons " + std::to_string(n) + "=" + value + ": button " +
             std::to_string(r.BtnIndex) + " ignored: Linux joystick events stop at " +
             std::to_string(joystick::kMaxButtons) + " buttons");
      return;
    }
    mapping.buttons.push_back(r);
  });
}

int32_t ScaleVJoyAxis(const TVJAxisRec& r, int32_t v, int32_t lo, int32_t hi) {
  // Differences of 32-bit values need 64 bits.
  const int64_t from_centre = int64_t(v) - r.InCenter;
  const int64_t span = v >= r.InCenter ? int64_t(r.InMax) - r.InCenter
                                       : int64_t(r.InCenter) - r.InMin;
  double n = span == 0 ? 0.0 : double(from_centre) / double(span);
  n = std::clamp(n, -1.0, 1.0);
  const double d = r.Deadzone;
  if (d > 0) {
    if (std::fabs(n) <= d) n = 0;
    else n = n > 0 ? (n - d) / (1 - d) : (n + d) / (1 - d);
  }
  const double c = r.Curve;
  if (c > 1) n = 0.5 * n * n * n + 0.5 * n;
  else if (c > 0 && c < 1) n = n >= 0 ? std::sqrt(n) : -std::sqrt(-n);
  if (r.Invert != 0) n = -n;
  const int64_t range = int64_t(hi) - lo;
  // Halves round to the even neighbour (the default rounding mode).
  const int64_t out = int64_t(std::nearbyint((1 + n) * 0.5 * double(range))) + lo;
  return int32_t(std::clamp<int64_t>(out, lo, hi));
}

}  // namespace kovo
