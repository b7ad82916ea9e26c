#include "kovp_writer.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace kovo {

size_t KovpOutput::pending_size() {
  std::lock_guard lock(mutex_);
  return pending_.size();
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
  for (auto& w : writers_) Wake(*w);
  for (auto& w : writers_) {
    w->thread.join();
    if (w->wake_fd >= 0) ::close(w->wake_fd);
  }
}

void KovpWriterPool::Wake(Writer& w) {
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(w.wake_fd, &one, sizeof one);
}

std::shared_ptr<KovpOutput> KovpWriterPool::Attach(int fd) {
  auto out = std::make_shared<KovpOutput>();
  out->fd_ = fd;
  out->writer_ = next_++ % writers_.size();
  return out;
}

bool KovpWriterPool::Write(KovpOutput& out, std::string& text) {
  if (text.empty()) return true;
  {
    std::lock_guard lock(out.mutex_);
    if (out.fd_ < 0) return false;
    if (out.pending_.size() + text.size() > cap_) return false;
    if (out.pending_.empty())
      out.pending_.swap(text);
    else
      out.pending_.append(text);
    text.clear();
    if (out.listed_) return true;
    out.listed_ = true;
  }
  Writer& w = *writers_[out.writer_];
  {
    std::lock_guard lock(w.mutex);
    w.incoming.push_back(out.shared_from_this());
  }
  if (!w.to_kick) {
    w.to_kick = true;
    to_kick_.push_back(out.writer_);
  }
  return true;
}

void KovpWriterPool::Kick() {
  for (size_t i : to_kick_) {
    writers_[i]->to_kick = false;
    Wake(*writers_[i]);
  }
  to_kick_.clear();
}

void KovpWriterPool::Detach(KovpOutput& out) {
  {
    std::lock_guard lock(out.mutex_);
    if (out.fd_ < 0) return;
    // Last words (a "Qor.Fin:" answer) go out if the socket takes them now.
    size_t sent = 0;
    while (sent < out.pending_.size()) {
      const ssize_t n = ::send(out.fd_, out.pending_.data() + sent, out.pending_.size() - sent,
                               MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n <= 0) break;
      sent += size_t(n);
    }
    out.pending_.clear();
    out.pending_.shrink_to_fit();
    out.fd_ = -1;
  }
  // Its writer may be waiting on the descriptor: let it drop it.
  Wake(*writers_[out.writer_]);
}

bool KovpWriterPool::SendSome(KovpOutput& out) {
  std::lock_guard lock(out.mutex_);
  if (out.fd_ >= 0) {
    size_t sent = 0;
    bool blocked = false;
    while (sent < out.pending_.size()) {
      const ssize_t n = ::send(out.fd_, out.pending_.data() + sent, out.pending_.size() - sent,
                               MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        sent += size_t(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        blocked = true;
        break;
      } else {
        // The peer is gone; the main thread learns it from its read side.
        sent = out.pending_.size();
        break;
      }
    }
    out.pending_.erase(0, sent);
    if (blocked) return false;
  }
  out.pending_.clear();
  out.listed_ = false;
  return true;
}

void KovpWriterPool::Run(Writer& w) {
  std::vector<std::shared_ptr<KovpOutput>> work;  // waiting for their sockets
  std::vector<pollfd> fds;
  while (!stop_) {
    fds.assign(1, pollfd{w.wake_fd, POLLIN, 0});
    for (auto& o : work) {
      std::lock_guard lock(o->mutex_);
      fds.push_back(pollfd{o->fd_, POLLOUT, 0});  // -1 is ignored by poll
    }
    if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) continue;
    if (stop_) break;
    uint64_t count;
    [[maybe_unused]] ssize_t n = ::read(w.wake_fd, &count, sizeof count);
    {
      std::lock_guard lock(w.mutex);
      for (auto& o : w.incoming) work.push_back(std::move(o));
      w.incoming.clear();
    }
    std::erase_if(work, [](const std::shared_ptr<KovpOutput>& o) { return SendSome(*o); });
  }
}

}  // namespace kovo
