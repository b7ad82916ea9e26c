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
// writer is woken only when it sleeps.
#include <atomic>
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
  std::string pending_;   // handed over, not yet taken by the writer
  size_t held_ = 0;       // taken by the writer, not sent yet
  bool listed_ = false;   // a writer owns the sending
  bool detached_ = false;
  size_t writer_ = 0;
  // Used by the writer only, while listed_.
  std::string sending_;
  size_t sent_ = 0;
};

class KovpWriterPool {
 public:
  enum class Result { Ok, OverCap, Detached };
  enum class Mode {
    Direct,   // try the socket now on the calling thread; a writer takes what is left
    Handoff,  // leave it to the connection's writer (woken by Kick)
  };

  KovpWriterPool(size_t threads, size_t backlog_cap);
  ~KovpWriterPool();
  KovpWriterPool(const KovpWriterPool&) = delete;
  KovpWriterPool& operator=(const KovpWriterPool&) = delete;

  size_t threads() const { return writers_.size(); }

  // The rest are for the main thread only.

  // A connected, non-blocking socket descriptor, owned from now on.
  std::shared_ptr<KovpOutput> Attach(int fd);
  // Takes `text` (left empty on Ok). Text goes out in the order it was handed over.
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
  static Progress SendSome(KovpOutput& out);

  size_t cap_;
  std::vector<std::unique_ptr<Writer>> writers_;
  std::vector<size_t> to_kick_;
  size_t next_ = 0;
  std::atomic<bool> stop_{false};
};

}  // namespace kovo
