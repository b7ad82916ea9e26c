#include "traffic_recorder.h"

#include <cerrno>
#include <cstring>

#include "can_fields.h"
#include "can_frame.h"
#include "udp_text.h"

namespace kovo {

namespace {

std::string pad_right(std::string s, size_t width) {
  if (s.size() < width) s.append(width - s.size(), ' ');
  return s;
}
std::string pad_left(std::string s, size_t width) {
  if (s.size() < width) s.insert(0, width - s.size(), ' ');
  return s;
}

}  // namespace

std::optional<DecodedFrame> DecodeFrame(std::span<const uint8_t> d, FrameLayout layout) {
  auto at = [&d](size_t i) -> uint8_t { return i < d.size() ? d[i] : 0; };
  DecodedFrame f;
  if (layout == FrameLayout::Peak) {
    const auto p = parse_can_frame(d);
    if (!p) return std::nullopt;
    f.kind = p->kind;
    f.device = p->node;
    f.type = p->node_kind;
    f.data = p->data;
  } else {
    f.kind = at(1) & 3;
    f.device = uint16_t(at(2) << 8 | at(3));
    f.type = at(4);
    for (size_t i = 0; i < 8; ++i) f.data[i] = at(5 + i);
  }
  return f;
}

std::string DirectionLabel(const DecodedFrame& f) {
  if (f.device == 0 && f.kind == 0 && f.type == 0) return "ALL*";
  static const char* const labels[4] = {"d->s", "c->s", "D<-S", "C<-S"};
  return labels[f.kind & 3];
}

std::string DisplayLine(int64_t gap_ms, const DecodedFrame& f) {
  std::string s = pad_right(std::to_string(gap_ms), 9) + pad_right(DirectionLabel(f), 5) +
                  pad_right(std::to_string(f.device), 7) + pad_right(std::to_string(f.type), 5);
  static const char* const hex = "0123456789ABCDEF";
  for (uint8_t b : f.data) {
    s += pad_left(std::to_string(b), 3);
    s += " $";
    s += hex[b >> 4];
    s += hex[b & 15];
    s += ' ';
    for (int bit = 7; bit >= 0; --bit) s += (b >> bit) & 1 ? '1' : '0';
    s += ' ';
  }
  return s;
}

std::string LogLine(int64_t gap_ms, const DecodedFrame& f) {
  std::string s = std::to_string(gap_ms) + "," + DirectionLabel(f) + "," +
                  std::to_string(f.device) + "," + std::to_string(f.type) + ":";
  for (size_t i = 0; i < 8; ++i) s += (i ? "," : "") + std::to_string(f.data[i]);
  return s;
}

int BinaryToByte(const std::string& text) {
  int v = 0;
  for (char c : TrimText(text)) v = ((v << 1) + (c == '1' ? 1 : 0)) & 0xFF;
  return v;
}

FilterField ReadFilterField(const std::string& text) {
  const std::string t = TrimText(text);
  if (t.empty()) return {};
  const auto v = ParseWholeNumber(t);
  if (v && *v >= 0) return {*v, false};
  return {-1, true};
}

TrafficRecorder::TrafficRecorder(std::string log_path) : log_path_(std::move(log_path)) {}

TrafficRecorder::~TrafficRecorder() { listener_.stop(); }

int64_t TrafficRecorder::now_ms() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               started_)
      .count();
}

bool TrafficRecorder::ServerOn(const std::string& host, const std::string& port_text) {
  listener_.stop();
  server_lamp_ = 0;
  const FieldCheck port = CheckIntField("Server port", port_text, 1, 65535);
  if (!port.value) {
    server_lamp_ = 4;
    set_status(port.error, true);
    return false;
  }
  const std::string h = TrimText(host);
  const AddressCheck address = h.empty() ? AddressCheck{} : CheckControllerAddress(h);
  gateway_ = address.address;
  if (!address.error.empty()) {
    server_lamp_ = 4;
    set_status(address.error, true);
    return false;
  }
  last_match_ms_ = 0;
  started_ = std::chrono::steady_clock::now();
  const std::string p = std::to_string(*port.value);
  std::string error;
  if (!listener_.start(uint16_t(*port.value),
                       [this](std::span<const uint8_t> d, const std::string& from) {
                         Receive(d, from);
                       },
                       &error)) {
    server_lamp_ = 4;
    set_status("UDP port " + p + " is in use (KOVO with CANBus active? Hubdeck open?)", true);
    return false;
  }
  server_lamp_ = 1;
  set_status(h.empty() ? "Listening on UDP port " + p +
                             " - no controller address: recording every sender"
                       : "Listening on UDP port " + p,
             false);
  return true;
}

void TrafficRecorder::ServerOff() {
  listener_.stop();
  server_lamp_ = 0;
  set_status("Server stopped", false);
}

bool TrafficRecorder::Send(const std::string& host, const std::string& port_text,
                           const std::string& device, const std::string& type,
                           const std::array<std::string, 8>& data, std::string* bad_field) {
  auto refuse = [&](const std::string& field, const std::string& error) {
    if (bad_field) *bad_field = field;
    set_status(error, true);
    return false;
  };
  const FieldCheck dev = CheckIntField("Device", device, 0, 65535);
  if (!dev.value) return refuse("Device", dev.error);
  const FieldCheck typ = CheckIntField("Type", type, 0, 255);
  if (!typ.value) return refuse("Type", typ.error);
  std::array<uint8_t, 8> bytes{};
  for (size_t i = 0; i < 8; ++i) {
    const std::string label = "D" + std::to_string(i);
    const FieldCheck b = CheckIntField(label, data[i], 0, 255);
    if (!b.value) return refuse(label, b.error);
    bytes[i] = uint8_t(*b.value);
  }
  if (!listener_.active()) return refuse("", "Server is OFF: press ON first");
  const FieldCheck port = CheckIntField("Controller port", port_text, 1, 65535);
  if (!port.value) return refuse("Controller port", port.error);
  const TCanFrame frame =
      build_can_frame(CAN_KIND_TO_NODE, uint32_t(*dev.value) << 8 | uint32_t(*typ.value), 8, bytes);
  const std::string h = TrimText(host);
  try {
    SendUdpClientText(listener_.fd(), h, uint16_t(*port.value),
                      std::string_view(reinterpret_cast<const char*>(frame.data()), frame.size()));
  } catch (const SocketError& e) {
    set_status("Cannot send to " + h + ":" + std::to_string(*port.value) + " (" + e.what() + ")",
               true);
    return false;
  }
  set_status("Packet sent to device " + std::to_string(*dev.value) + ", type " +
                 std::to_string(*typ.value),
             false);
  return true;
}

void TrafficRecorder::SetFilter(const TrafficFilter& filter) {
  std::lock_guard lock(filter_lock_);
  filter_ = filter;
}

TrafficFilter TrafficRecorder::filter() const {
  std::lock_guard lock(filter_lock_);
  return filter_;
}

void TrafficRecorder::Receive(std::span<const uint8_t> datagram, const std::string& sender) {
  ReceiveAt(datagram, sender, now_ms());
}

void TrafficRecorder::ReceiveAt(std::span<const uint8_t> datagram, const std::string& sender,
                                int64_t now) {
  if (!gateway_.empty() && sender != gateway_) return;
  const TrafficFilter filter = this->filter();
  const auto f = DecodeFrame(datagram, filter.layout);
  if (!f) return;
  const int64_t gap = now - last_match_ms_;
  if (filter.direction != -1 && filter.direction != f->kind) return;
  if (filter.device != -1 && filter.device != f->device) return;
  if (filter.type != -1 && filter.type != f->type) return;
  last_match_ms_ = now;
  if (filter.min_gap_ms != -1 && gap < filter.min_gap_ms) return;
  std::string display = DisplayLine(gap, *f);
  std::string log = LogLine(gap, *f);
  std::lock_guard lock(list_lock_);
  pending_display_.push_back(std::move(display));
  pending_log_.push_back(std::move(log));
}

size_t TrafficRecorder::Flush() {
  std::vector<std::string> display, log;
  {
    std::lock_guard lock(list_lock_);
    if (pending_display_.empty() && pending_log_.empty()) return 0;
    display.swap(pending_display_);
    log.swap(pending_log_);
  }
  if (log_) write_log(log);
  packets_ += int64_t(display.size());
  history_.insert(history_.end(), std::make_move_iterator(display.begin()),
                  std::make_move_iterator(display.end()));
  if (history_.size() > kHistoryLimit) {
    history_start_ += history_.size() - kHistoryKept;
    history_.erase(history_.begin(), history_.end() - std::ptrdiff_t(kHistoryKept));
  }
  const std::string count = std::to_string(packets_) + " packets";
  if (!log_error_.empty()) set_status(count + "  -  " + log_error_, true);
  else if (log_) set_status(count + "  -  logging to " + log_path_, false);
  else set_status(count, false);
  return display.size();
}

void TrafficRecorder::write_log(const std::vector<std::string>& lines) {
  std::string block;
  for (const std::string& l : lines) block += l + "\r\n";
  errno = 0;
  const bool ok = std::fwrite(block.data(), 1, block.size(), log_.get()) == block.size() &&
                  std::fflush(log_.get()) == 0;
  if (ok) return;
  const std::string why = errno ? std::strerror(errno) : "write failed";
  log_.reset();
  log_lamp_ = 4;
  log_error_ = "Cannot write " + log_path_ + " (" + why + "): logging stopped";
  set_status(log_error_, true);
}

void TrafficRecorder::ClearList() {
  {
    // Lines still waiting for the log file stay: the log keeps every frame.
    std::lock_guard lock(list_lock_);
    pending_display_.clear();
  }
  history_start_ += history_.size();
  history_.clear();
  packets_ = 0;
  set_status("List cleared", false);
}

void TrafficRecorder::LogOn() {
  if (log_) return;
  log_error_.clear();
  errno = 0;
  log_.reset(std::fopen(log_path_.c_str(), "wb"));
  if (!log_) {
    const std::string why = errno ? std::strerror(errno) : "cannot open";
    log_lamp_ = 4;
    set_status("Cannot create " + log_path_ + " (" + why + ")", true);
    return;
  }
  log_lamp_ = 1;
  set_status("Logging to " + log_path_, false);
}

void TrafficRecorder::LogOff() {
  if (!log_) return;
  log_.reset();
  log_lamp_ = 0;
  set_status("Log closed: " + log_path_, false);
}

void TrafficRecorder::Close() {
  listener_.stop();
  server_lamp_ = 0;
  Flush();
  log_.reset();
}

}  // namespace kovo
