// A signal that ends the program on one thread while another thread is making a
// temporary file still removes that file. mkstemp is taken over here (calls from the
// library linked into this program come to it): once armed, it signals the waiting
// thread just after the file is made and lets the caller go on only once that thread is
// in its handler, so the handler meets the file before it is noted.
#include <dlfcn.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "replace_file.h"
#include "temp_folder.h"

namespace {

std::atomic<pid_t> g_thread_to_signal{0};  // 0: mkstemp only makes the file

// Whether thread `tid` of this process is running (not waiting): it is in its handler.
bool thread_running(pid_t tid) {
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string text;
  std::getline(stat, text);
  const size_t paren = text.rfind(')');
  return paren != std::string::npos && paren + 2 < text.size() && text[paren + 2] == 'R';
}

}  // namespace

extern "C" int mkstemp(char* name_template) {
  using Mkstemp = int (*)(char*);
  static const auto real = reinterpret_cast<Mkstemp>(::dlsym(RTLD_NEXT, "mkstemp"));
  const int fd = real(name_template);
  const pid_t tid = g_thread_to_signal.load();
  if (fd < 0 || tid == 0) return fd;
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
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir.path())) left.push_back(e.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{"a.ini"});
}

}  // namespace
}  // namespace kovo
