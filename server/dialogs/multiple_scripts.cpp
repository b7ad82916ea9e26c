#include "multiple_scripts.h"

#include <algorithm>
#include <filesystem>
#include <set>

#include "lexer.h"
#include "settings.h"
#include "text_rewrite.h"
#include "win1252.h"

namespace kovo {

namespace fs = std::filesystem;

namespace {

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// A header line of the language: "VAR" (any case) as a word of its own after leading
// blanks, followed by a separator.
bool is_header(std::string_view upper) {
  return upper.size() > 3 && starts_with(upper, "VAR") && IsScriptSeparator(upper[3]);
}

std::optional<int32_t> read_device_number(std::string_view t) {
  if (t.empty()) return std::nullopt;
  size_t i = (t[0] == '-' || t[0] == '+') ? 1 : 0;
  if (i == t.size()) return std::nullopt;
  int64_t v = 0;
  for (; i < t.size(); ++i) {
    if (t[i] < '0' || t[i] > '9') return std::nullopt;
    v = v * 10 + (t[i] - '0');
    if (v > 2147483648LL) return std::nullopt;
  }
  if (t[0] == '-') v = -v;
  if (v > INT32_MAX) return std::nullopt;
  return int32_t(v);
}

std::string prefixed(std::string_view name, int index) {
  const std::string prefix = std::to_string(index);
  const size_t room = prefix.size() < 14 ? 14 - prefix.size() : 0;
  return prefix + std::string(name.substr(0, room));
}

}  // namespace

std::optional<int32_t> ScriptDeviceKind(std::string_view k) {
  static constexpr std::string_view kBase[] = {"VARDO_SW",    "VARDO_OUT",    "VARDO_DISPLAY",
                                               "VARDO_ANALOGIC", "VARDO_SERVO", "VARDO_MOTOR",
                                               "VARDO_ENCODER", "VARDO_KEYS",  "VARDO_CONFIG"};
  for (auto b : kBase)
    if (k == b) return 0;
  if (k == "USB_PUSHPAD") return 2;
  if (k == "USB_GAUGEDRIVE") return 1;
  if (k == "USB_TILTARM") return 3;
  if (k == "USB_CLICKBOX") return 4;
  if (k == "USB_ANALOGIC") return 6;
  return std::nullopt;
}

void ScanScriptDevices(const std::string& name, const std::vector<std::string>& lines,
                       std::vector<ScriptDevice>& devices, std::string* error) {
  for (size_t ln = 0; ln < lines.size(); ++ln) {
    const std::string upper = upper_ascii(lines[ln]);
    size_t i = 0;
    while (i < upper.size() && IsScriptSeparator(upper[i])) ++i;  // as the compiler
    const std::string_view rest = std::string_view(upper).substr(i);
    if (starts_with(rest, "//") || !is_header(rest)) continue;
    i += 4;
    enum class Expect { Nothing, Link, Device } expect = Expect::Nothing;
    std::string keyword;
    bool has_device = false;
    int32_t number = 0, pos = 0, len = 0;
    bool bad = false;
    while (i < upper.size()) {
      while (i < upper.size() && IsScriptSeparator(upper[i])) ++i;
      if (i >= upper.size() || starts_with(std::string_view(upper).substr(i), "//")) break;
      size_t end = i;
      while (end < upper.size() && !IsScriptSeparator(upper[end])) ++end;
      const std::string_view token = std::string_view(upper).substr(i, end - i);
      if (expect == Expect::Link) {
        keyword = std::string(token);
        expect = Expect::Nothing;
      } else if (expect == Expect::Device) {
        const auto n = read_device_number(token);
        if (!n) {
          if (error && error->empty())
            *error = name + ", line " + std::to_string(ln + 1) + ": \"" +
                     std::string(lines[ln].substr(i, end - i)) + "\" is not a valid device number";
          bad = true;
          break;
        }
        has_device = true;
        number = *n;
        pos = int32_t(i + 1);
        len = int32_t(end - i);
        break;
      } else if (token == "LINK") {
        expect = Expect::Link;
      } else if (token == "DEVICE") {
        expect = Expect::Device;
      }
      i = end;
    }
    if (bad) continue;
    const auto kind = ScriptDeviceKind(keyword);
    if (!kind) continue;
    if (!has_device) number = pos = len = 0;
    auto it = std::find_if(devices.begin(), devices.end(), [&](const ScriptDevice& d) {
      return d.nscript == name && d.tipo == *kind && d.ndevice == number;
    });
    if (it == devices.end()) {
      devices.push_back({name, *kind, number, {}});
      it = devices.end() - 1;
    }
    it->lineas.push_back({int32_t(ln + 1), pos, len});
  }
}

std::vector<std::string> RenumberScriptDevice(const std::vector<std::string>& lines,
                                              const ScriptDevice& device, int32_t number) {
  std::vector<std::string> out = lines;
  const std::string n = std::to_string(number);
  for (const ScriptLineUse& use : device.lineas) {
    if (use.nlinea < 1 || size_t(use.nlinea) > out.size()) continue;
    std::string& line = out[size_t(use.nlinea - 1)];
    if (use.pos > 0) {
      const size_t at = size_t(use.pos - 1);
      if (at + size_t(use.ndigitos) <= line.size()) line.replace(at, size_t(use.ndigitos), n);
    } else {
      const size_t comment = line.find("//");
      if (comment == std::string::npos) line += ", device " + n;
      else line.insert(comment, ", device " + n + " ");
    }
  }
  return out;
}

std::vector<std::string> MergeScriptLines(const std::vector<std::string>& lines,
                                          const std::string& name, int index) {
  const std::string tag = " // #SC#" + CutChars(name, 21) + "#";
  std::vector<std::string> out;
  out.reserve(lines.size());
  for (const std::string& raw : lines) {
    const std::string upper = upper_ascii(raw);
    size_t i = 0;
    while (i < upper.size() && IsScriptSeparator(upper[i])) ++i;  // as the compiler
    std::string o = upper.substr(0, i);
    const std::string_view rest = std::string_view(upper).substr(i);
    if (starts_with(rest, "//")) {
      out.push_back(upper);
      continue;
    }
    if (is_header(rest)) {
      o += "VAR";
      i += 3;
      enum class Expect { Nothing, Name, Link } expect = Expect::Nothing;
      bool has_kind = false, commented = false;
      while (i < upper.size()) {
        size_t sep = i;
        while (sep < upper.size() && IsScriptSeparator(upper[sep])) ++sep;
        o.append(upper, i, sep - i);
        i = sep;
        if (i >= upper.size()) break;
        if (starts_with(std::string_view(upper).substr(i), "//")) {
          // The comment keeps its letters as the merge gives them (capitals).
          const std::string comment = upper.substr(i + 2);
          o += has_kind ? tag + comment : upper.substr(i);
          commented = true;
          break;
        }
        size_t end = i;
        while (end < upper.size() && !IsScriptSeparator(upper[end])) ++end;
        const std::string token = upper.substr(i, end - i);
        if (expect == Expect::Name) {
          o += prefixed(token, index);
          expect = Expect::Nothing;
        } else if (expect == Expect::Link) {
          o += token;
          has_kind = ScriptDeviceKind(token).has_value();
          expect = Expect::Nothing;
        } else {
          o += token;
          if (token == "NAME") expect = Expect::Name;
          else if (token == "LINK") expect = Expect::Link;
        }
        i = end;
      }
      if (has_kind && !commented) o += tag;
      out.push_back(std::move(o));
      continue;
    }
    // A command line: every "&name" before the first "//" takes the prefix.
    const size_t comment = upper.find("//", i);
    const size_t limit = comment == std::string::npos ? upper.size() : comment;
    while (i < upper.size()) {
      const size_t amp = upper.find('&', i);
      if (amp == std::string::npos || amp >= limit ||
          (comment == std::string::npos && amp + 1 == upper.size())) {
        o.append(upper, i, std::string::npos);
        break;
      }
      o.append(upper, i, amp + 1 - i);
      size_t end = amp + 1;
      while (end < upper.size() && !IsScriptSeparator(upper[end])) ++end;
      if (end > amp + 1) o += prefixed(std::string_view(upper).substr(amp + 1, end - amp - 1), index);
      i = end;
    }
    out.push_back(std::move(o));
  }
  return out;
}

std::string ScriptDeviceLine(const ScriptDevice& d) {
  static constexpr std::string_view kNames[] = {"Gantry",   "Gaugedrive", "Pushpad", "Tiltarm",
                                                "Clickbox", "Spinwheel",  "Analogic"};
  const std::string_view kind = d.tipo >= 0 && d.tipo <= 6 ? kNames[d.tipo] : "";
  return FitChars(d.nscript, 21) + "  " + FitChars(kind, 10) + std::to_string(d.ndevice);
}

std::vector<std::string> ListScriptFiles(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || name[0] == '.') continue;
    std::error_code fec;
    if (!it->is_regular_file(fec)) continue;
    if (name.size() < 4 || upper_ascii(name.substr(name.size() - 4)) != ".TXT") continue;
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

DialogError CheckScriptFileName(std::string_view name) {
  for (char c : name)
    if (uint8_t(c) < 32 || c == 127)
      return "The file name \"" + std::string(name) +
             "\" holds a control character; rename the file to use it.";
  return std::nullopt;
}

// ---- the dialog ----

MultipleScripts::MultipleScripts(std::string settings_path)
    : settings_path_(std::move(settings_path)) {
  std::error_code ec;
  settings_folder_ = fs::absolute(settings_path_, ec).parent_path().string();
}

std::string MultipleScripts::scripts_folder() const {
  return (fs::path(settings_folder_) / "KOVO_Scripts").string();
}
std::string MultipleScripts::temp_folder() const {
  return (fs::path(settings_folder_) / "KOVO_Scripts" / "Temp").string();
}
std::string MultipleScripts::loaded_folder() const {
  return (fs::path(settings_folder_) / "KOVO_Scripts" / "Loaded").string();
}

DialogError MultipleScripts::Activate() {
  loaded_ = ListScriptFiles(temp_folder());
  available_.clear();
  for (std::string& name : ListScriptFiles(scripts_folder())) {
    const bool loaded = std::find(loaded_.begin(), loaded_.end(), name) != loaded_.end();
    available_.push_back({std::move(name), loaded});
  }
  return Rescan();
}

DialogError MultipleScripts::Rescan() {
  devices_.clear();
  std::string error;
  for (const std::string& name : loaded_) {
    std::string why;
    const auto doc = ReadTextDocument((fs::path(temp_folder()) / name).string(), &why);
    if (!doc) {
      if (error.empty()) error = why;
      continue;
    }
    ScanScriptDevices(name, doc->lines, devices_, &error);
  }
  if (error.empty()) return std::nullopt;
  return error;
}

DialogError MultipleScripts::ReadSource(size_t index, std::vector<std::string>& lines) const {
  if (index >= available_.size()) return "Select a script first.";
  std::string why;
  const auto doc = ReadTextDocument((fs::path(scripts_folder()) / available_[index].name).string(), &why);
  if (!doc) return why;
  lines = doc->lines;
  return std::nullopt;
}

DialogError MultipleScripts::LoadScript(size_t index) {
  if (index >= available_.size()) return "Select a script first.";
  Available& a = available_[index];
  if (a.loaded) return std::nullopt;
  if (auto bad = CheckScriptFileName(a.name)) return bad;
  const FileOutcome copied = CopyFileWhole((fs::path(scripts_folder()) / a.name).string(),
                                           (fs::path(temp_folder()) / a.name).string());
  if (!copied.ok) return copied.message;
  a.loaded = true;
  loaded_.push_back(a.name);
  return Rescan();
}

DialogError MultipleScripts::UnloadScript(size_t index) {
  if (index >= loaded_.size()) return "Select a loaded script first.";
  const std::string name = loaded_[index];
  std::error_code ec;
  fs::remove(fs::path(temp_folder()) / name, ec);
  if (ec) return "Cannot delete " + (fs::path(temp_folder()) / name).string() + ": " + ec.message();
  loaded_.erase(loaded_.begin() + std::ptrdiff_t(index));
  for (auto& a : available_)
    if (a.name == name) a.loaded = false;
  return Rescan();
}

DialogError MultipleScripts::EditDevice(size_t index, int32_t number) {
  if (index >= devices_.size()) return "Select a script device first.";
  if (number < 0 || number > 127) return "The device number must be from 0 to 127.";
  const ScriptDevice device = devices_[index];
  const std::string path = (fs::path(temp_folder()) / device.nscript).string();
  std::string why;
  auto doc = ReadTextDocument(path, &why);
  if (!doc) return why;
  doc->lines = RenumberScriptDevice(doc->lines, device, number);
  const FileOutcome written = RewriteTextDocument(path, *doc, false);
  if (!written.ok) return written.message;
  return Rescan();
}

DialogError MultipleScripts::MergeLoadedScripts() {
  const std::vector<std::string> names = ListScriptFiles(temp_folder());
  for (size_t k = 0; k < names.size(); ++k) {
    if (auto bad = CheckScriptFileName(names[k])) return bad;
    std::string why;
    auto doc = ReadTextDocument((fs::path(temp_folder()) / names[k]).string(), &why);
    if (!doc) return why;
    // A Windows-1252 copy takes the file name in its own code page.
    const std::string tag_name =
        doc->encoding == TextEncoding::Ansi ? AnsiToUtf8(Utf8ToAnsi(names[k])) : names[k];
    doc->lines = MergeScriptLines(doc->lines, tag_name, int(k));
    const FileOutcome written =
        RewriteTextDocument((fs::path(loaded_folder()) / names[k]).string(), *doc, false);
    if (!written.ok) return written.message;
  }
  // Merged copies of sources no longer loaded go only once the new ones are whole.
  const std::set<std::string> keep(names.begin(), names.end());
  for (const std::string& old : ListScriptFiles(loaded_folder())) {
    if (keep.count(old)) continue;
    std::error_code ec;
    fs::remove(fs::path(loaded_folder()) / old, ec);
  }
  return std::nullopt;
}

DialogError MultipleScripts::WriteScriptList() {
  if (loaded_.empty()) return std::nullopt;
  const std::string list = (fs::path(settings_folder_) / "kovo.lst").string();
  std::error_code ec;
  if (fs::exists(list, ec)) {
    const FileOutcome copied = CopyFileWhole(list, list + ".bak");
    if (!copied.ok) return copied.message;
  }
  TextDocument doc;  // names as the file system's bytes
  for (const std::string& name : loaded_) {
    if (auto bad = CheckScriptFileName(name)) return bad;
    doc.lines.push_back(".\\KOVO_Scripts\\Loaded\\" + name);
  }
  const FileOutcome written = RewriteTextDocument(list, doc, false);
  if (!written.ok) return written.message;
  return std::nullopt;
}

DialogError MultipleScripts::SetConfigFileLine(bool list) {
  if (loaded_.empty()) return std::nullopt;
  std::string why;
  auto doc = ReadTextDocument(settings_path_, &why);
  if (!doc) return why;
  for (std::string& line : doc->lines) {
    const std::string norm = NormaliseSettingLine(line);
    const size_t eq = norm.find('=');
    if (eq != std::string::npos && norm.compare(0, eq, "CONFIG_FILE") == 0)
      line = list ? "CONFIG_FILE=kovo.lst" : "CONFIG_FILE=kovo.vxs";
  }
  const FileOutcome written = RewriteTextDocument(settings_path_, *doc, true);
  if (!written.ok) return written.message;
  return std::nullopt;
}

DialogError MultipleScripts::SaveAndExit() {
  if (loaded_.empty()) return std::nullopt;
  if (auto e = MergeLoadedScripts()) return e;
  if (auto e = WriteScriptList()) return e;
  return SetConfigFileLine(true);
}

DialogError MultipleScripts::SingleScript() { return SetConfigFileLine(false); }

}  // namespace kovo
