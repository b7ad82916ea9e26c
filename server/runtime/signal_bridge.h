#pragma once
// SIGTERM, SIGINT and SIGHUP reach the main thread's event loop: the handler only writes
// the signal number into a pipe, a socket notifier reads it on the main thread.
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

}  // namespace kovo
