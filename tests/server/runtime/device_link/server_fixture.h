#pragma once
// A kovo process of the device-link tests: its own folder and port on 127.0.0.1, its
// presence line once a second, ended with SIGTERM (and checked to end cleanly) when the
// test is done.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kovo_process.h"
#include "kovp_test_support.h"
#include "lending_pair.h"
#include "temp_folder.h"

namespace kovo::test {

// What a forged subscription may bring its victim in 10 s: the answer and a ping a round.
inline constexpr uint64_t kAnswerAndPings = 16 * 1024;

// Variables added to a server's environment.
using Env = std::vector<std::pair<std::string, std::string>>;

struct Server {
  // `settings` after the port's line; `script`, when given, is the text of cockpit.txt,
  // which CONFIG_FILE then names.
  explicit Server(const std::string& settings, const std::string& script = "",
                  Env env = {}, uint16_t port_number = free_port(true))
      : port(port_number) {
    std::string more = "KOVP_PORT=" + std::to_string(port) + "\n";
    if (!script.empty()) {
      dir.write("cockpit.txt", script);
      more += "CONFIG_FILE=cockpit.txt\n";
    }
    kovo = StartLendingServer(dir, more + settings, std::move(env));
  }
  ~Server() {
    kovo->signal(SIGTERM);
    EXPECT_TRUE(kovo->wait_for_clean_exit()) << kovo->stderr_text();
  }
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  bool serving() {
    return PumpUntil([&] { return AnswersFreshClient(port); }, 30000);
  }
  // How many lines of the log hold `part`, from line `from` on.
  size_t count_part(const std::string& part, size_t from = 0) {
    const auto& lines = kovo->lines();
    return size_t(std::count_if(lines.begin() + ptrdiff_t(std::min(from, lines.size())),
                                lines.end(), [&](const std::string& l) {
                                  return l.find(part) != std::string::npos;
                                }));
  }
  bool logged_part(const std::string& part, size_t from = 0) { return count_part(part, from) > 0; }
  std::string log() { return ::testing::PrintToString(kovo->lines()); }
  std::string address() const { return "127.0.0.1:" + std::to_string(port); }

  TempFolder dir;
  uint16_t port;
  std::unique_ptr<KovoProcess> kovo;
};

}  // namespace kovo::test
