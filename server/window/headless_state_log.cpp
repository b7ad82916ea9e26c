#include "headless_state_log.h"

#include <utility>

namespace kovo {

namespace {

// The addresses really bound, not the window's label (which names one address of the
// machine when KOVP listens on all of them).
std::string kovp_line(const StatusSnapshot& s) {
  if (s.kovp_active) {
    std::string line = "KOVP server: listening on ";
    for (size_t i = 0; i < s.kovp_bound.size(); ++i) {
      if (i > 0) line += ", ";
      line += s.kovp_bound[i] == "0.0.0.0" ? "every address (0.0.0.0)" : s.kovp_bound[i];
    }
    return line + " port " + std::to_string(s.kovp_bound_port);
  }
  if (s.kovp_failed) return "KOVP server: FAILED on port " + s.kovp_port;
  return "KOVP server: closed";
}

std::string sim_line(const StatusSnapshot& s) {
  std::string line = "Simulator: " + s.sim_status;
  if (!s.sim_name.empty()) line += " - " + s.sim_name;
  if (!s.sim_version.empty()) line += " " + s.sim_version;
  return line;
}

std::string link_line(const StatusSnapshot& s, size_t i) {
  const ClientLinkStatus& l = s.links[i];
  std::string line = "KOVP client #" + std::to_string(i) + ": " + l.status;
  if (l.status != "Disabled") line += " (" + l.host + ":" + l.port + ")";
  return line;
}

}  // namespace

std::vector<std::string> HeadlessStateLog::Update(const StatusSnapshot& s) {
  std::vector<std::string> out;
  if (s.card_status.empty()) return out;
  const std::pair<const char*, std::string> parts[] = {
      {"kovp", kovp_line(s)},
      {"clients", "KOVP clients: " + std::to_string(s.clients)},
      {"sim", sim_line(s)},
      {"link0", link_line(s, 0)},
      {"link1", link_line(s, 1)},
      {"cards", "Cards: " + std::to_string(s.cards.size()) + " connected (" + s.card_status + ")"},
      {"can", "CANBus: " + s.can_status},
  };
  for (const auto& [key, line] : parts) {
    std::string& last = last_[key];
    if (last != line) {
      last = line;
      out.push_back(line);
    }
  }
  return out;
}

}  // namespace kovo
