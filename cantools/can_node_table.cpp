#include "can_node_table.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <string_view>
#include <thread>

#include "can_fields.h"
#include "can_frame.h"
#include "replace_file.h"
#include "text_lines.h"

namespace kovo {

CanNode* CanNodeTable::Find(uint16_t device, uint8_t type) {
  for (auto& n : nodes_)
    if (n->device == device && n->type == type) return n.get();
  return nullptr;
}

void CanNodeTable::remove(size_t i) {
  std::unique_ptr<CanNode> gone = std::move(nodes_[i]);
  nodes_.erase(nodes_.begin() + std::ptrdiff_t(i));
  if (on_lost) on_lost(*gone);
}

void CanNodeTable::Clear() {
  for (size_t i = nodes_.size(); i-- > 0;) remove(i);
}

void CanNodeTable::SendFrame(uint8_t control, uint32_t id, uint8_t length, const CanData& d) {
  if (!port_.active() || host.empty() || port <= 0 || port > 65535) return;
  const TCanFrame f = build_can_frame(control, id, length, d);
  port_.send_to(host, uint16_t(port), f);
}

void CanNodeTable::Broadcast() { SendFrame(0, 0, 2, {0, net, 0, 0, 0, 0, 0, 0}); }

void CanNodeTable::Send(CanNode* node, const CanData& d, uint8_t length) {
  if (node == nullptr) return;
  SendFrame(2, uint32_t(node->device) << 8 | node->type, length, d);
  node->last_heard = clock_;
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

void CanNodeTable::Receive(std::span<const uint8_t> datagram, const std::string& sender) {
  if (gateway_address.empty() || sender != gateway_address) return;
  if (datagram.size() < kCanFrameSize) return;
  const auto f = parse_can_frame(datagram);
  if (!f) return;
  CanNode* known = Find(f->node, f->node_kind);
  if (f->kind == CAN_KIND_NODE) {
    if (f->data[1] != net) return;
    if (known) {
      known->last_heard = clock_;
    } else if (f->data[0] == 0 || f->data[0] == 1) {
      if (nodes_.size() >= kMaxNodes) {
        if (on_refused) on_refused(f->node, f->node_kind);
        return;
      }
      auto n = std::make_unique<CanNode>();
      n->device = f->node;
      n->type = f->node_kind;
      n->net = f->data[1];
      n->last_heard = clock_;
      nodes_.push_back(std::move(n));
      if (on_new) on_new(*nodes_.back());
    }
    return;
  }
  if (!known) return;
  known->last_heard = clock_;
  if (on_data) on_data(*known, f->data);
}

void CanNodeTable::Tick() {
  ++clock_;
  if (timeout <= 0) return;
  for (size_t i = nodes_.size(); i-- > 0;)
    if (int64_t(clock_) - nodes_[i]->last_heard > timeout) remove(i);
}

CanConfig LoadCanConfig(const std::string& program_folder, const std::vector<std::string>& args) {
  CanConfig c;
  // A file that cannot be read (a named pipe, a device, a huge file) counts as no lines.
  std::string why;
  const std::string text = read_settings_text(program_folder + "kovo.ini", &why);
  for (std::string_view entry : SplitLines(text)) {
    std::string line(entry);
    line.erase(std::remove_if(line.begin(), line.end(),
                              [](unsigned char ch) { return ch == ' ' || ch == '\r'; }),
               line.end());
    for (char& ch : line) ch = char(std::toupper(static_cast<unsigned char>(ch)));
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "CANBUS_HOST") c.host = value;
    else if (key == "CANBUS_PORT") c.port = value;
    else if (key == "CANBUS_RPORT") c.server_port = value;
    else if (key == "CANBUS_NET") c.net = value;
    else if (key == "CANBUS_TIMEOUT") {
      const auto v = ParseWholeNumber(value);
      if (v && *v > 0) c.timeout = int32_t(*v);
    }
  }
  if (args.size() == 4) {
    c.host = args[0];
    c.port = args[1];
    c.server_port = args[2];
    c.net = args[3];
  }
  return c;
}

}  // namespace kovo
