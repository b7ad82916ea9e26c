#include "replace_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>

namespace kovo {

namespace {

std::string system_error(const std::string& what, const std::string& path, int err) {
  return what + " " + path + ": " + std::strerror(err);
}

// Read without changing it: setting the mask to learn it would race with other threads.
mode_t current_umask() {
  std::string why;
  const std::string status = read_settings_text("/proc/self/status", &why);
  const size_t at = status.find("\nUmask:");
  if (at == std::string::npos) return 022;
  return static_cast<mode_t>(std::strtoul(status.c_str() + at + 7, nullptr, 8));
}

}  // namespace

namespace {
constexpr size_t kWriteBuffer = size_t(256) << 10;

// A temporary file is named after the final one, so that a leftover is easy to
// recognise: "<final name>.tmp-" and mkstemp's six characters.
constexpr std::string_view kTempInfix = ".tmp-";
constexpr std::string_view kTempUnique = "XXXXXX";

// The temporary files being written, where a signal handler can find them: a fixed table
// of plain bytes, since a handler may neither allocate nor lock.
constexpr size_t kTempSlots = 16;
constexpr size_t kTempPathMax = 4096;
enum SlotState : int { kFree, kFilling, kHeld, kTaken };
struct TempSlot {
  std::atomic<int> state{kFree};
  char path[kTempPathMax];
};
TempSlot g_temp_slots[kTempSlots];
constexpr int kEndingSignals[] = {SIGTERM, SIGINT, SIGHUP};

static_assert(std::atomic<int>::is_always_lock_free, "a signal handler reads the slots");

// Blocks the ending signals on this thread while a temporary file is made and noted, so
// that no handler runs here in between.
class EndingSignalsHeld {
 public:
  EndingSignalsHeld() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kEndingSignals) sigaddset(&set, sig);
    pthread_sigmask(SIG_BLOCK, &set, &old_);
  }
  ~EndingSignalsHeld() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

 private:
  sigset_t old_;
};

// A slot for a temporary file of `name_size` bytes about to be made, or -1 when none is
// free. It is claimed before the file exists: a handler on another thread then waits for
// the name (see remove_temporaries_and_end) rather than missing a file just made.
int claim_temporary_slot(size_t name_size) {
  if (name_size >= kTempPathMax) return -1;
  for (size_t i = 0; i < kTempSlots; ++i) {
    int expected = kFree;
    if (g_temp_slots[i].state.compare_exchange_strong(expected, kFilling))
      return static_cast<int>(i);
  }
  return -1;  // more at once than any program writes: only the signal cleanup misses it
}

// The claimed slot takes the name of the file made, or is freed when none was made.
void note_temporary(int slot, const std::string* made) {
  if (slot < 0) return;
  TempSlot& s = g_temp_slots[slot];
  if (made == nullptr) {
    s.state.store(kFree);
    return;
  }
  std::memcpy(s.path, made->c_str(), made->size() + 1);
  s.state.store(kHeld);
}

void forget_temporary(int slot) {
  if (slot < 0) return;
  int expected = kHeld;
  if (g_temp_slots[slot].state.compare_exchange_strong(expected, kFree)) return;
  // A handler on another thread has taken it and ends the program: wait for that.
  for (;;) ::pause();
}

// Only async-signal-safe steps: lock-free atomics, unlink and raise.
extern "C" void remove_temporaries_and_end(int sig) {
  const int saved = errno;
  for (TempSlot& slot : g_temp_slots) {
    // Being filled on a thread that holds the ending signals blocked, so not this one:
    // its name comes within a system call.
    while (slot.state.load() == kFilling) {
    }
    int expected = kHeld;
    if (slot.state.compare_exchange_strong(expected, kTaken)) ::unlink(slot.path);
  }
  errno = saved;
  // The handler was reset on entry: the signal, raised again, ends the program as it
  // would have (it is delivered as soon as this handler returns).
  ::raise(sig);
}

}  // namespace

void RemoveTemporaryFilesOnSignals() {
  struct sigaction action {};
  action.sa_handler = remove_temporaries_and_end;
  sigemptyset(&action.sa_mask);
  for (int sig : kEndingSignals) sigaddset(&action.sa_mask, sig);
  action.sa_flags = SA_RESETHAND;
  for (int sig : kEndingSignals) ::sigaction(sig, &action, nullptr);
}

FileReplacer::FileReplacer(std::string path) : path_(std::move(path)) {
  const std::string named = path_;
  // A linked file is replaced where it lives, so that the link stays a link.
  std::error_code ec;
  if (std::filesystem::is_symlink(std::filesystem::symlink_status(path_, ec))) {
    const std::filesystem::path real = std::filesystem::canonical(path_, ec);
    if (!ec) path_ = real.string();
  }
  // Only a file is replaced: a pipe or a device in its place (or behind its link) stays
  // what it is, and the write fails before it starts.
  struct stat there {};
  if (::stat(path_.c_str(), &there) == 0 && !S_ISREG(there.st_mode) && !S_ISDIR(there.st_mode)) {
    outcome_ = FileOutcome::failure("Cannot replace " + named + ": " + file_kind(there.st_mode) +
                                    ", not a regular file");
    return;
  }
  std::string tmpl = path_;
  tmpl.append(kTempInfix).append(kTempUnique);
  int made_errno = 0;
  {
    const EndingSignalsHeld held;
    signal_slot_ = claim_temporary_slot(tmpl.size());
    fd_ = ::mkstemp(tmpl.data());
    made_errno = errno;
    note_temporary(signal_slot_, fd_ >= 0 ? &tmpl : nullptr);
    if (fd_ < 0) signal_slot_ = -1;
  }
  if (fd_ < 0) {
    outcome_ = FileOutcome::failure(system_error("Cannot create a file beside", path_, made_errno));
    return;
  }
  tmp_ = tmpl;
  // mkstemp makes the file private (0600): keep the old file's mode, or give a new file
  // the mode the user's files get.
  struct stat old {};
  ::fchmod(fd_, ::stat(path_.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0666 & ~current_umask());
  buffer_.reserve(kWriteBuffer);
}

FileReplacer::~FileReplacer() {
  if (fd_ >= 0) ::close(fd_);
  if (!tmp_.empty()) ::unlink(tmp_.c_str());
  forget_temporary(signal_slot_);
}

FileOutcome FileReplacer::fail(const std::string& what, int err) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!tmp_.empty()) ::unlink(tmp_.c_str());
  tmp_.clear();
  forget_temporary(std::exchange(signal_slot_, -1));
  outcome_ = FileOutcome::failure(system_error(what, path_, err));
  return outcome_;
}

bool FileReplacer::write_all(const uint8_t* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd_, data + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("Cannot write", errno);
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

bool FileReplacer::flush() {
  if (!write_all(buffer_.data(), buffer_.size())) return false;
  buffer_.clear();
  return true;
}

bool FileReplacer::write(std::span<const uint8_t> bytes) {
  if (!outcome_.ok) return false;
  if (buffer_.size() + bytes.size() > kWriteBuffer && !flush()) return false;
  // A large block goes straight from the caller's bytes, without a copy.
  if (bytes.size() >= kWriteBuffer) return write_all(bytes.data(), bytes.size());
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
  return true;
}

uint8_t* FileReplacer::append_zeros(size_t size) {
  if (!outcome_.ok || size > kWriteBuffer) return nullptr;
  if (buffer_.size() + size > kWriteBuffer && !flush()) return nullptr;
  const size_t at = buffer_.size();
  buffer_.resize(at + size);
  return buffer_.data() + at;
}

FileOutcome FileReplacer::commit() {
  if (!outcome_.ok) return outcome_;
  if (!flush()) return outcome_;
  if (::fsync(fd_) != 0) return fail("Cannot write", errno);
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) return fail("Cannot write", errno);
  if (::rename(tmp_.c_str(), path_.c_str()) != 0) return fail("Cannot replace", errno);
  tmp_.clear();
  forget_temporary(std::exchange(signal_slot_, -1));
  return outcome_;
}

bool IsTemporaryFileOf(std::string_view name, std::string_view final_name) {
  return name.size() == final_name.size() + kTempInfix.size() + kTempUnique.size() &&
         name.starts_with(final_name) && name.substr(final_name.size()).starts_with(kTempInfix);
}

FileOutcome replace_file(const std::string& path, std::span<const uint8_t> bytes) {
  FileReplacer file(path);
  file.write(bytes);
  return file.commit();
}

FileOutcome replace_file(const std::string& path, std::string_view text) {
  return replace_file(path, std::span<const uint8_t>(
                                reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

}  // namespace kovo
