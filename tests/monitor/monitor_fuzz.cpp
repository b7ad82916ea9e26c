// Any datagrams, one a line, from two servers or, for a first byte from 0x80 up, from one
// of 32 other senders (more than the monitor lists), into the monitor's protocol client
// with a card window opened whenever it can be, and its controls pressed between
// datagrams; a line "PONG" is the sender's echo of the last token it was sent, as a server
// gives it. The tree's row events must always match the servers and cards listed.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include "monitor_core.h"

namespace {

using kovo::monitor::okovo;

void Check(bool ok) {
  if (!ok) std::abort();
}

// Card nodes per server node, as the row events built them.
struct NoView : kovo::monitor::MonitorView {
  std::map<int, size_t> rows;
  void server_added(const okovo& s) override { Check(rows.emplace(s.id, 0).second); }
  void server_removed(int id) override { Check(rows.erase(id) == 1); }
  void card_added(const okovo& s, size_t i) override {
    const auto it = rows.find(s.id);
    Check(it != rows.end() && i == it->second && i < s.cards.size());
    ++it->second;
  }
  void cards_cleared(const okovo& s) override { rows.at(s.id) = 0; }
  void console_line(const std::string&) override {}
  void info_changed() override {}
  void show_info_window() override {}
  void close_info_window_if_active() override {}
  void card_window_changed(kovo::monitor::CardWindow) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kovo::monitor;
  NoView view;
  size_t sent_bytes = 0;
  std::map<Endpoint, std::string> pings;  // the last "PING" to each sender
  MonitorCore core(
      [&](const Endpoint& to, const std::string& t) {
        sent_bytes += t.size();
        if (t.starts_with("PING")) pings[to] = t;
      },
      &view);
  core.console_on = true;
  const Endpoint servers[2] = {{"127.0.0.1", 8092}, {"127.0.0.1", 8093}};
  std::string_view input(reinterpret_cast<const char*>(data), size);
  int64_t now = 0;
  int step = 0;
  while (!input.empty()) {
    const size_t nl = input.find('\n');
    std::string_view line = input.substr(0, nl);
    input.remove_prefix(nl == std::string_view::npos ? input.size() : nl + 1);
    if (line.empty()) continue;
    const uint8_t pick = uint8_t(line[0]);
    const Endpoint from =
        pick < 0x80 ? servers[pick % 2] : Endpoint{"127.0.0.2", uint16_t(9000 + pick % 32)};
    // The other senders speak in quick succession, so that they can fill the list.
    std::string text(line.substr(1));
    if (text == "PONG" && pings.contains(from)) text = "PONG" + pings[from].substr(4) + ":";
    core.receive(text, from, now += pick < 0x80 ? 700 : 10);
    if (!core.servers().empty() && core.card_window() == CardWindow::None) {
      const okovo& s = *core.servers().front();
      core.open_card(s.id, size_t(step) % (s.cards.size() + 1));
      core.open_server(s.id);
    }
    ++step;
    core.io_map().press_output(step % 300 - 20);
    if (step % 7 == 0) core.io_map().all_on();
    core.io_map().digit_position = std::to_string(step % 9);
    core.io_map().send_digit();
    core.io_map().send_number();
    core.special_panel().press_relay(step % 9 - 1);
    core.special_panel().move_servo_bar(step % 8, step);
    core.special_panel().initialize(step % 3);
    if (step % 11 == 0) core.close_card_window();
    core.drop_stale(now);
  }
  Check(view.rows.size() == core.servers().size());
  for (const auto& s : core.servers()) Check(view.rows.at(s->id) == s->cards.size());
  return 0;
}
