#pragma once
// Wirewatch's behaviour without widgets: the listening port, the decoding and filtering
// of every datagram on the receiving thread, the pending lines batched to the window's
// 50 ms timer, the capped history, the log file and the hand-made frame.
//
// Threads: Receive() runs on the listener's thread; everything else on the main thread.
// The pending lists and the filter are shared under their own locks; the history, the
// counters and the log file belong to the main thread.
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "udp_listener.h"

namespace kovo {

enum class FrameLayout { Peak, Canet };

struct DecodedFrame {
  uint8_t kind = 0;
  uint16_t device = 0;
  uint8_t type = 0;
  std::array<uint8_t, 8> data{};
};
// None for a "PEAK" datagram whose byte 3 is not 0x80; bytes past the end read as 0.
std::optional<DecodedFrame> DecodeFrame(std::span<const uint8_t> datagram, FrameLayout layout);
// "d->s", "c->s", "D<-S", "C<-S", or "ALL*" when device, kind and type are all 0.
std::string DirectionLabel(const DecodedFrame& f);
std::string DisplayLine(int64_t gap_ms, const DecodedFrame& f);
std::string LogLine(int64_t gap_ms, const DecodedFrame& f);
// Binary digits to a byte, kept to 8 bits at every step; "1" adds one, any other
// character adds nothing.
int BinaryToByte(const std::string& text);

// The filter as the window's controls give it; -1 is "any" (or "no minimum gap").
struct TrafficFilter {
  int32_t direction = -1;
  int64_t device = -1;
  int64_t type = -1;
  int64_t min_gap_ms = -1;
  FrameLayout layout = FrameLayout::Peak;
};
// A filter edit: empty gives -1; a non-negative integer its value; anything else -1,
// shown in the FAIL colour.
struct FilterField {
  int64_t value = -1;
  bool bad = false;
};
FilterField ReadFilterField(const std::string& text);

class TrafficRecorder {
 public:
  static constexpr size_t kHistoryLimit = 100000;
  static constexpr size_t kHistoryKept = 90000;

  // `log_path`: the log file ("log.txt" in the program folder).
  explicit TrafficRecorder(std::string log_path);
  ~TrafficRecorder();
  TrafficRecorder(const TrafficRecorder&) = delete;
  TrafficRecorder& operator=(const TrafficRecorder&) = delete;

  // ---- connection ----
  // Server "ON": listens on `port_text`, taking frames only from `host` (every sender
  // when `host` is empty). False on a refused field or a port in use (lamp FAIL).
  bool ServerOn(const std::string& host, const std::string& port_text);
  void ServerOff();
  bool listening() const { return listener_.active(); }
  // "Send": one kind-2 frame in the 36-byte layout, whatever layout is chosen. On a
  // refused field, `bad_field` names it ("Device", "Type", "D0".."D7", "Controller
  // port"). True when sent.
  bool Send(const std::string& host, const std::string& port_text, const std::string& device,
            const std::string& type, const std::array<std::string, 8>& data,
            std::string* bad_field = nullptr);

  // ---- filter (read by the receiving thread) ----
  void SetFilter(const TrafficFilter& filter);
  TrafficFilter filter() const;

  // ---- the receiving thread ----
  void Receive(std::span<const uint8_t> datagram, const std::string& sender);
  // The same at a given stopwatch time (milliseconds since "ON").
  void ReceiveAt(std::span<const uint8_t> datagram, const std::string& sender, int64_t now);

  // ---- the window timer ----
  // Takes the pending lines: logs them, counts them and appends them to the history.
  // Returns the number of display lines taken.
  size_t Flush();
  void ClearList();
  const std::vector<std::string>& history() const { return history_; }
  // Lines that have left the front of the history (cut or cleared) since the start: line
  // i of the history is line history_start() + i of the whole run, so that a view can
  // tell lines cut from lines added even when the length comes out the same.
  uint64_t history_start() const { return history_start_; }
  int64_t packets() const { return packets_; }

  // ---- log file ----
  void LogOn();
  void LogOff();
  bool logging() const { return log_ != nullptr; }
  const std::string& log_path() const { return log_path_; }

  // Closing the window: stop listening, take what is pending, close the log.
  void Close();

  // ---- what the window shows ----
  const std::string& status() const { return status_; }
  bool status_error() const { return status_error_; }
  int server_lamp() const { return server_lamp_; }  // 0 OFF, 1 ON, 4 FAIL
  int log_lamp() const { return log_lamp_; }

 private:
  struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  void set_status(std::string text, bool error) {
    status_ = std::move(text);
    status_error_ = error;
  }
  int64_t now_ms() const;
  void write_log(const std::vector<std::string>& lines);

  UdpListener listener_;
  std::string gateway_;  // written only while the listener is stopped

  mutable std::mutex filter_lock_;
  TrafficFilter filter_;

  std::mutex list_lock_;
  std::vector<std::string> pending_display_, pending_log_;
  // Receiving thread only (reset while the listener is stopped).
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  int64_t last_match_ms_ = 0;

  std::vector<std::string> history_;
  uint64_t history_start_ = 0;
  int64_t packets_ = 0;
  std::string log_path_;
  std::unique_ptr<std::FILE, FileCloser> log_;
  std::string log_error_;  // a failed write, shown until logging is switched on again

  std::string status_;
  bool status_error_ = false;
  int server_lamp_ = 0, log_lamp_ = 0;
};

}  // namespace kovo
