#pragma once
// What the main window's module panels show, as plain data, and the rules that turn it
// into lamp states. The snapshot is taken from the runtime; the rules are pure functions
// so that the window and the headless state log agree and tests can table them.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kovo {

class ServerRuntime;
class CardRuntime;

// The lamp states a status panel can show (the theme paints them).
enum class Lamp : int { Off = 0, On = 1, Run = 2, Wait = 3, Fail = 4 };

struct ClientLinkStatus {
  std::string host, port, status;  // status: "Disabled", "Active - Not connected", "Connected"
  bool operator==(const ClientLinkStatus&) const = default;
};

struct StatusSnapshot {
  // Cards
  std::string card_version;       // "9.0"
  bool cards_disabled = false;    // VARDO_DISABLE: a second field shows "Disabled"
  std::string card_status;        // "Disabled", "Running", "Stopped", or "" before a start
  std::vector<std::string> cards; // the card list, sorted
  // Simulator
  std::string sim_status, sim_version, sim_name;
  // KOVP server
  bool kovp_active = false;
  bool kovp_failed = false;
  std::string kovp_host, kovp_port;   // the window's labels
  std::vector<std::string> kovp_bound;  // the addresses really bound ("0.0.0.0": every one)
  uint16_t kovp_bound_port = 0;
  int32_t clients = 0;
  // KOVP client links #0 and #1
  std::array<ClientLinkStatus, 2> links;
  // CAN gateway
  std::string can_host, can_rport, can_port, can_net, can_status;
  // Bottom line and buttons
  std::string script_line;        // the script path, or "-Empty Script-"
  bool slave = false;             // VDEVICES_SLAVE: the script buttons are off
  bool start_pending = false;

  bool operator==(const StatusSnapshot&) const = default;
};

struct LampStates {
  Lamp cards = Lamp::Off;
  Lamp sim = Lamp::Off;
  Lamp kovp = Lamp::Off;
  Lamp clients = Lamp::Off;
  std::array<Lamp, 2> client_labels{Lamp::Off, Lamp::Off};  // colour of each link's status
  Lamp can = Lamp::Off;
  bool operator==(const LampStates&) const = default;
};

// The rules, each over its status text (leading and trailing blanks ignored).
Lamp CardLamp(std::string_view status);
Lamp SimLamp(std::string_view status);
Lamp KovpServerLamp(bool active, bool failed);
Lamp ClientLabelState(std::string_view status);
Lamp ClientsLamp(Lamp link0, Lamp link1);
Lamp CanLamp(std::string_view status);

LampStates ComputeLamps(const StatusSnapshot& s);

// The snapshot of a runtime; `cards` may be null (no card layer: no cards, CAN off).
StatusSnapshot TakeStatusSnapshot(ServerRuntime& runtime, CardRuntime* cards);

}  // namespace kovo
