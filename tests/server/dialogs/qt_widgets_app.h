#pragma once
// One QApplication for a test program of windows (the test CMake sets the offscreen
// platform).
#include <QApplication>
#include <gtest/gtest.h>

#include <memory>

namespace kovo::test {

class WidgetsApp : public ::testing::Environment {
 public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "kovo_dialogs_test";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<QApplication>(argc, argv);
  }
  void TearDown() override { app_.reset(); }

 private:
  std::unique_ptr<QApplication> app_;
};

}  // namespace kovo::test
