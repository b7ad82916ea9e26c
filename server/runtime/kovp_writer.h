#pragma once
// Writes the KOVP connections' output on a few threads of their own. Every write to a
// loopback or LAN client wakes that client, and waking fifty of them one after the other
// would hold up the main thread for the length of the round; the writers share it out.
//
// The main thread hands text over with Write and wakes the writers once per round with
// Kick. A writer sends without blocking; what the socket does not take waits in the
// connection's pending text until the socket can take more. Pending text above the
// backlog cap refuses further writes, and the main thread then closes the connection.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kovo {

// One connection's side of the writers. Shared between the main thread and one writer.
class KovpOutput : public std::enable_shared_from_this<KovpOutput> {
 public:
  // Bytes waiting to be sent (for tests and the backlog check).
  size_t pending_size();

 private:
  friend class KovpWriterPool;
  std::mutex mutex_;
  int fd_ = -1;            // -1 once detached: no send touches the descriptor after that
  std::string pending_;    // accepted, not yet sent
  bool listed_ = false;    // in its writer's work list
  size_t writer_ = 0;
};

class KovpWriterPool {
 public:
  explicit KovpWriterPool(size_t threads, size_t backlog_cap);
  ~KovpWriterPool();
  KovpWriterPool(const KovpWriterPool&) = delete;
  KovpWriterPool& operator=(const KovpWriterPool&) = delete;

  // A connected, non-blocking socket descriptor.
  std::shared_ptr<KovpOutput> Attach(int fd);
  // Takes `text` (left empty). False when the connection's backlog would pass the cap
  // (nothing is taken then) or it was detached.
  bool Write(KovpOutput& out, std::string& text);
  // Wakes every writer that got work since the last kick.
  void Kick();
  // Sends what is pending as far as the socket takes it now, then stops all sending on
  // the descriptor; the caller closes it afterwards.
  void Detach(KovpOutput& out);

 private:
  struct Writer {
    std::mutex mutex;
    std::vector<std::shared_ptr<KovpOutput>> incoming;
    int wake_fd = -1;       // eventfd
    bool to_kick = false;   // main thread only
    std::thread thread;
  };
  static void Wake(Writer& w);
  void Run(Writer& w);
  // Sends from out's pending text; true when nothing is left to do for it.
  static bool SendSome(KovpOutput& out);

  size_t cap_;
  std::vector<std::unique_ptr<Writer>> writers_;
  std::vector<size_t> to_kick_;
  size_t next_ = 0;
  std::atomic<bool> stop_{false};
};

}  // namespace kovo
