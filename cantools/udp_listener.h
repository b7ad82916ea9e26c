#pragma once
// A UDP port read on a thread of its own: every datagram goes to the handler on that
// thread, with the dotted IPv4 address it came from. Binds exclusively, so a port held
// by the server or another tool is reported. Sends go out from the same socket.
#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <thread>

namespace kovo {

class UdpListener {
 public:
  using Handler = std::function<void(std::span<const uint8_t>, const std::string& sender)>;

  UdpListener() = default;
  ~UdpListener() { stop(); }
  UdpListener(const UdpListener&) = delete;
  UdpListener& operator=(const UdpListener&) = delete;

  // Binds `port` on every IPv4 address and starts reading; false with `error` set when
  // the port cannot be bound. A listener already running is stopped first.
  bool start(uint16_t port, Handler handler, std::string* error);
  // Stops reading and closes the socket; waits for the thread.
  void stop();
  bool active() const { return fd_.load() >= 0; }
  // The socket for sends (SendUdpClientText); -1 while stopped.
  int fd() const { return fd_.load(); }

 private:
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int> fd_{-1};
};

}  // namespace kovo
