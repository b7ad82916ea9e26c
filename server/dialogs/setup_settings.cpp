#include "setup_settings.h"

#include <filesystem>

#include "win1252.h"

namespace kovo {

namespace fs = std::filesystem;

const std::array<SetupKey, kSetupKeyCount> kSetupKeys = {{
    {1, "VDEVICES_ENABLE", "Vdevices_enable", SetupControl::Check, "Virtual Devices enabled:"},
    {2, "VDEVICES_WAIT", "Vdevices_wait", SetupControl::Edit, "Wait for VDevices (ms):"},
    {3, "VDEVICES_SLAVE", "Vdevices_slave", SetupControl::Check, "Slave Mode enabled:"},
    {4, "VDEVICES_HOST", "Vdevices_host", SetupControl::Edit, "Sent to  Server host:"},
    {5, "VDEVICES_PORT", "Vdevices_port", SetupControl::Edit, "Sent to  Server port:"},
    {6, "KOVP_PORT", "KOVP_port", SetupControl::Edit, "Server port:"},
    {7, "KOVP_TIMEOUT", "KOVP_timeout", SetupControl::Edit, "KOVP Timeout (ms):"},
    {8, "DIVISOR_AD", "Divisor_AD", SetupControl::Edit, "AD Freq Divisor:"},
    {9, "FSUIPCREFRESH", "FSUipcRefresh", SetupControl::Edit, "FSUipc Refresh(ms):"},
    {10, "MONITOR_TIME", "Monitor_time", SetupControl::Edit, "Monitor pulse (seg):"},
    {11, "MONITOR_DISABLE", "Monitor_disable", SetupControl::InvertedCheck, "Monitor enabled:"},
    {12, "KOVPCLIENT0_DISABLE", "KOVPclient0_disable", SetupControl::InvertedCheck,
     "KOVPClient #0 enabled:"},
    {13, "KOVPCLIENT0_HOST", "KOVPclient0_host", SetupControl::Edit, "KOVPClient #0 host:"},
    {14, "KOVPCLIENT0_PORT", "KOVPclient0_port", SetupControl::Edit, "KOVPClient #0 port:"},
    {15, "KOVPCLIENT1_DISABLE", "KOVPclient1_disable", SetupControl::InvertedCheck,
     "KOVPClient #1 enabled:"},
    {16, "KOVPCLIENT1_HOST", "KOVPclient1_host", SetupControl::Edit, "KOVPClient #1 host:"},
    {17, "KOVPCLIENT1_PORT", "KOVPclient1_port", SetupControl::Edit, "KOVPClient #1 port:"},
    {18, "TOGGLE_DELAY", "Toggle_delay", SetupControl::Edit, "Toggle Delay (ms):"},
    {19, "FSUIPCDISABLE", "FSUipcdisable", SetupControl::InvertedCheck, "FSUipc enabled:"},
    {20, "VARDO_DISABLE", "Vardo_disable", SetupControl::InvertedCheck, "Vardos enabled:"},
    {21, "SOUND_DISABLE", "Sound_disable", SetupControl::InvertedCheck, "Sound enabled:"},
    {22, "VOLUME", "Volume", SetupControl::Edit, "Master Volume(0-100):"},
    {23, "MINIMIZED", "Minimized", SetupControl::Check, "Minimize:"},
    {24, "NAME", "Name", SetupControl::Edit, "KOVO Name:"},
    {25, "KOVPINI_DELAY", "KOVPini_delay", SetupControl::Edit, "KOVP Ini. delay (ms):"},
    {26, "CONFIG_FILE", "Config_File", SetupControl::ScriptFile, "Script File:"},
    {27, "CANBUS_DISABLE", "CANBus_disable", SetupControl::InvertedCheck, "CANBus enabled:"},
    {28, "CANBUS_HOST", "CANBus_host", SetupControl::Edit, "CANBus Host:"},
    {29, "CANBUS_PORT", "CANBus_port", SetupControl::Edit, "CANBus Port:"},
    {30, "CANBUS_RPORT", "CANBus_Rport", SetupControl::Edit, "CANBus KOVO port:"},
    {31, "CANBUS_TIMEOUT", "CANBus_Timeout", SetupControl::Edit, "CANBUS TimeOut  (s):"},
    {32, "CANBUS_NET", "CANBus_Net", SetupControl::Edit, "CANBus Net:"},
    {33, "LOCAL_IP", "Local_ip", SetupControl::Check, "Local IP"},
    {34, "KOVP_IP", "KOVP_ip", SetupControl::Edit, "Server IP"},
    {35, "VJOY_ENABLE", "VJoy_enable", SetupControl::Check, "VJoy enabled:"},
}};

const std::array<int, kSetupKeyCount> kSetupWriteOrder = {
    24, 23, 18, 20, 8,  26, 33, 34, 6,  7,  11, 10, 19, 9,  25, 12, 13, 14,
    15, 16, 17, 27, 28, 29, 30, 31, 32, 1,  2,  3,  4,  5,  35, 21, 22};

int SetupKeyCode(std::string_view key) {
  for (const auto& k : kSetupKeys)
    if (k.key == key) return k.code;
  return 0;
}

namespace {

// Blanks dropped, a..z upper-cased; works on UTF-8 as on 8-bit text (ASCII only changes).
std::string normalise(std::string_view s) { return NormaliseSettingLine(s); }

bool yes_no_field(const SetupKey& k, std::string_view value) {
  return k.control == SetupControl::InvertedCheck ? value == "NO" : value == "YES";
}

// A port text as the reader leaves it: kept when valid, else the default.
std::string port_text(const std::string& text, std::string_view fallback, int32_t max, int32_t min) {
  const auto v = ParseSettingInt(text);
  if (v && *v >= min && *v <= max) return text;
  return std::string(fallback);
}

// The name as the server upper-cases it: every letter of the code page, in the UTF-8 the
// dialog shows. A character the code page lacks is kept as it is.
std::string upper_case_name(std::string_view utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    const uint8_t lead = uint8_t(utf8[i]);
    size_t n = lead < 0xC2 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF5 ? 4 : 1;
    if (i + n > utf8.size()) n = 1;
    const std::string_view one = utf8.substr(i, n);
    const std::string ansi = Utf8ToAnsi(one);
    if (ansi.size() == 1 && (ansi != "?" || one == "?"))
      out += AnsiToUtf8(UpperCaseAnsiLetters(ansi));
    else
      out += one;
    i += n;
  }
  return out;
}

}  // namespace

SetupFields MissingKeyFields(const ServerSettings& current) {
  ServerSettings s = current;
  s.apply_reset_defaults();
  SetupFields f;
  auto text = [&f](int code, const std::string& ansi) { f[code - 1].text = AnsiToUtf8(ansi); };
  auto number = [&f](int code, int32_t v) { f[code - 1].text = std::to_string(v); };
  auto check = [&f](int code, bool on) { f[code - 1].checked = on; };
  check(1, s.vdevices_enable);
  number(2, s.vdevices_wait);
  check(3, s.vdevices_slave);
  text(4, s.vdevices_host);
  number(5, s.vdevices_port);
  text(6, port_text(s.kovp_port, "8092", 65535, 1));
  number(7, s.kovp_timeout);
  number(8, s.divisor_ad);
  number(9, s.fsuipc_refresh);
  number(10, s.monitor_time);
  check(11, !s.monitor_disable);
  check(12, s.kovpclient0_disable != "YES");
  text(13, s.kovpclient0_host);
  text(14, port_text(s.kovpclient0_port, "8096", 65535, 1));
  check(15, s.kovpclient1_disable != "YES");
  text(16, s.kovpclient1_host);
  text(17, port_text(s.kovpclient1_port, "8097", 65535, 1));
  number(18, s.toggle_delay);
  check(19, !s.fsuipc_disable);
  check(20, !s.vardo_disable);
  check(21, !s.sound_disable);
  number(22, s.volume);
  check(23, s.minimized);
  text(24, s.name);
  number(25, s.kovpini_delay);
  f[25].text = s.config_file;  // raw text, already UTF-8
  check(27, !s.canbus_disable);
  text(28, s.canbus_host);
  text(29, port_text(s.canbus_port, "8300", 65535, 1));
  text(30, port_text(s.canbus_rport, "50000", 65535, 1));
  number(31, s.canbus_timeout);
  text(32, port_text(s.canbus_net, "10", 255, 0));
  check(33, s.local_ip);
  text(34, s.kovp_ip);
  check(35, s.vjoy_enable);
  return f;
}

std::optional<SetupDocument> SetupDocument::Load(const std::string& path, std::string* error) {
  auto doc = ReadTextDocument(path, error);
  if (!doc) return std::nullopt;
  SetupDocument d;
  d.path_ = path;
  d.encoding_ = doc->encoding;
  for (std::string& raw : doc->lines) {
    Line line;
    const std::string norm = normalise(raw);
    const size_t eq = norm.find('=');
    if (eq != std::string::npos) {
      const int code = SetupKeyCode(std::string_view(norm).substr(0, eq));
      if (code != 0) {
        line.code = code;
        line.written = std::string(kSetupKeys[code - 1].written);
        if (code == 26) line.value = raw.substr(raw.find('=') + 1);
        else if (code == 24) line.value = upper_case_name(norm.substr(eq + 1));
        else line.value = norm.substr(eq + 1);
      }
    }
    line.text = std::move(raw);
    d.lines_.push_back(std::move(line));
  }
  return d;
}

const SetupDocument::Line* SetupDocument::find_code(int code) const {
  for (const auto& l : lines_)
    if (l.code == code) return &l;
  return nullptr;
}

SetupDocument::Line* SetupDocument::find_written(std::string_view written) {
  for (auto& l : lines_)
    if (!l.written.empty() && l.written == written) return &l;
  return nullptr;
}

SetupFields SetupDocument::Fill(const SetupFields& missing) const {
  SetupFields f = missing;
  for (const auto& k : kSetupKeys) {
    const Line* l = find_code(k.code);
    if (!l) continue;
    if (k.control == SetupControl::Edit || k.control == SetupControl::ScriptFile)
      f[k.code - 1].text = l->value;
    else
      f[k.code - 1].checked = yes_no_field(k, l->value);
  }
  return f;
}

void SetupDocument::Apply(const SetupFields& fields) {
  for (int code : kSetupWriteOrder) {
    const SetupKey& k = kSetupKeys[code - 1];
    const SetupField& field = fields[code - 1];
    std::string value;
    switch (k.control) {
      case SetupControl::Edit:
      case SetupControl::ScriptFile: value = field.text; break;
      case SetupControl::Check: value = field.checked ? "Yes" : "No"; break;
      case SetupControl::InvertedCheck: value = field.checked ? "No" : "Yes"; break;
    }
    if (Line* l = find_written(k.written)) {
      l->value = std::move(value);
    } else {
      Line added;
      added.written = std::string(k.written);
      added.value = std::move(value);
      lines_.push_back(std::move(added));
    }
  }
}

std::vector<std::string> SetupDocument::Lines() const {
  std::vector<std::string> out;
  out.reserve(lines_.size());
  for (const auto& l : lines_)
    out.push_back(l.written.empty() ? l.text : l.written + "=" + l.value);
  return out;
}

FileOutcome SetupDocument::Save() const {
  TextDocument doc;
  doc.encoding = encoding_;
  doc.lines = Lines();
  return RewriteTextDocument(path_, doc, false);
}

std::string ScriptFileValue(const std::string& picked, const std::string& settings_path) {
  std::error_code ec;
  const fs::path file = fs::absolute(picked, ec).lexically_normal();
  const fs::path folder = fs::absolute(settings_path, ec).lexically_normal().parent_path();
  auto upper = [](std::string s) {
    for (char& c : s)
      if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return s;
  };
  if (upper(file.parent_path().string()) == upper(folder.string())) return file.filename().string();
  return file.string();
}

}  // namespace kovo
