#include "can_nodes.h"

#include "card_models.h"

namespace kovo {

tcbusDevice::tcbusDevice(tcbusctl& owner, uint16_t node, uint8_t kind, uint8_t net_number,
                         int64_t now)
    : id(uint16_t(node + kDeviceBase)), tipo(kind), net(net_number), ctl(&owner), timeR(now) {}

bool tcbusDevice::WriteFile(const std::array<uint8_t, 9>& buffer, uint8_t dlc) {
  std::array<uint8_t, 8> data{};
  for (size_t i = 0; i < 8; ++i) data[i] = buffer[i + 1];
  const TCanFrame frame = build_node_frame(node_number(), tipo, dlc, data);
  if (ctl->socket().active()) ctl->socket().send_datagram(frame);
  timeR = ctl->now();  // a node that is written to does not time out
  return true;
}

void tcbusDevice::send_report(std::span<const uint8_t> data) {
  std::array<uint8_t, 9> buffer{};
  for (size_t i = 0; i < 8 && i < data.size(); ++i) buffer[i + 1] = data[i];
  WriteFile(buffer, 8);
}

tcbusctl::tcbusctl(CanSocket& socket, CanNodeEvents& events, RepeatedLineLimiter::ClockFn clock)
    : socket_(socket),
      events_(events),
      limited_log_(
          [this](const std::string& line) {
            if (log_) log_(line);
          },
          std::move(clock)) {}

tcbusctl::~tcbusctl() = default;

void tcbusctl::configure(int32_t timeout_seconds, uint8_t net, std::string gateway_address) {
  timeout_seconds_ = timeout_seconds;
  net_ = net;
  gateway_ = std::move(gateway_address);
}

void tcbusctl::receive(std::span<const uint8_t> datagram, const std::string& sender_address) {
  if (gateway_.empty() || sender_address != gateway_) return;
  const auto f = parse_can_frame(datagram);
  if (!f) return;
  if (f->kind == CAN_KIND_NODE) {
    if (f->data[1] != net_) return;
    if (f->data[0] == 0)
      nuevonodo(f->node, f->node_kind, f->data[1]);
    else if (f->data[0] == 1)
      ping(f->node, f->node_kind);
    return;
  }
  datos(f->node, f->node_kind, f->data);
}

tcbusDevice* tcbusctl::find(uint16_t node, uint8_t kind) {
  for (auto& n : lnodes)
    if (n->node_number() == node && n->tipo == kind) return n.get();
  return nullptr;
}

void tcbusctl::drop(size_t index) {
  std::unique_ptr<tcbusDevice> node = std::move(lnodes[index]);
  lnodes.erase(lnodes.begin() + std::ptrdiff_t(index));
  events_.node_unplugged(*node);
}

void tcbusctl::nuevonodo(uint16_t node, uint8_t kind, uint8_t net) {
  if (node > tcbusDevice::kHighestNode) return;  // its device number would wrap
  for (size_t i = 0; i < lnodes.size(); ++i) {
    if (lnodes[i]->node_number() != node) continue;
    if (lnodes[i]->tipo == kind) {
      // The same node again (restarted): its record and card stay.
      lnodes[i]->net = net;
      lnodes[i]->timeR = time_out;
      return;
    }
    drop(i);  // the number now belongs to a node of another kind
    break;
  }
  // Such a node is kept, as every node is, but a user looking for its card is told why
  // there is none.
  if (!can_model_type(kind))
    limited_log_.line("unknown kind", "CANBus: node " + std::to_string(node) + " of kind " +
                                          std::to_string(kind) +
                                          " ignored (no card is made for that kind)");
  if (lnodes.size() >= kMaxNodes) {
    if (on_refused_) on_refused_(node, kind);
    return;
  }
  lnodes.push_back(std::make_unique<tcbusDevice>(*this, node, kind, net, time_out));
  events_.node_added(*lnodes.back());
}

void tcbusctl::ping(uint16_t node, uint8_t kind) {
  if (tcbusDevice* n = find(node, kind)) n->timeR = time_out;
}

void tcbusctl::datos(uint16_t node, uint8_t kind, const std::array<uint8_t, 8>& data) {
  tcbusDevice* n = find(node, kind);
  if (n == nullptr) return;
  n->timeR = time_out;
  for (size_t i = 0; i < 8; ++i) n->Buf[i + 1] = data[i];
  events_.node_data(*n, std::span<const uint8_t>(n->Buf.data() + 1, 8));
}

void tcbusctl::timeout() {
  limited_log_.flush();
  ++time_out;
  for (size_t i = lnodes.size(); i-- > 0;)
    if (time_out - lnodes[i]->timeR > timeout_seconds_) drop(i);
}

void tcbusctl::enumerate() {
  for (size_t i = lnodes.size(); i-- > 0;) drop(i);
}

void tcbusctl::send_start_frame() {
  if (socket_.active()) socket_.send_datagram(build_start_frame(net_));
}

}  // namespace kovo
