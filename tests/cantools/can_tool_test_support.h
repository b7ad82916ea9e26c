#pragma once
// What the CAN tool tests share: the dark theme for the whole run, gateway frames, and
// running the event loop until a condition holds.
#include <QApplication>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <thread>
#include <vector>

#include "can_frame.h"
#include "theme.h"

namespace kovo {

class ThemeEnv : public ::testing::Environment {
 public:
  void SetUp() override { theme_.emplace(*qApp); }
  void TearDown() override { theme_.reset(); }
  std::optional<Theme> theme_;
};

// A gateway datagram of `kind` from or to `device`, frame type `type`.
inline std::vector<uint8_t> frame(uint8_t kind, uint16_t device, uint8_t type,
                                  std::array<uint8_t, 8> data) {
  const TCanFrame f = build_can_frame(kind, uint32_t(device) << 8 | type, 8, data);
  return {f.begin(), f.end()};
}

template <class F>
bool run_until(F done, int limit_ms = 5000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace kovo
