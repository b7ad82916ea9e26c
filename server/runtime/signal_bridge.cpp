#include "signal_bridge.h"

#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace kovo {

namespace {

// A signal handler can reach nothing but globals: the pipe's write end of the one live
// bridge, one pending mark per signal, and whether the main thread was woken already.
std::atomic<int> g_signal_write_fd{-1};
std::atomic<bool> g_pending_stop{false};   // SIGTERM or SIGINT
std::atomic<int> g_stop_signal{0};
std::atomic<bool> g_pending_hup{false};
std::atomic<bool> g_woken{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

extern "C" void on_posix_signal(int sig) {
  const int saved = errno;
  if (sig == SIGHUP) {
    g_pending_hup.store(true);
  } else {
    int none = 0;
    g_stop_signal.compare_exchange_strong(none, sig);  // the first stop signal is kept
    g_pending_stop.store(true);
  }
  const int fd = g_signal_write_fd.load();
  if (fd >= 0 && !g_woken.exchange(true)) {
    const unsigned char b = 1;
    [[maybe_unused]] ssize_t r = ::write(fd, &b, 1);
  }
  errno = saved;
}

}  // namespace

SignalBridge::SignalBridge(std::function<void(int)> on_signal) : on_signal_(std::move(on_signal)) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
  read_fd_ = fds[0];
  write_fd_ = fds[1];
  g_pending_stop = false;
  g_stop_signal = 0;
  g_pending_hup = false;
  g_woken = false;
  g_signal_write_fd = write_fd_;
  notifier_ = std::make_unique<QSocketNotifier>(read_fd_, QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { drain(); });
  struct sigaction sa {};
  sa.sa_handler = on_posix_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int s : kSignals) sigaction(s, &sa, nullptr);
}

SignalBridge::~SignalBridge() {
  struct sigaction sa {};
  sa.sa_handler = SIG_DFL;
  sigemptyset(&sa.sa_mask);
  for (int s : kSignals) sigaction(s, &sa, nullptr);
  g_signal_write_fd = -1;
  notifier_.reset();
  if (read_fd_ >= 0) ::close(read_fd_);
  if (write_fd_ >= 0) ::close(write_fd_);
}

void SignalBridge::drain() {
  unsigned char buf[64];
  while (::read(read_fd_, buf, sizeof buf) > 0) {
  }
  // From here on a new signal writes a byte again, so none is left unseen.
  g_woken.store(false);
  if (g_pending_stop.exchange(false)) {
    const int sig = g_stop_signal.exchange(0);
    g_pending_hup.store(false);  // a stop makes a reload pointless
    if (on_signal_) on_signal_(sig ? sig : SIGTERM);
    return;
  }
  if (g_pending_hup.exchange(false) && on_signal_) on_signal_(SIGHUP);
}

}  // namespace kovo
