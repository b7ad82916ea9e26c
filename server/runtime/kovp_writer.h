#pragma once
// Sends the KOVP connections' output. Every send to a loopback or LAN client wakes that
// client, and waking fifty of them one after the other holds up the thread that does it
// for the length of the round, so a fan-out is shared between the main thread and a few
// writer threads; a connection with little to send is served by the main thread alone.
//
// Every send is non-blocking. Text that a socket does not take waits with a writer,
// which sends it when the socket can take more; pending text above the backlog cap
// refuses further text, and the main thread then closes the connection. A stalled
// client therefore costs the others nothing. No lock is held across a send, and a
// writer is woken only when it sleeps. Pending text is kept in chunks, and a text that
// the socket took only in part waits whole with the point where sending resumes, so that
// adding to a large backlog never copies it; the pool counts what waits over all
// connections.
#include <atomic>
#include <deque>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kovo {

// One connection's side of the writers. It owns the socket descriptor and closes it
// when the last of the main thread and the writer lets go of it, so a descriptor that
// a writer still sends on is never reused.
class KovpOutput {
 public:
  explicit KovpOutput(int fd) : fd_(fd) {}
  ~KovpOutput();
  KovpOutput(const KovpOutput&) = delete;
  KovpOutput& operator=(const KovpOutput&) = delete;

  int fd() const { return fd_; }
  // Bytes handed over and not sent yet.
  size_t pending_size();

 private:
  friend class KovpWriterPool;
  const int fd_;
  std::mutex mutex_;
  std::deque<std::string> pending_;  // handed over, not yet taken by the writer
  size_t pending_bytes_ = 0;
  size_t held_ = 0;       // taken by the writer, not sent yet
  size_t counted_ = 0;    // this connection's part of the pool's total
  bool listed_ = false;   // a writer owns the sending
  bool detached_ = false;
  size_t writer_ = 0;
  size_t front_sent_ = 0;  // bytes of pending_.front() already sent
  // Used by the writer only, while listed_.
  std::string sending_;
  size_t sent_ = 0;
};

class KovpWriterPool {
 public:
  enum class Result {
    Ok,
    Began,  // taken, and nothing waited before: some of this waits now
    OverCap,
    Detached,
  };
  enum class Mode {
    Direct,   // try the socket now on the calling thread; a writer takes what is left
    Handoff,  // leave it to the connection's writer (woken by Kick)
  };

  KovpWriterPool(size_t threads, size_t backlog_cap);
  ~KovpWriterPool();
  KovpWriterPool(const KovpWriterPool&) = delete;
  KovpWriterPool& operator=(const KovpWriterPool&) = delete;

  size_t threads() const { return writers_.size(); }
  // Bytes handed over and not sent yet, over every connection.
  size_t total_pending() const { return total_.load(std::memory_order_relaxed); }

  // The rest are for the main thread only.

  // A connected, non-blocking socket descriptor, owned from now on.
  std::shared_ptr<KovpOutput> Attach(int fd);
  // Takes `text` (left empty on Ok and Began). Text goes out in the order it was handed
  // over.
  Result Write(const std::shared_ptr<KovpOutput>& out, std::string& text, Mode mode);
  // Wakes the writers that got work since the last kick and sleep.
  void Kick();
  // Stops sending on the descriptor; what is pending goes if the socket takes it now.
  void Detach(const std::shared_ptr<KovpOutput>& out);

 private:
  struct Writer {
    std::mutex mutex;
    std::vector<std::shared_ptr<KovpOutput>> incoming;
    std::atomic<bool> sleeping{false};
    int wake_fd = -1;      // eventfd
    bool to_kick = false;  // main thread only
    std::thread thread;
  };
  void Wake(Writer& w);
  void Hand(const std::shared_ptr<KovpOutput>& out);
  void Run(Writer& w);
  enum class Progress { Done, Blocked };
  Progress SendSome(KovpOutput& out);
  // Adds `text` to what waits (the caller holds out's lock); takes its memory when large.
  static void Append(KovpOutput& out, std::string& text);
  // Brings the total up to date with out's pending and held bytes (out's lock held).
  void Recount(KovpOutput& out);

  size_t cap_;
  std::vector<std::unique_ptr<Writer>> writers_;
  std::vector<size_t> to_kick_;
  size_t next_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<size_t> total_{0};
};

}  // namespace kovo
