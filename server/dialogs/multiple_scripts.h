#pragma once
// The Multiple Scripts dialog's logic: script sources loaded from KOVO_Scripts into
// KOVO_Scripts/Temp, the devices each loaded source uses (renumbered in place), and on
// saving the merged copies in KOVO_Scripts/Loaded, the list kovo.lst and the switch of
// CONFIG_FILE in kovo.ini. Errors come back as texts for a message box.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kovo {

// A message for the user; nullopt when all went well.
using DialogError = std::optional<std::string>;

// One line of a working copy that uses a device (`t_lineas`).
struct ScriptLineUse {
  int32_t nlinea = 0;    // from 1
  int32_t pos = 0;       // 1-based byte column of the number after DEVICE; 0: no clause
  int32_t ndigitos = 0;  // its length
};

// One device that one loaded script uses (`t_sdevice`).
struct ScriptDevice {
  std::string nscript;
  int32_t tipo = 0;  // kind code: 0 base family, 1..4 single-function cards, 6 analog block
  int32_t ndevice = 0;
  std::vector<ScriptLineUse> lineas;  // in line order
};

// Kind code of a link keyword (upper case); nullopt for keywords that name no device
// kind here (USB_SPINWHEEL among them).
std::optional<int32_t> ScriptDeviceKind(std::string_view keyword);

// ScanScriptDevices over one working copy's lines: adds to `devices`. A DEVICE clause
// whose number is not a whole number is skipped and reported in `error`.
void ScanScriptDevices(const std::string& name, const std::vector<std::string>& lines,
                       std::vector<ScriptDevice>& devices, std::string* error);

// The lines of a working copy with every line of `device` using `number` instead.
std::vector<std::string> RenumberScriptDevice(const std::vector<std::string>& lines,
                                              const ScriptDevice& device, int32_t number);

// MergeScriptFile: one source's lines, names prefixed with the source's index and
// tagged with its file name.
std::vector<std::string> MergeScriptLines(const std::vector<std::string>& lines,
                                          const std::string& name, int index);

// The line that "Script Devices" shows.
std::string ScriptDeviceLine(const ScriptDevice& d);

// The ".txt" files of a folder (regular files, hidden ones left out), sorted by name;
// empty when the folder is missing.
std::vector<std::string> ListScriptFiles(const std::string& folder);

class MultipleScripts {
 public:
  explicit MultipleScripts(std::string settings_path);

  std::string scripts_folder() const;  // KOVO_Scripts
  std::string temp_folder() const;     // KOVO_Scripts/Temp
  std::string loaded_folder() const;   // KOVO_Scripts/Loaded

  struct Available {
    std::string name;
    bool loaded = false;
    std::string text() const { return (loaded ? "[*]" : "[ ]") + name; }
  };

  // Activation: lists filled from the folders, devices scanned.
  DialogError Activate();
  const std::vector<Available>& available() const { return available_; }
  const std::vector<std::string>& loaded() const { return loaded_; }
  const std::vector<ScriptDevice>& devices() const { return devices_; }

  // The source's lines, for "View Code".
  DialogError ReadSource(size_t available_index, std::vector<std::string>& lines) const;
  // "Load Script": copies the source into Temp and scans again.
  DialogError LoadScript(size_t available_index);
  // "Unload Script": deletes the working copy and scans again.
  DialogError UnloadScript(size_t loaded_index);
  DialogError Rescan();
  // "Edit": renumbers one device of one working copy (0..127), then scans again.
  DialogError EditDevice(size_t device_index, int32_t number);
  // "Save && Exit": merged copies, kovo.lst, CONFIG_FILE=kovo.lst.
  DialogError SaveAndExit();
  // "Single Script": CONFIG_FILE=kovo.vxs.
  DialogError SingleScript();

  // Pieces of SaveAndExit, for tests.
  DialogError MergeLoadedScripts();
  DialogError WriteScriptList();
  DialogError SetConfigFileLine(bool list);

 private:
  std::string settings_path_;
  std::string settings_folder_;
  std::vector<Available> available_;
  std::vector<std::string> loaded_;
  std::vector<ScriptDevice> devices_;
};

// A file name that cannot stand on a line of kovo.lst (a control character); nullopt
// when it is fine.
DialogError CheckScriptFileName(std::string_view name);

}  // namespace kovo
