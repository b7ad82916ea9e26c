#include "settings.h"

#include <filesystem>
#include <stdexcept>
#include <tuple>

#include "file_lookup.h"
#include "text_file.h"
#include "win1252.h"
#include "integer_text.h"

namespace kovo {

namespace fs = std::filesystem;

namespace {

using S = ServerSettings;
using D = SettingDefault;
using V = SettingValue;
constexpr int64_t kMax = INT32_MAX;

// A field at its default, as the table states it.
void apply_default(ServerSettings& s, const SettingKey& k) {
  if (k.yes_no) s.*k.yes_no = k.default_text == "YES";
  if (k.number) s.*k.number = ParseSettingInt(k.default_text).value_or(0);
  if (k.text) s.*k.text = std::string(k.default_text);
}

}  // namespace

constinit const std::array<SettingKey, 44> kSettingKeys = {{
    {"WINDOW", "", D::Reset, V::RawAnsi, nullptr, nullptr, &S::window},
    {"CONFIG_FILE", "kovo.vxs", D::Reset, V::RawUtf8, nullptr, nullptr, &S::config_file},
    {"SOUND", "", D::None, V::Sound},
    {"GANTRY", "", D::None, V::CardLine},
    {"USBGAUGEDRIVE", "", D::None, V::SingleCard, nullptr, nullptr, nullptr, 0, 0, kTypeGaugedrive},
    {"USBPUSHPAD", "", D::None, V::SingleCard, nullptr, nullptr, nullptr, 0, 0, kTypePushpad},
    {"USBTILTARM", "", D::None, V::SingleCard, nullptr, nullptr, nullptr, 0, 0, kTypeTiltarm},
    {"USBCLICKBOX", "", D::None, V::SingleCard, nullptr, nullptr, nullptr, 0, 0, kTypeClickbox},
    {"USBSPINWHEEL", "", D::None, V::SingleCard, nullptr, nullptr, nullptr, 0, 0, kTypeSpinwheel},
    {"USBANALOGIC", "", D::None, V::SingleCard, nullptr, nullptr, nullptr, 0, 0, kTypeAnalogic},
    {"VDEVICES_ENABLE", "NO", D::Reset, V::YesNo, &S::vdevices_enable},
    {"VDEVICES_WAIT", "1", D::Reset, V::Number, nullptr, &S::vdevices_wait, nullptr, 1, kMax},
    {"VDEVICES_SLAVE", "NO", D::Kept, V::YesNo, &S::vdevices_slave},
    {"VDEVICES_HOST", "localhost", D::Reset, V::Text, nullptr, nullptr, &S::vdevices_host},
    {"VDEVICES_PORT", "9000", D::Reset, V::Number, nullptr, &S::vdevices_port, nullptr, 1, 65535},
    {"LOCAL_IP", "YES", D::Kept, V::YesNo, &S::local_ip},
    {"KOVP_IP", "", D::Kept, V::Text, nullptr, nullptr, &S::kovp_ip},
    {"KOVP_PORT", "8092", D::Port, V::Text, nullptr, nullptr, &S::kovp_port, 1, 65535},
    {"KOVP_TIMEOUT", "0", D::Kept, V::Number, nullptr, &S::kovp_timeout, nullptr, 0, kMax},
    {"DIVISOR_AD", "1", D::Reset, V::Number, nullptr, &S::divisor_ad, nullptr, 1, kMax},
    {"FSUIPCREFRESH", "1000", D::Kept, V::Number, nullptr, &S::fsuipc_refresh, nullptr, 1, kMax},
    {"MONITOR_TIME", "2", D::Reset, V::Number, nullptr, &S::monitor_time, nullptr, 1, kMax},
    {"MONITOR_DISABLE", "NO", D::Reset, V::YesNo, &S::monitor_disable},
    {"KOVPCLIENT0_DISABLE", "", D::Kept, V::Text, nullptr, nullptr, &S::kovpclient0_disable},
    {"KOVPCLIENT0_HOST", "", D::Kept, V::Text, nullptr, nullptr, &S::kovpclient0_host},
    {"KOVPCLIENT0_PORT", "8096", D::Port, V::Text, nullptr, nullptr, &S::kovpclient0_port, 1, 65535},
    {"KOVPCLIENT1_DISABLE", "", D::Kept, V::Text, nullptr, nullptr, &S::kovpclient1_disable},
    {"KOVPCLIENT1_HOST", "", D::Kept, V::Text, nullptr, nullptr, &S::kovpclient1_host},
    {"KOVPCLIENT1_PORT", "8097", D::Port, V::Text, nullptr, nullptr, &S::kovpclient1_port, 1, 65535},
    {"TOGGLE_DELAY", "2", D::Reset, V::Number, nullptr, &S::toggle_delay, nullptr, 0, kMax},
    {"FSUIPCDISABLE", "NO", D::Reset, V::YesNo, &S::fsuipc_disable},
    {"VARDO_DISABLE", "NO", D::Reset, V::YesNo, &S::vardo_disable},
    {"CANBUS_DISABLE", "NO", D::Kept, V::YesNo, &S::canbus_disable},
    {"CANBUS_HOST", "", D::Kept, V::Text, nullptr, nullptr, &S::canbus_host},
    {"CANBUS_PORT", "8300", D::Port, V::Text, nullptr, nullptr, &S::canbus_port, 1, 65535},
    {"CANBUS_RPORT", "50000", D::Port, V::Text, nullptr, nullptr, &S::canbus_rport, 1, 65535},
    {"CANBUS_NET", "10", D::Port, V::Text, nullptr, nullptr, &S::canbus_net, 0, 255},
    {"CANBUS_TIMEOUT", "5", D::Reset, V::Number, nullptr, &S::canbus_timeout, nullptr, 0, kMax},
    {"VJOY_ENABLE", "NO", D::Reset, V::YesNo, &S::vjoy_enable},
    {"SOUND_DISABLE", "YES", D::Reset, V::YesNo, &S::sound_disable},
    {"VOLUME", "100", D::Reset, V::Number, nullptr, &S::volume, nullptr, INT32_MIN, kMax},
    {"MINIMIZED", "YES", D::Reset, V::YesNo, &S::minimized},
    {"NAME", "MAIN SYSTEM", D::Reset, V::Name, nullptr, nullptr, &S::name},
    {"KOVPINI_DELAY", "3000", D::Reset, V::Number, nullptr, &S::kovpini_delay, nullptr, 0, kMax},
}};

const SettingKey* FindSettingKey(std::string_view name) {
  for (const SettingKey& k : kSettingKeys)
    if (k.name == name) return &k;
  return nullptr;
}

ServerSettings::ServerSettings() {
  for (const SettingKey& k : kSettingKeys)
    if (k.when == SettingDefault::Reset || k.when == SettingDefault::Kept) apply_default(*this, k);
}

void ServerSettings::apply_reset_defaults() {
  for (const SettingKey& k : kSettingKeys)
    if (k.when == SettingDefault::Reset) apply_default(*this, k);
  loopback_only = false;
}

std::optional<int32_t> ParseSettingInt(std::string_view t) {
  const auto r = ReadIntegerText(t, {"$", "0x", "0X"});
  if (!r) return std::nullopt;
  if (r->hexadecimal) {
    // Hexadecimal spells the 32-bit pattern: $FFFFFFFF is -1.
    uint32_t u = uint32_t(r->magnitude);
    if (r->negative) u = 0u - u;
    return int32_t(u);
  }
  if (r->negative) {
    if (r->magnitude > 2147483648ull) return std::nullopt;
    return int32_t(-int64_t(r->magnitude));
  }
  if (r->magnitude > 2147483647ull) return std::nullopt;
  return int32_t(r->magnitude);
}

std::string NormaliseSettingLine(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (char c : raw) {
    if (c == ' ') continue;
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    out.push_back(c);
  }
  return out;
}

std::string UpperCaseAnsiLetters(std::string_view ansi) {
  std::string out(ansi);
  for (char& ch : out) {
    const uint8_t c = uint8_t(ch);
    if ((c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7))
      ch = char(c - 0x20);
    else if (c == 0x9A || c == 0x9C || c == 0x9E)  // š œ ž
      ch = char(c - 0x10);
    else if (c == 0xFF)  // ÿ
      ch = char(0x9F);
  }
  return out;
}

std::string DecodeKeySequence(std::string_view text) {
  enum class State { Plain, Escape, Code, Lower } state = State::Plain;
  std::string out;
  for (char ch : text) {
    const uint8_t c = uint8_t(ch);
    switch (state) {
      case State::Plain:
        if (c == '\\') state = State::Escape;
        else if (c == '<') state = State::Lower;
        else if (c == '/') state = State::Code;
        else out.push_back(ch);
        break;
      case State::Escape:
        if (c >= '1' && c <= '6') out.push_back(char(250 + (c - '1')));
        else if (c == '<' || c == '\\') out.push_back(ch);
        else if (c == 'A') out.push_back(char(8));
        else if (c == 'B') out.push_back(char(9));
        else if (c == 'C') out.push_back(char(13));
        else if (c == 'D') out.push_back(char(27));
        else if (c >= 'E' && c <= 'P') out.push_back(char(129 + (c - 'E')));
        else if (c >= 'Q' && c <= 'Z') out.push_back(char(240 + (c - 'Q')));
        state = State::Plain;
        break;
      case State::Code:
        if (c == '/') out.push_back('/');
        else if (c >= '0' && c <= '9') out.push_back(char(224 + (c - '0')));
        else if (c >= 'A' && c <= 'F') out.push_back(char(234 + (c - 'A')));
        else if (c == 'G') out.push_back(' ');
        state = State::Plain;
        break;
      case State::Lower:
        out.push_back(c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : ch);
        break;
    }
  }
  if (out.size() > kKeyTextMax) out.resize(kKeyTextMax);
  return out;
}

namespace {

std::string trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && uint8_t(s[b]) <= ' ') ++b;
  while (e > b && uint8_t(s[e - 1]) <= ' ') --e;
  return std::string(s.substr(b, e - b));
}

std::string with_slashes(std::string s) {
  for (char& c : s)
    if (c == '\\') c = '/';
  return s;
}

bool exists_file(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

// A blank and unknown number of fields after a "SOUND=" comma: split at commas.
std::vector<std::string_view> split_commas(std::string_view v) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (size_t i = 0; i <= v.size(); ++i) {
    if (i == v.size() || v[i] == ',') {
      parts.push_back(v.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

}  // namespace

void SettingsReader::warn(const std::string& text) { log_("kovo.ini WARNING: " + text); }

int32_t SettingsReader::ParseIntKey(std::string_view name, std::string_view value,
                                    int32_t current, int64_t maximum, int64_t minimum) {
  const auto v = ParseSettingInt(value);
  if (v && *v >= minimum && *v <= maximum) return *v;
  warn(std::string(name) + "=" + AnsiToUtf8(value) + " is not valid, using " +
       std::to_string(current));
  return current;
}

void SettingsReader::CheckPortKey(std::string_view name, bool warn_bad) {
  const SettingKey& k = *FindSettingKey(name);
  std::string& value = settings.*k.text;
  const auto v = ParseSettingInt(value);
  if (v && *v >= k.minimum && *v <= k.maximum) return;
  const std::string fallback(k.default_text);
  if (warn_bad) {
    if (value.empty())
      warn(std::string(name) + " missing, using " + fallback);
    else
      warn(std::string(name) + "=" + AnsiToUtf8(value) + " is not valid, using " + fallback);
  }
  value = fallback;
}

bool SettingsReader::ParseNumberList(std::string_view key, std::string_view value,
                                     size_t count, std::vector<int32_t>& numbers) {
  numbers.clear();
  const auto parts = split_commas(value);
  bool ok = parts.size() == count;
  for (size_t i = 0; ok && i < parts.size(); ++i) {
    const auto v = ParseSettingInt(parts[i]);
    if (!v) ok = false;
    else numbers.push_back(*v);
  }
  if (!ok) {
    warn(std::string(key) + "=" + AnsiToUtf8(value) + " is not valid (" +
         std::to_string(count) + " numbers separated by commas expected), line ignored");
    numbers.clear();
  }
  return ok;
}

void SettingsReader::card_line(std::string_view key, std::string_view value, int32_t tipo,
                               size_t count) {
  std::vector<int32_t> n;
  if (!ParseNumberList(key, value, count, n)) return;
  if (n[0] < 0 || n[0] > 127) {
    warn(std::string(key) + "=" + AnsiToUtf8(value) + ": IDX must be 0..127, line ignored");
    return;
  }
  CardLine e;
  e.idx = n[0];
  if (count == 4) {
    e.tipo = n[1];
    e.ncards = n[2];
    e.device = n[3];
  } else {
    e.tipo = tipo;
    e.ncards = 1;
    e.device = n[1];
  }
  card_table.push_back(e);
}

void SettingsReader::sound_line(std::string_view value) {
  if (sound_counter_ > kSoundSlots) {
    warn("SOUND=" + AnsiToUtf8(value) + ": more than " + std::to_string(kSoundSlots) +
         " sounds, line ignored");
    return;
  }
  SoundLine s;
  std::string_view file = value;
  const size_t comma = value.find(',');
  if (comma != std::string_view::npos) {
    file = value.substr(0, comma);
    std::string_view rest = value.substr(comma + 1);
    std::string_view fields[3];
    for (int i = 0; i < 3; ++i) {
      const size_t c = rest.find(',');
      // The pan field takes the rest of the value.
      if (i == 2 || c == std::string_view::npos) {
        fields[i] = rest;
        rest = {};
      } else {
        fields[i] = rest.substr(0, c);
        rest = rest.substr(c + 1);
      }
    }
    s.frequency = ParseIntKey("SOUND frequency", fields[0], -1, INT32_MAX, INT32_MIN);
    s.volume = ParseIntKey("SOUND volume", fields[1], -1, INT32_MAX, INT32_MIN);
    s.pan = ParseIntKey("SOUND pan", fields[2], -1, INT32_MAX, INT32_MIN);
  }
  if (!file.empty() && file[0] == '*') {
    s.loop = true;
    file.remove_prefix(1);
  }
  s.file = AnsiToUtf8(file);
  // Sound names are relative to the settings folder; the upper-cased name is matched
  // without regard to case when the exact one does not exist.
  fs::path p(with_slashes(s.file));
  if (p.is_relative()) p = fs::path(settings_folder_) / p;
  s.path = ResolveFileNoCase(p.lexically_normal().string());
  sounds.push_back(std::move(s));
  ++sound_counter_;
}

void SettingsReader::key_line(std::string_view key, std::string_view value) {
  const auto n = ParseSettingInt(key.substr(1, 3));
  if (!n) return;
  if (*n < 1 || *n > kKeySequences) {
    warn(AnsiToUtf8(key) + ": key number must be 1..400, line ignored");
    return;
  }
  key_texts[size_t(*n)] = DecodeKeySequence(value.substr(0, kKeyTextMax));
}

void SettingsReader::handle_line(const std::string& raw_utf8) {
  // The core's keys and values are 8-bit text; the raw line is kept as read for the two
  // keys that take it unchanged.
  const std::string norm = NormaliseSettingLine(Utf8ToAnsi(raw_utf8));
  const size_t eq = norm.find('=');
  if (eq == std::string::npos) return;
  const std::string key = norm.substr(0, eq);
  const std::string value = norm.substr(eq + 1);
  const size_t raw_eq = raw_utf8.find('=');
  const std::string raw_value = raw_eq == std::string::npos ? "" : raw_utf8.substr(raw_eq + 1);
  ServerSettings& s = settings;
  if (!key.empty() && key[0] == '#') return key_line(key, value);
  const SettingKey* k = FindSettingKey(key);
  if (k == nullptr) return;
  switch (k->value) {
    case SettingValue::YesNo: s.*k->yes_no = value == "YES"; break;
    case SettingValue::Number:
      s.*k->number = ParseIntKey(key, value, s.*k->number, k->maximum, k->minimum);
      break;
    case SettingValue::Text: s.*k->text = value; break;
    case SettingValue::RawAnsi: s.*k->text = Utf8ToAnsi(raw_value); break;
    case SettingValue::RawUtf8: s.*k->text = raw_value; break;
    case SettingValue::Name: {
      std::string n = UpperCaseAnsiLetters(value.substr(0, 14));
      std::erase(n, '#');
      s.*k->text = n;
      break;
    }
    case SettingValue::Sound:
      if (!s.sound_disable) sound_line(value);
      break;
    case SettingValue::CardLine:
      if (!s.vardo_disable) card_line(key, value, 0, 4);
      break;
    case SettingValue::SingleCard:
      if (!s.vardo_disable) card_line(key, value, k->card_type, 2);
      break;
  }
}

std::string SettingsReader::ResolveScriptPath(std::string_view value,
                                              const std::string& settings_path) {
  std::string v = trim(value);
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = trim(v.substr(1, v.size() - 2));
  const fs::path folder = absolute_path(settings_path).parent_path();
  if (v.empty()) v = "kovo.vxs";
  fs::path p(with_slashes(v));
  if (p.is_relative()) p = folder / p;
  p = p.lexically_normal();
  if (!exists_file(p)) {
    const fs::path local = folder / p.filename();
    if (!p.filename().empty() && exists_file(local)) {
      log_("Script not found: " + p.string());
      log_("Using the one in the .ini folder: " + local.string());
      p = local;
    }
  }
  return p.string();
}

void SettingsReader::load(const std::string& settings_path, const std::string& program_folder) {
  // 1. Resets.
  card_table.clear();
  sounds.clear();
  settings.apply_reset_defaults();
  if (read_addresses_) {
    std::tie(settings.local_ip, settings.kovp_ip) = *read_addresses_;
    read_addresses_.reset();
  }
  sound_counter_ = 1;
  // The start sequence empties the key sequences before every read; doing it here
  // keeps the table whole for every caller.
  for (auto& k : key_texts) k.clear();

  // 2. Open.
  std::string path = settings_path;
  if (path.empty()) path = (fs::path(program_folder) / "kovo.ini").string();
  settings_path_used = path;
  settings_folder_ = absolute_path(path).parent_path().string();
  log_("Loading KOVO config .INI :");
  log_(path);
  std::vector<std::string> lines;
  bool read = false;
  bool refused = false;
  const auto refuse = [&](const std::string& why) {
    warn("cannot open the file (" + why + "), using default values" + kept_from_before(false));
    refused = true;
  };
  // A link to nothing is a file meant but not there yet (a stick not mounted): refused,
  // not taken for no file at all, whose defaults listen on every address.
  if (PlainlyMissing(path)) {
    warn("file not found, using default values" + kept_from_before(true));
  } else if (const std::string dangling = MissingLinkTarget(path); !dangling.empty()) {
    refuse(dangling);
  } else {
    try {
      lines = ReadTextFileAuto(path);
      read = true;
    } catch (const std::exception& e) {
      refuse(e.what());
    }
  }

  // 3. Lines.
  for (const std::string& raw : lines) {
    try {
      handle_line(raw);
    } catch (const std::exception& e) {
      warn(trim(raw) + " -> line ignored (" + e.what() + ")");
    }
  }

  // 4. After the lines.
  ServerSettings& s = settings;
  key_texts[0] = s.window;
  script_path = ResolveScriptPath(s.config_file, path);
  // The ports take their defaults all the same; a file that was not read lacks no key.
  CheckPortKey("KOVP_PORT", read);
  CheckPortKey("KOVPCLIENT0_PORT", read && !client0_disabled());
  CheckPortKey("KOVPCLIENT1_PORT", read && !client1_disabled());
  const bool can_warn = read && !s.canbus_disable && !s.vardo_disable;
  CheckPortKey("CANBUS_PORT", can_warn);
  CheckPortKey("CANBUS_RPORT", can_warn);
  CheckPortKey("CANBUS_NET", can_warn);
  if (refused) refuse_listening_beyond_loopback();
}

std::string SettingsReader::kept_from_before(bool addresses) const {
  // A read that finds no file resets only what it resets: the kept keys stay as the
  // previous file left them, which at start are their defaults.
  const ServerSettings first;
  std::vector<std::string_view> kept;
  for (const SettingKey& k : kSettingKeys) {
    if (k.when != SettingDefault::Kept && k.when != SettingDefault::Port) continue;
    if (!addresses && (k.yes_no == &ServerSettings::local_ip || k.text == &ServerSettings::kovp_ip))
      continue;
    bool same = true;
    if (k.yes_no) same = settings.*k.yes_no == first.*k.yes_no;
    if (k.number) same = settings.*k.number == first.*k.number;
    if (k.text) {
      const std::string& v = settings.*k.text;
      // A port is checked after the lines, so the first read leaves it at its default.
      same = k.when == SettingDefault::Port ? v.empty() || v == k.default_text : v == first.*k.text;
    }
    if (!same) kept.push_back(k.name);
  }
  if (kept.empty()) return {};
  std::string out = " (";
  for (size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) out += i + 1 == kept.size() ? " and " : ", ";
    out += kept[i];
  }
  return out + (kept.size() == 1 ? " keeps its previous value)" : " keep their previous values)");
}

void SettingsReader::refuse_listening_beyond_loopback() {
  // The file is the user's configuration, unknown: what it says about addresses may be
  // "loopback only", so nothing listens beyond it until a read succeeds.
  read_addresses_.emplace(settings.local_ip, settings.kovp_ip);
  settings.local_ip = false;
  settings.kovp_ip = "127.0.0.1";
  settings.loopback_only = true;
  warn("the file was not read: KOVP, the device link and the CAN link listen on 127.0.0.1 "
       "only until a reload reads it");
}

}  // namespace kovo
