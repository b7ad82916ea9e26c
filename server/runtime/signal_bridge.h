#pragma once
// SIGTERM, SIGINT and SIGHUP reach the main thread's event loop: the handler only marks
// the signal pending and, when nothing woke the loop yet, writes one byte into a pipe; a
// socket notifier reads it on the main thread. Signals are coalesced: however many
// arrive before the main thread looks, each kind is delivered once, and a stop (SIGTERM
// or SIGINT) is delivered alone, before anything else, so that a storm of SIGHUPs can
// neither fill the pipe nor hide a request to stop.
#include <functional>
#include <memory>

class QSocketNotifier;

namespace kovo {

class SignalBridge {
 public:
  explicit SignalBridge(std::function<void(int signal_number)> on_signal);
  ~SignalBridge();
  SignalBridge(const SignalBridge&) = delete;
  SignalBridge& operator=(const SignalBridge&) = delete;

  bool ok() const { return read_fd_ >= 0; }

 private:
  void drain();

  std::function<void(int)> on_signal_;
  int read_fd_ = -1;
  int write_fd_ = -1;
  std::unique_ptr<QSocketNotifier> notifier_;
};

// What the server does with the signals that the bridge delivers. A reload asked for
// while one is still pending (the runtime not yet started again) is remembered once
// and made when the start has ended; more requests meanwhile add nothing.
class ReloadCoalescer {
 public:
  // A reload request: true when it should run now; false when one is pending, and
  // the request is kept for later.
  bool request(bool reload_pending) {
    if (!reload_pending) return true;
    again_ = true;
    return false;
  }
  // The start ended: true (once) when a reload was asked for meanwhile.
  bool take_pending() {
    const bool again = again_;
    again_ = false;
    return again;
  }
  void clear() { again_ = false; }

 private:
  bool again_ = false;
};

}  // namespace kovo
