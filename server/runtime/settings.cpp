#include "settings.h"

#include <filesystem>
#include <stdexcept>

#include "file_lookup.h"
#include "text_file.h"
#include "win1252.h"
#include "integer_text.h"

namespace kovo {

namespace fs = std::filesystem;

void ServerSettings::apply_reset_defaults() {
  const ServerSettings d;
  window = d.window;
  config_file = d.config_file;
  vdevices_enable = d.vdevices_enable;
  vdevices_wait = d.vdevices_wait;
  vdevices_host = d.vdevices_host;
  vdevices_port = d.vdevices_port;
  divisor_ad = d.divisor_ad;
  monitor_time = d.monitor_time;
  monitor_disable = d.monitor_disable;
  toggle_delay = d.toggle_delay;
  fsuipc_disable = d.fsuipc_disable;
  vardo_disable = d.vardo_disable;
  canbus_timeout = d.canbus_timeout;
  vjoy_enable = d.vjoy_enable;
  sound_disable = d.sound_disable;
  volume = d.volume;
  minimized = d.minimized;
  name = d.name;
  kovpini_delay = d.kovpini_delay;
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

void SettingsReader::CheckPortKey(std::string_view name, std::string& value,
                                  std::string_view default_text, bool warn_bad,
                                  int32_t maximum, int32_t minimum) {
  const auto v = ParseSettingInt(value);
  if (v && *v >= minimum && *v <= maximum) return;
  if (warn_bad) {
    if (value.empty())
      warn(std::string(name) + " missing, using " + std::string(default_text));
    else
      warn(std::string(name) + "=" + AnsiToUtf8(value) + " is not valid, using " +
           std::string(default_text));
  }
  value = std::string(default_text);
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
  auto yes = [&] { return value == "YES"; };
  auto int_key = [&](int32_t& field, int64_t max, int64_t min) {
    field = ParseIntKey(key, value, field, max, min);
  };

  if (key == "WINDOW") s.window = Utf8ToAnsi(raw_value);
  else if (key == "CONFIG_FILE") s.config_file = raw_value;
  else if (key == "SOUND") {
    if (!s.sound_disable) sound_line(value);
  } else if (key == "GANTRY") {
    if (!s.vardo_disable) card_line(key, value, 0, 4);
  } else if (key == "USBGAUGEDRIVE" || key == "USBPUSHPAD" || key == "USBTILTARM" ||
             key == "USBCLICKBOX" || key == "USBSPINWHEEL" || key == "USBANALOGIC") {
    const int32_t tipo = key == "USBGAUGEDRIVE" ? kTypeGaugedrive
                         : key == "USBPUSHPAD"  ? kTypePushpad
                         : key == "USBTILTARM"  ? kTypeTiltarm
                         : key == "USBCLICKBOX" ? kTypeClickbox
                         : key == "USBSPINWHEEL" ? kTypeSpinwheel
                                                 : kTypeAnalogic;
    if (!s.vardo_disable) card_line(key, value, tipo, 2);
  } else if (key == "VDEVICES_ENABLE") s.vdevices_enable = yes();
  else if (key == "VDEVICES_WAIT") int_key(s.vdevices_wait, INT32_MAX, 1);
  else if (key == "VDEVICES_SLAVE") s.vdevices_slave = yes();
  else if (key == "VDEVICES_HOST") s.vdevices_host = value;
  else if (key == "VDEVICES_PORT") int_key(s.vdevices_port, 65535, 1);
  else if (key == "LOCAL_IP") s.local_ip = yes();
  else if (key == "KOVP_IP") s.kovp_ip = value;
  else if (key == "KOVP_PORT") s.kovp_port = value;
  else if (key == "KOVP_TIMEOUT") int_key(s.kovp_timeout, INT32_MAX, 0);
  else if (key == "DIVISOR_AD") int_key(s.divisor_ad, INT32_MAX, 1);
  else if (key == "FSUIPCREFRESH") int_key(s.fsuipc_refresh, INT32_MAX, 1);
  else if (key == "MONITOR_TIME") int_key(s.monitor_time, INT32_MAX, 1);
  else if (key == "MONITOR_DISABLE") s.monitor_disable = yes();
  else if (key == "KOVPCLIENT0_DISABLE") s.kovpclient0_disable = value;
  else if (key == "KOVPCLIENT0_HOST") s.kovpclient0_host = value;
  else if (key == "KOVPCLIENT0_PORT") s.kovpclient0_port = value;
  else if (key == "KOVPCLIENT1_DISABLE") s.kovpclient1_disable = value;
  else if (key == "KOVPCLIENT1_HOST") s.kovpclient1_host = value;
  else if (key == "KOVPCLIENT1_PORT") s.kovpclient1_port = value;
  else if (key == "TOGGLE_DELAY") int_key(s.toggle_delay, INT32_MAX, 0);
  else if (key == "FSUIPCDISABLE") s.fsuipc_disable = yes();
  else if (key == "VARDO_DISABLE") s.vardo_disable = yes();
  else if (key == "CANBUS_DISABLE") s.canbus_disable = yes();
  else if (key == "CANBUS_HOST") s.canbus_host = value;
  else if (key == "CANBUS_PORT") s.canbus_port = value;
  else if (key == "CANBUS_RPORT") s.canbus_rport = value;
  else if (key == "CANBUS_NET") s.canbus_net = value;
  else if (key == "CANBUS_TIMEOUT") int_key(s.canbus_timeout, INT32_MAX, 0);
  else if (key == "VJOY_ENABLE") s.vjoy_enable = yes();
  else if (key == "SOUND_DISABLE") s.sound_disable = yes();
  else if (key == "VOLUME") int_key(s.volume, INT32_MAX, INT32_MIN);
  else if (key == "MINIMIZED") s.minimized = yes();
  else if (key == "NAME") {
    std::string n = value.substr(0, 14);
    std::erase(n, '#');
    s.name = n;
  } else if (key == "KOVPINI_DELAY") int_key(s.kovpini_delay, INT32_MAX, 0);
  else if (!key.empty() && key[0] == '#') key_line(key, value);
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
  if (!exists_file(path)) {
    warn("file not found, using default values");
  } else {
    try {
      lines = ReadTextFileAuto(path);
    } catch (const std::exception& e) {
      warn(std::string("cannot open the file (") + e.what() + "), using default values");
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
  CheckPortKey("KOVP_PORT", s.kovp_port, "8092", true, 65535, 1);
  CheckPortKey("KOVPCLIENT0_PORT", s.kovpclient0_port, "8096", !client0_disabled(), 65535, 1);
  CheckPortKey("KOVPCLIENT1_PORT", s.kovpclient1_port, "8097", !client1_disabled(), 65535, 1);
  const bool can_warn = !s.canbus_disable && !s.vardo_disable;
  CheckPortKey("CANBUS_PORT", s.canbus_port, "8300", can_warn, 65535, 1);
  CheckPortKey("CANBUS_RPORT", s.canbus_rport, "50000", can_warn, 65535, 1);
  CheckPortKey("CANBUS_NET", s.canbus_net, "10", can_warn, 255, 0);
}

}  // namespace kovo
