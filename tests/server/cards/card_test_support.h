#pragma once
// Recording stand-ins for the runtime's sockets, shared by the card layer's tests.
#include <span>
#include <string>
#include <vector>

#include "can_nodes.h"
#include "card_subscriber.h"
#include "card_transport.h"

namespace kovo::test {

struct RecordingChannel : NoticeChannel {
  std::vector<std::string> sent;  // "<ip>:<port> <text>"
  void send_notice(const c_con& to, std::string_view text) override {
    sent.push_back(to.ip + ":" + std::to_string(to.port) + " " + std::string(text));
  }
};

struct RecordingSocket : CanSocket {
  bool is_active = true;
  std::vector<std::vector<uint8_t>> sent;
  bool active() const override { return is_active; }
  void send_datagram(std::span<const uint8_t> bytes) override {
    sent.emplace_back(bytes.begin(), bytes.end());
  }
};

struct RecordingTransport : CardTransport {
  bool can = false;
  std::vector<std::vector<uint8_t>> reports;
  void send_report(std::span<const uint8_t> data) override {
    reports.emplace_back(data.begin(), data.end());
  }
  bool is_can() const override { return can; }
};

}  // namespace kovo::test
