#include "kovp_writer.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace kovo {

namespace {

enum class SendResult { All, Blocked, Failed };

// Sends text[sent..] without blocking; `sent` moves on.
SendResult SendNow(int fd, const std::string& text, size_t& sent) {
  while (sent < text.size()) {
    const ssize_t n =
        ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      sent += size_t(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return SendResult::Blocked;
    } else {
      return SendResult::Failed;
    }
  }
  return SendResult::All;
}

// Text smaller than this joins the last pending chunk; larger text is a chunk of its own.
constexpr size_t kChunk = 64 * 1024;

}  // namespace

KovpOutput::~KovpOutput() {
  if (fd_ >= 0) ::close(fd_);
}

size_t KovpOutput::pending_size() {
  std::lock_guard lock(mutex_);
  return pending_bytes_ + held_;
}

void KovpWriterPool::Append(KovpOutput& o, std::string& text) {
  o.pending_bytes_ += text.size();
  if (!o.pending_.empty() && o.pending_.back().size() + text.size() <= kChunk)
    o.pending_.back().append(text);
  else
    o.pending_.push_back(std::move(text));
  text = std::string();
}

void KovpWriterPool::Recount(KovpOutput& o) {
  const size_t now = o.pending_bytes_ + o.held_;
  if (now >= o.counted_) total_.fetch_add(now - o.counted_, std::memory_order_relaxed);
  else total_.fetch_sub(o.counted_ - now, std::memory_order_relaxed);
  o.counted_ = now;
}

KovpWriterPool::KovpWriterPool(size_t threads, size_t backlog_cap) : cap_(backlog_cap) {
  threads = std::max<size_t>(1, threads);
  for (size_t i = 0; i < threads; ++i) {
    auto w = std::make_unique<Writer>();
    w->wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    Writer& ref = *w;
    w->thread = std::thread([this, &ref] { Run(ref); });
    writers_.push_back(std::move(w));
  }
}

KovpWriterPool::~KovpWriterPool() {
  stop_ = true;
  for (auto& w : writers_) {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(w->wake_fd, &one, sizeof one);
  }
  for (auto& w : writers_) {
    w->thread.join();
    if (w->wake_fd >= 0) ::close(w->wake_fd);
  }
}

void KovpWriterPool::Wake(Writer& w) {
  // A writer that is awake looks at its incoming list before it sleeps again.
  if (!w.sleeping.exchange(false)) return;
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(w.wake_fd, &one, sizeof one);
}

std::shared_ptr<KovpOutput> KovpWriterPool::Attach(int fd) {
  auto out = std::make_shared<KovpOutput>(fd);
  out->writer_ = next_++ % writers_.size();
  return out;
}

void KovpWriterPool::Hand(const std::shared_ptr<KovpOutput>& out) {
  Writer& w = *writers_[out->writer_];
  {
    std::lock_guard lock(w.mutex);
    w.incoming.push_back(out);
  }
  if (!w.to_kick) {
    w.to_kick = true;
    to_kick_.push_back(out->writer_);
  }
}

KovpWriterPool::Result KovpWriterPool::Write(const std::shared_ptr<KovpOutput>& out,
                                             std::string& text, Mode mode) {
  if (text.empty()) return Result::Ok;
  KovpOutput& o = *out;
  {
    std::lock_guard lock(o.mutex_);
    if (o.detached_) return Result::Detached;
    if (o.pending_bytes_ + o.held_ + text.size() > cap_) return Result::OverCap;
    if (o.listed_) {
      // The writer has text of this connection: this goes after it.
      Append(o, text);
      Recount(o);
      return Result::Ok;
    }
    if (mode == Mode::Handoff) {
      Append(o, text);
      Recount(o);
      o.listed_ = true;
    }
  }
  if (mode == Mode::Handoff) {
    Hand(out);
    return Result::Began;
  }
  // Not listed: nobody else sends on this socket, so no lock is needed for the send.
  size_t sent = 0;
  const SendResult r = SendNow(o.fd_, text, sent);
  if (r == SendResult::Blocked) {
    {
      std::lock_guard lock(o.mutex_);
      // Not listed, so nothing waits: the text becomes the first chunk as it is, and the
      // writer starts where the socket stopped taking it.
      o.front_sent_ = sent;
      o.pending_bytes_ += text.size() - sent;
      o.pending_.push_back(std::move(text));
      text = std::string();
      Recount(o);
      o.listed_ = true;
    }
    Hand(out);
    return Result::Began;
  }
  // A failed send: the peer is gone, and the main thread learns it from the read side.
  text.clear();
  return Result::Ok;
}

void KovpWriterPool::Kick() {
  for (size_t i : to_kick_) {
    writers_[i]->to_kick = false;
    Wake(*writers_[i]);
  }
  to_kick_.clear();
}

void KovpWriterPool::Detach(const std::shared_ptr<KovpOutput>& out) {
  KovpOutput& o = *out;
  {
    std::lock_guard lock(o.mutex_);
    if (o.detached_) return;
    o.detached_ = true;
    if (!o.listed_) return;  // nothing waits: the main thread sent it all
  }
  // Its writer may be waiting for the socket: it makes one last try and lets go. Woken
  // whether it sleeps or not: an awake writer may have read the flag just before it was
  // set and be on its way to sleep, and nothing else would wake it for a stalled socket.
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(writers_[o.writer_]->wake_fd, &one, sizeof one);
}

KovpWriterPool::Progress KovpWriterPool::SendSome(KovpOutput& o) {
  for (;;) {
    bool detached;
    if (o.sent_ >= o.sending_.size()) {
      o.sent_ = 0;
      std::lock_guard lock(o.mutex_);
      if (o.pending_.empty()) {
        o.listed_ = false;
        o.held_ = 0;
        std::string().swap(o.sending_);
        Recount(o);
        return Progress::Done;
      }
      o.sending_ = std::move(o.pending_.front());
      o.pending_.pop_front();
      o.sent_ = o.front_sent_;
      o.front_sent_ = 0;
      o.pending_bytes_ -= o.sending_.size() - o.sent_;
      o.held_ = o.sending_.size() - o.sent_;
      Recount(o);
      detached = o.detached_;
    } else {
      std::lock_guard lock(o.mutex_);
      detached = o.detached_;
    }
    const SendResult r = SendNow(o.fd_, o.sending_, o.sent_);
    if (r == SendResult::All) continue;
    if (r == SendResult::Blocked && !detached) {
      std::lock_guard lock(o.mutex_);
      o.held_ = o.sending_.size() - o.sent_;
      Recount(o);
      return Progress::Blocked;
    }
    // The peer is gone, or the connection ended and this was its last try.
    std::lock_guard lock(o.mutex_);
    std::deque<std::string>().swap(o.pending_);
    o.pending_bytes_ = 0;
    o.front_sent_ = 0;
    std::string().swap(o.sending_);
    o.sent_ = 0;
    o.held_ = 0;
    Recount(o);
    o.listed_ = false;
    o.detached_ = true;
    return Progress::Done;
  }
}

void KovpWriterPool::Run(Writer& w) {
  std::vector<std::shared_ptr<KovpOutput>> work;  // waiting for their sockets
  std::vector<std::shared_ptr<KovpOutput>> taken;
  std::vector<pollfd> fds;
  while (!stop_) {
    {
      std::lock_guard lock(w.mutex);
      taken.swap(w.incoming);
    }
    for (auto& o : taken) work.push_back(std::move(o));
    taken.clear();
    std::erase_if(work, [this](const std::shared_ptr<KovpOutput>& o) {
      return SendSome(*o) == Progress::Done;
    });
    // Sleep unless work came meanwhile; the main thread wakes only a sleeper.
    w.sleeping.store(true);
    {
      std::lock_guard lock(w.mutex);
      if (!w.incoming.empty()) {
        w.sleeping.store(false);
        continue;
      }
    }
    fds.assign(1, pollfd{w.wake_fd, POLLIN, 0});
    for (auto& o : work) fds.push_back(pollfd{o->fd_, POLLOUT, 0});
    const int ready = ::poll(fds.data(), fds.size(), -1);
    w.sleeping.store(false);
    if (ready < 0 && errno != EINTR) continue;
    if (fds[0].revents & POLLIN) {
      uint64_t count;
      [[maybe_unused]] ssize_t n = ::read(w.wake_fd, &count, sizeof count);
    }
  }
}

}  // namespace kovo
