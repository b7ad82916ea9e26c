#pragma once
// kovo.ini as the runtime reads it: every key with its default, parsing and warning,
// the card, sound and key-sequence lines, and the script path rule.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kovo {

// One card line of kovo.ini (GANTRY or a single-function card key) as the file gives
// it; the card layer turns the lines into its card table, checking each number's range.
struct CardLine {
  int32_t idx = 0;
  int32_t tipo = 0;
  int32_t ncards = 1;
  int32_t device = 0;
  bool operator==(const CardLine&) const = default;
};

// Card types of the single-function card keys.
constexpr int32_t kTypeGaugedrive = 90;
constexpr int32_t kTypePushpad = 91;
constexpr int32_t kTypeTiltarm = 92;
constexpr int32_t kTypeClickbox = 93;
constexpr int32_t kTypeSpinwheel = 94;
constexpr int32_t kTypeAnalogic = 999;

// One sound line, kept for the sound output. `path` is the file as found on disk
// (UTF-8), or the name as written when no such file exists.
struct SoundLine {
  std::string file;  // the name as the line gives it (upper-cased, "*" removed)
  std::string path;
  bool loop = false;
  int32_t frequency = -1;
  int32_t volume = -1;
  int32_t pan = -1;
};

constexpr int kSoundSlots = 1024;
constexpr int kKeySequences = 400;
constexpr size_t kKeyTextMax = 15;

// The values of a settings read. Fields marked "kept" survive from one read to the
// next when the file lacks their key; the others are reset before every read. Every
// default comes from kSettingKeys.
struct ServerSettings {
  ServerSettings();  // every key at its default, the ports not yet checked (empty)

  // reset
  std::string window;  // 8-bit text
  std::string config_file;
  bool vdevices_enable = false;
  int32_t vdevices_wait = 0;
  std::string vdevices_host;
  int32_t vdevices_port = 0;
  int32_t divisor_ad = 0;
  int32_t monitor_time = 0;
  bool monitor_disable = false;
  int32_t toggle_delay = 0;
  bool fsuipc_disable = false;
  bool vardo_disable = false;
  int32_t canbus_timeout = 0;
  bool vjoy_enable = false;
  bool sound_disable = false;
  int32_t volume = 0;
  bool minimized = false;
  std::string name;  // 8-bit text
  int32_t kovpini_delay = 0;
  // True when a file was meant but not read (refused, or a link to nothing): its own
  // addresses are unknown, so every port listens on 127.0.0.1 only (local_ip and kovp_ip
  // say so) until a read succeeds.
  bool loopback_only = false;
  // kept
  bool vdevices_slave = false;
  bool local_ip = false;
  std::string kovp_ip;
  std::string kovp_port;
  int32_t kovp_timeout = 0;
  int32_t fsuipc_refresh = 0;
  std::string kovpclient0_disable, kovpclient0_host, kovpclient0_port;
  std::string kovpclient1_disable, kovpclient1_host, kovpclient1_port;
  bool canbus_disable = false;
  std::string canbus_host, canbus_port, canbus_rport, canbus_net;

  // Sets every "reset" field to its default.
  void apply_reset_defaults();
};

// When a key's default applies.
enum class SettingDefault {
  Reset,  // before every read
  Kept,   // at start; afterwards a read that lacks the key keeps the value read before
  Port,   // kept, and after the lines, when the value is missing or out of range
  None,   // a line that adds to a list (cards, sounds): no line, no entry
};

// How a key's value is read.
enum class SettingValue {
  YesNo,        // YES is on, anything else off
  Number,       // ParseSettingInt within [minimum, maximum], else the value before stays
  Text,         // the line as normalised (blanks dropped, upper-cased)
  RawAnsi,      // the text after "=" as written, in 8-bit text (WINDOW)
  RawUtf8,      // the text after "=" as written (CONFIG_FILE)
  Name,         // normalised, every letter of the code page upper-cased, at most 14
                // characters, "#" dropped
  Sound,        // a sound line
  CardLine,     // IDX,type,cards,device (GANTRY)
  SingleCard,   // IDX,device of a single-function card of type `card_type`
};

// One key of kovo.ini. `default_text` is the default as the settings reference states
// it (docs/help/*/settings.html), and the reader takes its defaults from here.
struct SettingKey {
  std::string_view name;
  std::string_view default_text;
  SettingDefault when;
  SettingValue value;
  bool ServerSettings::*yes_no = nullptr;
  int32_t ServerSettings::*number = nullptr;
  std::string ServerSettings::*text = nullptr;
  int64_t minimum = 0;  // a number's or port's range
  int64_t maximum = 0;
  int32_t card_type = 0;
};

// Every key of kovo.ini but the key sequences ("#1" to "#400").
extern const std::array<SettingKey, 44> kSettingKeys;

// The key of that name, or null.
const SettingKey* FindSettingKey(std::string_view name);

// Reads integers the way the settings file writes them: optional sign, then decimal
// digits, or hexadecimal after "$" or "0x". Nothing else (no blanks).
std::optional<int32_t> ParseSettingInt(std::string_view text);

// Blanks dropped, a..z upper-cased, other bytes kept.
std::string NormaliseSettingLine(std::string_view raw);

// Every letter of Windows-1252 that has an upper-case one in the code page becomes it
// (a..z, the accented letters, š, œ, ž, ÿ); "ß", "µ" and the other bytes are kept.
std::string UpperCaseAnsiLetters(std::string_view ansi);

// Turns the escape codes of a key-sequence value into the keystroke sender's byte codes.
std::string DecodeKeySequence(std::string_view text);

class SettingsReader {
 public:
  using LogFn = std::function<void(const std::string&)>;

  explicit SettingsReader(LogFn log) : log_(std::move(log)) {}

  // LoadConfiguration: reads `settings_path` (empty: program_folder + "kovo.ini").
  // Never raises; every problem is a warning line.
  void load(const std::string& settings_path, const std::string& program_folder);

  ServerSettings settings;  // survives reads (the kept values)
  std::vector<CardLine> card_table;
  std::vector<SoundLine> sounds;  // sound n is sounds[n-1]
  // Entry 0: the target window title; 1..400: key sequences (8-bit bytes).
  std::array<std::string, kKeySequences + 1> key_texts;
  std::string script_path;  // full path of the script, UTF-8
  std::string settings_path_used;

  // The script path for a CONFIG_FILE value, resolved against the settings file's folder.
  std::string ResolveScriptPath(std::string_view value, const std::string& settings_path);

  bool client0_disabled() const { return settings.kovpclient0_disable == "YES"; }
  bool client1_disabled() const { return settings.kovpclient1_disable == "YES"; }

 private:
  void warn(const std::string& text);
  void handle_line(const std::string& raw);
  int32_t ParseIntKey(std::string_view name, std::string_view value, int32_t current,
                      int64_t maximum, int64_t minimum);
  void CheckPortKey(std::string_view name, bool warn_bad);
  void refuse_listening_beyond_loopback();
  // " (KEY, KEY and KEY keep their previous values)" for the kept keys whose values are
  // not the ones a first read would give, or empty; `addresses` says whether LOCAL_IP and
  // KOVP_IP count.
  std::string kept_from_before(bool addresses) const;
  bool ParseNumberList(std::string_view key, std::string_view value, size_t count,
                       std::vector<int32_t>& numbers);
  void card_line(std::string_view key, std::string_view value, int32_t tipo, size_t count);
  void sound_line(std::string_view value);
  void key_line(std::string_view key, std::string_view value);

  LogFn log_;
  std::string settings_folder_;
  int sound_counter_ = 1;
  // What the last read gave LOCAL_IP and KOVP_IP, while a refused file overrides them.
  std::optional<std::pair<bool, std::string>> read_addresses_;
};

}  // namespace kovo
