#include "replace_file.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <optional>
#include <utility>

namespace kovo {

namespace {

// A refusal or failure of the writer, in English and in parts: "<verb> <path>: <why>".
FileOutcome fault_outcome(WriteFault::Kind kind, const std::string& path, const std::string& why) {
  const char* verb = kind == WriteFault::CannotCreate ? "Cannot create a file beside"
                     : kind == WriteFault::CannotWrite ? "Cannot write"
                                                       : "Cannot replace";
  const bool system = kind == WriteFault::CannotReplace || kind == WriteFault::CannotCreate ||
                      kind == WriteFault::CannotWrite;
  return FileOutcome::failure(std::string(verb) + " " + path + ": " + why,
                              {kind, path, system ? why : std::string()});
}

// Read without changing it: setting the mask to learn it would race with other threads.
mode_t current_umask() {
  std::string why;
  const std::string status = read_settings_text("/proc/self/status", &why);
  const size_t at = status.find("\nUmask:");
  if (at == std::string::npos) return 022;
  return static_cast<mode_t>(std::strtoul(status.c_str() + at + 7, nullptr, 8));
}

class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  ~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = other.release();
    }
    return *this;
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// A path cut into its folder and its last name ("a.ini" lies in ".").
std::pair<std::string, std::string> split_path(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// What stands under a name in an opened folder, the name itself (a link is not followed).
struct Entry {
  enum Kind { Nothing, File, Link, Other } kind = Nothing;
  struct stat st {};
  std::string why;                          // for Other: why it is not replaced
  WriteFault::Kind fault = WriteFault::None;  // for Other: the same as a kind
};

// A program: an execute bit and content that starts as one. On file systems that give
// every file execute bits (NTFS, FAT), data files are no programs.
bool is_program(int fd, mode_t mode) {
  if (!S_ISREG(mode) || (mode & 0111) == 0) return false;
  char head[4] = {};
  ssize_t n;
  do {
    n = ::pread(fd, head, sizeof head, 0);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return true;  // unread: it may be one
  return (n >= 4 && std::memcmp(head, "\x7f" "ELF", 4) == 0) ||
         (n >= 2 && std::memcmp(head, "#!", 2) == 0);
}

bool is_program_at(int folder, const std::string& name, const struct stat& st) {
  if ((st.st_mode & 0111) == 0) return false;
  const UniqueFd fd(
      ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  // One that cannot be read, or that changed meanwhile, cannot be shown to be no program.
  struct stat opened {};
  if (fd.get() < 0 || ::fstat(fd.get(), &opened) != 0 || opened.st_ino != st.st_ino ||
      opened.st_dev != st.st_dev)
    return true;
  return is_program(fd.get(), opened.st_mode);
}

Entry look_at(int folder, const std::string& name) {
  Entry e;
  const auto other = [&e](WriteFault::Kind fault, std::string why) {
    e.kind = Entry::Other;
    e.fault = fault;
    e.why = std::move(why);
    return e;
  };
  if (name.empty() || name == "." || name == "..")
    return other(WriteFault::NotAFile, "a folder, not a regular file");
  if (::fstatat(folder, name.c_str(), &e.st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) return other(WriteFault::CannotReplace, std::strerror(errno));
    return e;
  }
  if (S_ISLNK(e.st.st_mode)) {
    e.kind = Entry::Link;
  } else if (S_ISDIR(e.st.st_mode)) {
    return other(WriteFault::NotAFile, "a folder, not a regular file");
  } else if (!S_ISREG(e.st.st_mode)) {
    return other(WriteFault::NotAFile,
                 std::string(file_kind(e.st.st_mode)) + ", not a regular file");
  } else if (is_program_at(folder, name, e.st)) {
    return other(WriteFault::Program, "a program, which a save never replaces");
  } else {
    e.kind = Entry::File;
  }
  return e;
}

constexpr const char* kUnfollowedLink =
    "a link that another user made in a shared folder, not followed";
constexpr int kMaxLinks = 40;  // as the kernel's own limit

// Why a path is not written: the check's kind, the fault in parts, and the reason.
struct Stop {
  ReplaceCheck::Kind kind = ReplaceCheck::Refused;
  WriteFault::Kind fault = WriteFault::None;
  std::string path;  // the path concerned
  std::string why;   // the reason, after "Cannot replace <path>: "
};

Stop system_stop(ReplaceCheck::Kind kind, std::string path, int err) {
  return {kind, WriteFault::CannotReplace, std::move(path), std::strerror(err)};
}

// A folder on the way to the file, opened, and the path it really has.
struct Folder {
  UniqueFd fd;
  std::filesystem::path where;  // through the links followed; relative when the path was
  bool through_link = false;    // a link on the way was followed
  int links = 0;                // links followed so far
};

// Whether the link `name` in `folder` may be followed (as protected_symlinks decides), and
// where it points. nullopt with `stop` set when it is not followed.
std::optional<std::string> follow(Folder& folder, const std::string& name, const struct stat& link,
                                  const std::string& shown, Stop& stop) {
  if (++folder.links > kMaxLinks) {
    stop = system_stop(ReplaceCheck::Refused, shown, ELOOP);
    return std::nullopt;
  }
  struct stat here {};
  if (::fstat(folder.fd.get(), &here) != 0) {
    stop = system_stop(ReplaceCheck::Refused, shown, errno);
    return std::nullopt;
  }
  if (!MayFollowLink(link.st_uid, here.st_uid, here.st_mode, ::geteuid())) {
    stop = {ReplaceCheck::Refused, WriteFault::UnfollowedLink, shown, kUnfollowedLink};
    return std::nullopt;
  }
  char to[PATH_MAX];
  const ssize_t n = ::readlinkat(folder.fd.get(), name.c_str(), to, sizeof to);
  if (n < 0 || size_t(n) >= sizeof to) {
    stop = system_stop(ReplaceCheck::Refused, shown, n < 0 ? errno : ENAMETOOLONG);
    return std::nullopt;
  }
  folder.through_link = true;
  return std::string(to, size_t(n));
}

// Walks from `folder` to the folder named by `path` (relative to it, or from the root),
// one name at a time: the kernel is never left to follow a link on the way, whatever
// its protected_symlinks says, and every link there is judged as the file's own. A link
// that is not followed stops the walk naming the link as it really is; a folder that is
// not there, `typed` (the whole path written to).
std::optional<Stop> walk(Folder& folder, std::string_view path, const std::string& typed) {
  std::deque<std::string> names;
  const auto put_in_front = [&names](std::string_view p) {
    std::vector<std::string> parts;
    for (size_t at = 0; at <= p.size();) {
      const size_t slash = std::min(p.find('/', at), p.size());
      const std::string_view part = p.substr(at, slash - at);
      if (!part.empty() && part != ".") parts.emplace_back(part);
      at = slash + 1;
    }
    names.insert(names.begin(), parts.begin(), parts.end());
  };
  const auto from_root = [&folder]() -> std::optional<Stop> {
    folder.fd = UniqueFd(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    folder.where = "/";
    if (folder.fd.get() < 0) return system_stop(ReplaceCheck::NoFolder, "/", errno);
    return std::nullopt;
  };
  if (path.starts_with('/'))
    if (auto stop = from_root()) return stop;
  put_in_front(path);
  while (!names.empty()) {
    const std::string name = std::move(names.front());
    names.pop_front();
    UniqueFd next(
        ::openat(folder.fd.get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (next.get() >= 0) {
      folder.fd = std::move(next);
      const bool up = name == ".." && !folder.where.empty() && folder.where.filename() != "..";
      folder.where = up ? folder.where.parent_path() : folder.where / name;
      continue;
    }
    const int err = errno;
    struct stat st {};
    if (::fstatat(folder.fd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISLNK(st.st_mode))
      return system_stop(ReplaceCheck::NoFolder, typed, err);
    Stop stop;
    const std::string link = (folder.where / name).lexically_normal().string();
    const auto to = follow(folder, name, st, link, stop);
    if (!to) return stop;
    if (to->starts_with('/'))
      if (auto stop_at_root = from_root()) return stop_at_root;
    put_in_front(*to);
  }
  return std::nullopt;
}

// Where a write to a path really lands: the opened folder and the name in it, after the
// links that may be followed; and what stands there.
struct Target {
  UniqueFd folder;
  std::string name;
  std::string shown;  // the path of what is replaced
  ReplaceCheck check;
  mode_t mode = 0;  // of the file replaced
};

Target resolve_target(const std::string& path) {
  Target t;
  t.shown = path;
  const auto refuse = [&t](const Stop& stop) {
    FileOutcome refused = fault_outcome(stop.fault, stop.path, stop.why);
    t.check = {stop.kind, std::move(refused.message), std::move(refused.fault)};
    return std::move(t);
  };
  auto [folder_part, name] = split_path(path);
  Folder folder;
  folder.fd = UniqueFd(::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (folder.fd.get() < 0) return refuse(system_stop(ReplaceCheck::NoFolder, path, errno));
  if (auto stop = walk(folder, folder_part, path)) return refuse(*stop);
  for (;;) {
    const Entry e = look_at(folder.fd.get(), name);
    if (e.kind == Entry::Other) return refuse({ReplaceCheck::Refused, e.fault, path, e.why});
    if (e.kind == Entry::Nothing || e.kind == Entry::File) {
      if (folder.through_link) t.shown = (folder.where / name).lexically_normal().string();
      t.folder = std::move(folder.fd);
      t.name = name;
      t.mode = e.st.st_mode;
      t.check.kind = e.kind == Entry::Nothing ? ReplaceCheck::Nothing : ReplaceCheck::File;
      return t;
    }
    Stop stop;
    const auto to = follow(folder, name, e.st, path, stop);
    if (!to) return refuse(stop);
    auto [link_folder, link_name] = split_path(*to);
    if (to->find('/') != std::string::npos)
      if (auto stop_on_way = walk(folder, link_folder, path)) return refuse(*stop_on_way);
    name = link_name;
  }
}

}  // namespace

bool MayFollowLink(uid_t link_owner, uid_t folder_owner, mode_t folder_mode, uid_t follower) {
  const bool shared = (folder_mode & S_ISVTX) && (folder_mode & S_IWOTH);
  return !shared || link_owner == follower || link_owner == folder_owner;
}

ReplaceCheck check_replace_target(const std::string& path) { return resolve_target(path).check; }

namespace {
constexpr size_t kWriteBuffer = size_t(256) << 10;

// A temporary file is named after the final one, so that a leftover is easy to
// recognise: "<final name>.tmp-" and six characters of its own.
constexpr std::string_view kTempInfix = ".tmp-";
constexpr size_t kTempUnique = 6;

// The temporary files being written and the guarded paths, where a signal handler can
// find them: fixed tables of plain bytes, since a handler may neither allocate nor lock.
// A slot is claimed (Filling) before its file exists, so that a handler on another
// thread waits for the name rather than missing a file just made. The handler first
// closes every free slot: a claim after that fails, and makes nothing the handler
// would miss.
enum SlotState : int { kFree, kFilling, kHeld, kTaken, kClosed };
constexpr int kSlotsClosed = -2;  // a claim's answer once the handler has begun

struct TempSlot {
  std::atomic<int> state{kFree};
  int folder = -1;
  char name[NAME_MAX + 1];
};
constexpr size_t kTempSlots = 16;
TempSlot g_temp_slots[kTempSlots];

struct GuardSlot {
  std::atomic<int> state{kFree};
  char path[PATH_MAX];
};
constexpr size_t kGuardSlots = 16;
GuardSlot g_guard_slots[kGuardSlots];

constexpr int kEndingSignals[] = {SIGTERM, SIGINT, SIGHUP};

static_assert(std::atomic<int>::is_always_lock_free, "a signal handler reads the slots");

// Blocks the ending signals on this thread while a slot is claimed and filled, so that
// no handler runs here in between.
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

// A free slot, now Filling; -1 when none is free (more at once than any program writes:
// only the signal cleanup misses it), kSlotsClosed once a handler has begun.
template <typename Slot, size_t N>
int claim_slot(Slot (&slots)[N]) {
  bool closed = false;
  for (size_t i = 0; i < N; ++i) {
    int expected = kFree;
    if (slots[i].state.compare_exchange_strong(expected, kFilling)) return static_cast<int>(i);
    closed = closed || expected == kClosed;
  }
  return closed ? kSlotsClosed : -1;
}

// Frees a Held slot. One that a handler on another thread has taken ends with the
// program: wait for that.
template <typename Slot, size_t N>
void release_slot(Slot (&slots)[N], int slot) {
  if (slot < 0) return;
  int expected = kHeld;
  if (slots[slot].state.compare_exchange_strong(expected, kFree)) return;
  for (;;) ::pause();
}

// In the handler: closes every free slot, then takes each held one (waiting for one
// being filled: that is on a thread that holds the ending signals blocked, so not this
// one, and its name comes within a system call). True for a slot taken.
template <typename Slot>
bool close_or_take(Slot& slot) {
  for (;;) {
    int state = slot.state.load();
    if (state == kFilling) continue;
    if (state == kFree && slot.state.compare_exchange_strong(state, kClosed)) return false;
    if (state == kHeld && slot.state.compare_exchange_strong(state, kTaken)) return true;
    if (state == kClosed || state == kTaken) return false;
  }
}

template <typename Slot, size_t N>
void close_free_slots(Slot (&slots)[N]) {
  for (Slot& slot : slots) {
    int expected = kFree;
    slot.state.compare_exchange_strong(expected, kClosed);
  }
}

// Only async-signal-safe steps: lock-free atomics, unlinkat, unlink, rmdir and raise.
extern "C" void remove_temporaries_and_end(int sig) {
  const int saved = errno;
  close_free_slots(g_temp_slots);
  close_free_slots(g_guard_slots);
  for (TempSlot& slot : g_temp_slots)
    if (close_or_take(slot)) ::unlinkat(slot.folder, slot.name, 0);
  bool taken[kGuardSlots] = {};
  for (size_t i = 0; i < kGuardSlots; ++i)
    if ((taken[i] = close_or_take(g_guard_slots[i]))) ::unlink(g_guard_slots[i].path);
  // Folders last, the latest first: an inner folder is guarded after the one holding it.
  for (size_t i = kGuardSlots; i-- > 0;)
    if (taken[i]) ::rmdir(g_guard_slots[i].path);
  errno = saved;
  // The handler was reset on entry: the signal, raised again, ends the program as it
  // would have (it is delivered as soon as this handler returns).
  ::raise(sig);
}

// Six characters for a temporary file's name, from the kernel's random bytes.
std::string unique_part() {
  static constexpr char kChars[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[kTempUnique] = {};
  if (::getrandom(bytes, sizeof bytes, 0) != ssize_t(sizeof bytes)) {
    static std::atomic<unsigned> counter{0};
    const unsigned mix = unsigned(::getpid()) * 2654435761u + counter++;
    for (size_t i = 0; i < kTempUnique; ++i) bytes[i] = static_cast<unsigned char>(mix >> (4 * i));
  }
  std::string out;
  for (unsigned char b : bytes) out += kChars[b % (sizeof kChars - 1)];
  return out;
}

}  // namespace

void RemoveTemporaryFilesOnSignals() {
  struct sigaction action {};
  action.sa_handler = remove_temporaries_and_end;
  sigemptyset(&action.sa_mask);
  for (int sig : kEndingSignals) sigaddset(&action.sa_mask, sig);
  action.sa_flags = SA_RESETHAND;
  for (int sig : kEndingSignals) {
    // Started under nohup, or as a background job: that signal was meant not to end it.
    struct sigaction before {};
    if (::sigaction(sig, nullptr, &before) == 0 && !(before.sa_flags & SA_SIGINFO) &&
        before.sa_handler == SIG_IGN)
      continue;
    ::sigaction(sig, &action, nullptr);
  }
}

RemovedOnSignal::RemovedOnSignal(std::string path) {
  std::error_code ec;
  const std::filesystem::path whole = std::filesystem::absolute(path, ec);
  if (!ec) path = whole.lexically_normal().string();
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path.size() >= PATH_MAX) return;
  const EndingSignalsHeld held;
  slot_ = claim_slot(g_guard_slots);
  if (slot_ < 0) {
    slot_ = -1;
    return;
  }
  GuardSlot& s = g_guard_slots[slot_];
  std::memcpy(s.path, path.c_str(), path.size() + 1);
  s.state.store(kHeld);
}

RemovedOnSignal::~RemovedOnSignal() { release_slot(g_guard_slots, slot_); }

FileReplacer::FileReplacer(std::string path, std::optional<mode_t> mode) : path_(std::move(path)) {
  Target target = resolve_target(path_);
  shown_ = target.shown;
  if (target.check.kind == ReplaceCheck::Refused || target.check.kind == ReplaceCheck::NoFolder) {
    outcome_ = FileOutcome::failure(target.check.why, target.check.fault);
    return;
  }
  folder_fd_ = target.folder.release();
  name_ = target.name;
  std::string tmp;
  int made_errno = 0;
  {
    const EndingSignalsHeld held;
    signal_slot_ = claim_slot(g_temp_slots);
    if (signal_slot_ == kSlotsClosed) {
      // A signal is ending the program: a file made now might be left behind.
      made_errno = EINTR;
    } else {
      for (int tries = 0; tries < 100; ++tries) {
        tmp = name_;
        tmp.append(kTempInfix).append(unique_part());
        fd_ = ::openat(folder_fd_, tmp.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
        made_errno = errno;
        if (fd_ >= 0 || made_errno != EEXIST) break;
      }
    }
    if (signal_slot_ >= 0) {
      TempSlot& s = g_temp_slots[signal_slot_];
      if (fd_ >= 0 && tmp.size() < sizeof s.name) {
        s.folder = folder_fd_;
        std::memcpy(s.name, tmp.c_str(), tmp.size() + 1);
        s.state.store(kHeld);
      } else {
        s.state.store(kFree);
        signal_slot_ = -1;
      }
    } else {
      signal_slot_ = -1;
    }
  }
  if (fd_ < 0) {
    outcome_ = fault_outcome(WriteFault::CannotCreate, shown_, std::strerror(made_errno));
    return;
  }
  tmp_ = tmp;
  // Made private (0600): now the mode it is to have.
  if (!mode)
    mode = target.check.kind == ReplaceCheck::File ? target.mode : 0666 & ~current_umask();
  ::fchmod(fd_, *mode & 07777);
  buffer_.reserve(kWriteBuffer);
}

FileReplacer::~FileReplacer() {
  if (fd_ >= 0) ::close(fd_);
  if (!tmp_.empty()) ::unlinkat(folder_fd_, tmp_.c_str(), 0);
  release_slot(g_temp_slots, signal_slot_);
  if (folder_fd_ >= 0) ::close(folder_fd_);
}

FileOutcome FileReplacer::fail(WriteFault::Kind kind, const std::string& path,
                               const std::string& why) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!tmp_.empty()) ::unlinkat(folder_fd_, tmp_.c_str(), 0);
  tmp_.clear();
  release_slot(g_temp_slots, std::exchange(signal_slot_, -1));
  outcome_ = fault_outcome(kind, path, why);
  return outcome_;
}

FileOutcome FileReplacer::fail(WriteFault::Kind kind, int err) {
  return fail(kind, shown_, std::strerror(err));
}

bool FileReplacer::write_all(const uint8_t* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd_, data + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(WriteFault::CannotWrite, errno);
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
  if (::fsync(fd_) != 0) return fail(WriteFault::CannotWrite, errno);
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) return fail(WriteFault::CannotWrite, errno);
  // Whatever came in the file's place while it was written is judged again; the rename
  // itself replaces the name, never what a link there points at.
  const Entry now = look_at(folder_fd_, name_);
  if (now.kind == Entry::Link)
    return fail(WriteFault::LinkCameIn, path_, "a link came in its place while it was written");
  if (now.kind == Entry::Other) return fail(now.fault, path_, now.why);
  if (::renameat(folder_fd_, tmp_.c_str(), folder_fd_, name_.c_str()) != 0)
    return fail(WriteFault::CannotReplace, errno);
  tmp_.clear();
  release_slot(g_temp_slots, std::exchange(signal_slot_, -1));
  return outcome_;
}

bool IsTemporaryFileOf(std::string_view name, std::string_view final_name) {
  return name.size() == final_name.size() + kTempInfix.size() + kTempUnique &&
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
