// What a signal that ends the program removes. A temporary file being made on one
// thread while another thread handles the signal is still removed: openat is taken over
// here (calls from the library linked into this program come to it); once armed, it
// signals the waiting thread just after the file is made and lets the caller go on only
// once that thread is in its handler, so the handler meets the file before it is noted.
// unlink and unlinkat are taken over too: once armed, the handler's removal of a
// temporary file lets another thread start a writer before it goes on.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "replace_file.h"
#include "temp_folder.h"

namespace {

std::atomic<pid_t> g_thread_to_signal{0};  // 0: openat only makes the file

// Whether thread `tid` of this process is running (not waiting): it is in its handler.
bool thread_running(pid_t tid) {
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string text;
  std::getline(stat, text);
  const size_t paren = text.rfind(')');
  return paren != std::string::npos && paren + 2 < text.size() && text[paren + 2] == 'R';
}

std::atomic<bool> g_hold_handler{false};  // the handler's next removal waits for...
std::atomic<bool> g_late_writer_go{false};  // ...a writer started on another thread
std::atomic<bool> g_late_writer_done{false};

bool is_temporary_name(const char* path) {
  return std::string_view(path).find(".tmp-") != std::string_view::npos;
}

// In the handler: lets the late writer run to the end of its start (or 20 s pass).
void let_the_late_writer_start(const char* path) {
  if (!is_temporary_name(path) || !g_hold_handler.exchange(false)) return;
  g_late_writer_go = true;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!g_late_writer_done && std::chrono::steady_clock::now() < deadline) {
  }
}

}  // namespace

extern "C" int unlinkat(int folder, const char* path, int flags) {
  using Unlinkat = int (*)(int, const char*, int);
  static const auto real = reinterpret_cast<Unlinkat>(::dlsym(RTLD_NEXT, "unlinkat"));
  let_the_late_writer_start(path);
  return real(folder, path, flags);
}

extern "C" int unlink(const char* path) {
  using Unlink = int (*)(const char*);
  static const auto real = reinterpret_cast<Unlink>(::dlsym(RTLD_NEXT, "unlink"));
  let_the_late_writer_start(path);
  return real(path);
}

extern "C" int openat(int folder, const char* path, int flags, ...) {
  using Openat = int (*)(int, const char*, int, ...);
  static const auto real = reinterpret_cast<Openat>(::dlsym(RTLD_NEXT, "openat"));
  mode_t mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list args;
    va_start(args, flags);
    mode = static_cast<mode_t>(va_arg(args, int));
    va_end(args);
  }
  const int fd = real(folder, path, flags, mode);
  const pid_t tid = g_thread_to_signal.load();
  if (fd < 0 || tid == 0 || !(flags & O_CREAT) || !is_temporary_name(path)) return fd;
  ::syscall(SYS_tgkill, ::getpid(), tid, SIGTERM);
  // On until that thread stays in its handler: one that does not wait for this file has
  // ended the program by then.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    if (thread_running(tid)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (thread_running(tid)) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return fd;
}

namespace kovo {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

void write_while_another_thread_is_signalled(const std::string& path) {
  RemoveTemporaryFilesOnSignals();
  std::atomic<pid_t> waiting{0};
  std::thread([&waiting] {
    waiting = pid_t(::syscall(SYS_gettid));
    for (;;) ::pause();
  }).detach();
  while (waiting == 0) std::this_thread::yield();
  g_thread_to_signal = waiting.load();
  FileReplacer file(path);
  // The handler ends the program in a moment; still here long after, it never will.
  std::this_thread::sleep_for(std::chrono::seconds(20));
  std::_Exit(0);
}

TEST(ReplaceFileDeathTest, ASignalHandledOnAnotherThreadWhileTheTemporaryFileIsMadeRemovesIt) {
  // Forked as it stands (the default style), so that the child writes in this folder.
  test::TempFolder dir;
  const std::string path = dir.write("a.ini", "old\r\n");
  EXPECT_EXIT(write_while_another_thread_is_signalled(path), testing::KilledBySignal(SIGTERM), "");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"a.ini"});
}

// The handler, busy removing one temporary file, lets another thread start a writer: the
// slot that writer would claim was looked at already, so once claimed its file would be
// missed. The handler closes the free slots first, and the late writer makes nothing.
void start_a_writer_while_the_handler_runs(const test::TempFolder& dir) {
  RemoveTemporaryFilesOnSignals();
  auto first = std::make_unique<FileReplacer>(dir.file("first.ini"));  // the first slot
  FileReplacer held(dir.file("held.ini"));                              // the second
  first.reset();  // the first slot is free again when the handler looks at it
  std::thread([&dir] {
    while (!g_late_writer_go) std::this_thread::yield();
    FileReplacer late(dir.file("late.ini"));
    g_late_writer_done = true;
    for (;;) ::pause();
  }).detach();
  g_hold_handler = true;
  ::raise(SIGTERM);
  std::this_thread::sleep_for(std::chrono::seconds(20));
  std::_Exit(0);
}

TEST(ReplaceFileDeathTest, AWriterStartedWhileTheHandlerRunsLeavesNoFile) {
  test::TempFolder dir;
  EXPECT_EXIT(start_a_writer_while_the_handler_runs(dir), testing::KilledBySignal(SIGTERM), "");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{});
}

// Started under nohup (SIGHUP ignored) or as a background job of a shell that is not
// interactive (SIGINT ignored), the program goes on through that signal.
TEST(ReplaceFileDeathTest, ASignalIgnoredAtStartStaysIgnored) {
  for (const int sig : {SIGHUP, SIGINT}) {
    test::TempFolder dir;
    const auto write_through = [&dir](int ignored) {
      ::signal(ignored, SIG_IGN);
      RemoveTemporaryFilesOnSignals();
      FileReplacer file(dir.file("out.vxs"));
      file.write(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>("new"), 3));
      ::raise(ignored);
      std::_Exit(file.commit().ok ? 0 : 1);
    };
    EXPECT_EXIT(write_through(sig), testing::ExitedWithCode(0), "") << sig;
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"out.vxs"}) << sig;
  }
}

// config_kovo's batch folder: the guarded files go, then the guarded folders that are
// empty then, inner ones first. What nobody registered stays, and so does its folder.
void end_with_guards(const test::TempFolder& dir) {
  RemoveTemporaryFilesOnSignals();
  const RemovedOnSignal batch(dir.file("batch"));
  const RemovedOnSignal inner(dir.file("batch/inner/"));
  const RemovedOnSignal grouped(dir.file("batch/Config_kovo.tmp"));
  const RemovedOnSignal deep(dir.file("batch/inner/part.txt"));
  const RemovedOnSignal other(dir.file("other"));
  { const RemovedOnSignal released(dir.file("released.txt")); }
  FileReplacer writing(dir.file("batch/inner/out.vxs"));  // its temporary goes first
  ::kill(::getpid(), SIGTERM);
  std::this_thread::sleep_for(std::chrono::seconds(20));
  std::_Exit(0);
}

TEST(RemovedOnSignalDeathTest, ASignalRemovesTheGuardedFilesAndThenTheirEmptyFolders) {
  test::TempFolder dir;
  dir.write("batch/Config_kovo.tmp", "grouped sources");
  dir.write("batch/inner/part.txt", "part");
  dir.write("other/unregistered.txt", "kept");
  dir.write("released.txt", "kept");
  EXPECT_EXIT(end_with_guards(dir), testing::KilledBySignal(SIGTERM), "");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"other", "released.txt"}));
  EXPECT_EQ(names_in(dir.file("other")), std::vector<std::string>{"unregistered.txt"});
}

}  // namespace
}  // namespace kovo
