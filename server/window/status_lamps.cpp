#include "status_lamps.h"

#include <algorithm>

#include "card_runtime.h"
#include "server_runtime.h"

namespace kovo {

namespace {

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = char(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = char(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

Lamp CardLamp(std::string_view status) {
  status = trimmed(status);
  if (status.empty() || status == "Disabled") return Lamp::Off;
  return status == "Running" ? Lamp::Run : Lamp::Wait;
}

Lamp SimLamp(std::string_view status) {
  status = trimmed(status);
  if (status.empty() || status == "Disabled") return Lamp::Off;
  return equals_ignoring_case(status, "Ok") ? Lamp::On : Lamp::Wait;
}

Lamp KovpServerLamp(bool active, bool failed) {
  if (active) return Lamp::On;
  return failed ? Lamp::Fail : Lamp::Off;
}

Lamp ClientLabelState(std::string_view status) {
  status = trimmed(status);
  if (status == "Connected") return Lamp::On;
  return status.substr(0, 6) == "Active" ? Lamp::Wait : Lamp::Off;
}

Lamp ClientsLamp(Lamp link0, Lamp link1) {
  if (link0 == Lamp::On || link1 == Lamp::On) return Lamp::On;
  if (link0 == Lamp::Wait || link1 == Lamp::Wait) return Lamp::Wait;
  return Lamp::Off;
}

Lamp CanLamp(std::string_view status) {
  status = trimmed(status);
  if (status == "Enabled") return Lamp::On;
  return status == "Error" ? Lamp::Fail : Lamp::Off;
}

LampStates ComputeLamps(const StatusSnapshot& s) {
  LampStates l;
  l.cards = CardLamp(s.card_status);
  l.sim = SimLamp(s.sim_status);
  l.kovp = KovpServerLamp(s.kovp_active, s.kovp_failed);
  l.client_labels = {ClientLabelState(s.links[0].status), ClientLabelState(s.links[1].status)};
  l.clients = ClientsLamp(l.client_labels[0], l.client_labels[1]);
  l.can = CanLamp(s.can_status);
  return l;
}

StatusSnapshot TakeStatusSnapshot(ServerRuntime& runtime, CardRuntime* cards) {
  StatusSnapshot s;
  const ServerSettings& set = runtime.settings().settings;
  s.card_status = runtime.card_status_text();
  s.card_version = s.card_status.empty() ? "" : "9.0";
  s.cards_disabled = set.vardo_disable;
  if (cards) {
    s.cards = cards->card_list();
    std::sort(s.cards.begin(), s.cards.end());
  }

  s.sim_status = runtime.sim().status_text;
  s.sim_version = runtime.sim().version_text;
  s.sim_name = runtime.sim().simulator_text;

  s.kovp_active = runtime.kovp_server().active();
  s.kovp_failed = runtime.kovp_server().failed();
  s.kovp_host = runtime.kovp_host_label();
  s.kovp_port = runtime.kovp_port_label();
  s.kovp_bound = runtime.kovp_server().bound_addresses();
  s.kovp_bound_port = runtime.kovp_server().port();
  s.clients = runtime.kovp_server().client_count();

  for (int i = 0; i < 2; ++i) {
    KovpClientLink& link = runtime.kovp_links().link(i);
    s.links[size_t(i)] = {link.config().host, std::to_string(link.config().port),
                          link.status_text()};
  }

  s.can_host = set.canbus_host;
  s.can_rport = set.canbus_rport;
  s.can_port = set.canbus_port;
  s.can_net = set.canbus_net;
  s.can_status = cards ? cards->can_link().status() : "Disabled";

  s.script_line = runtime.empty_script() ? "-Empty Script-" : runtime.script_path();
  s.slave = set.vdevices_slave;
  s.start_pending = runtime.start_pending();
  return s;
}

}  // namespace kovo
