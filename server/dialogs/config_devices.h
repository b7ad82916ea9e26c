#pragma once
// The Config Devices dialog's logic: the connected cards (copies), the card definitions
// that the loaded script needs, their link status, the lines the lists show, and the
// card lines written into kovo.ini.
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "replace_file.h"
#include "version.h"

namespace kovo {

class tlnodo;

// How a connected card reaches the server; decides which name it is shown with.
enum class CardReach { Hid, Can, Virtual, None };

// One connected card as the dialog lists and edits it: a copy, never a pointer to the
// card. A single-function card other than the Pushpad has a second entry for its
// analog block (`ana`).
struct ConnectedCard {
  CardReach reach = CardReach::None;
  std::string product;  // a USB card's product string (UTF-8), shown as plain text
  uint16_t tipo = 0;    // model type
  uint16_t device = 0;  // device number
  int32_t idx = -1;
  uint16_t ncards = 1;
  bool ana = false;
};

// Kind code used to match cards and definitions: 0 base family, 1..6 the single-function
// cards (model type - 89), 6 also an analog block; -1 for a type above 95.
int32_t CardKindCode(const ConnectedCard& e);
// "Gantry" for kind 0, else Gaugedrive, Pushpad, Tiltarm, Clickbox, Spinwheel, Analogic.
std::string_view KindName(int32_t kind);

// One card definition of the script (`indireg`).
struct DeviceDefinition {
  int32_t n0 = 0;  // kind code
  int32_t n1 = 0;  // IDX
  int32_t n2 = 0;  // cards needed
  std::string s;   // description
};

class DefinitionTable {
 public:
  static constexpr size_t kMaxRecords = 99;

  // Walks the loaded script and builds the definitions and the variable lines. A
  // definition beyond the 99th is refused: `overflow()` then tells so.
  void Build(const tlnodo& tree);

  const std::vector<DeviceDefinition>& records() const { return records_; }
  const std::vector<std::string>& variable_lines() const { return variable_lines_; }
  bool overflow() const { return overflow_; }

 private:
  std::vector<DeviceDefinition> records_;
  std::vector<std::string> variable_lines_;
  bool overflow_ = false;
};

// "Duplicate", "<>Ncards", "*LINKED*" or "Not Linked".
std::string DefinitionLinkStatus(const DeviceDefinition& d, const std::vector<ConnectedCard>& cards);

// The lines of the three lists and the edit panel's name.
std::string DefinitionLine(const DeviceDefinition& d, const std::vector<ConnectedCard>& cards);
std::string ConnectedLine(const ConnectedCard& e);
std::string EntryName(const ConnectedCard& e);  // edit panel: cut to 16 characters

// LINK: the card takes the definition's IDX, and its card count when it is a model-4
// card or has none.
void LinkCard(ConnectedCard& card, const DeviceDefinition& d);
// The edit panel's OK: IDX 0..127 and a card count of 1 or more (at most 65535);
// nullopt when both are good, else the reason.
std::optional<std::string> CheckCardEdit(std::string_view idx, std::string_view ncards,
                                         int32_t* idx_out, uint16_t* ncards_out);
// "Clear all IDX".
void ClearAllIdx(std::vector<ConnectedCard>& cards);

// The autoconfig header's date and time: "dd/mm/yyyy hh:nn:ss".
std::string AutoconfigStamp(const std::tm& local);

// WriteDeviceLines over the lines of kovo.ini: old card lines bracketed, then the new
// block. `version` is the main window's version label.
std::vector<std::string> DeviceLines(const std::vector<std::string>& ini_lines,
                                     const std::vector<ConnectedCard>& cards,
                                     bool default_entries, std::string_view version,
                                     std::string_view stamp);
// Rewrites the settings file with the block, keeping kovo.ini.bak; the file is left
// whole when anything fails.
FileOutcome WriteDeviceLines(const std::string& settings_path,
                             const std::vector<ConnectedCard>& cards, bool default_entries,
                             std::string_view version, std::string_view stamp);


}  // namespace kovo
