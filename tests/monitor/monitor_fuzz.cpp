// Any datagrams, one a line, from two servers (the first byte of a line picks which),
// into the monitor's protocol client with a card window opened whenever it can be, and
// its controls pressed between datagrams.
#include <cstdint>
#include <string>
#include <string_view>

#include "monitor_core.h"

namespace {

struct NoView : kovo::monitor::MonitorView {
  void server_added(const kovo::monitor::okovo&) override {}
  void server_removed(int) override {}
  void card_added(const kovo::monitor::okovo&, size_t) override {}
  void cards_cleared(const kovo::monitor::okovo&) override {}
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
  MonitorCore core([&](const Endpoint&, const std::string& t) { sent_bytes += t.size(); }, &view);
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
    const Endpoint& from = servers[uint8_t(line[0]) % 2];
    core.receive(line.substr(1), from, now += 700);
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
  return 0;
}
