#include "headless_state_log.h"

#include <algorithm>
#include <chrono>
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

HeadlessStateLog::HeadlessStateLog(ClockFn clock) : clock_(std::move(clock)) {}

int64_t HeadlessStateLog::now() const {
  if (clock_) return clock_();
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::vector<std::string> HeadlessStateLog::Update(const StatusSnapshot& s) {
  std::vector<std::string> out;
  if (s.card_status.empty()) return out;
  const int64_t t = now();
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
    Part& p = parts_[key];
    p.latest = line;
    if (p.ever && (p.written == line || t - p.written_ms < kIntervalMs)) continue;
    p.ever = true;
    p.written = line;
    p.written_ms = t;
    out.push_back(line);
  }
  return out;
}

int64_t HeadlessStateLog::held_for() const {
  const int64_t t = now();
  int64_t wait = -1;
  for (const auto& [key, p] : parts_) {
    if (!p.ever || p.latest == p.written) continue;
    const int64_t due = std::max<int64_t>(p.written_ms + kIntervalMs - t, 0);
    if (wait < 0 || due < wait) wait = due;
  }
  return wait;
}

}  // namespace kovo
