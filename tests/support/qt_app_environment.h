#pragma once
// The Qt application object for a whole test program: QCoreApplication where a test only
// needs the event loop and processes, QApplication where it shows widgets.
#include <gtest/gtest.h>

#include <memory>

namespace kovo::test {

template <class App>
class QtAppEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "kovo_test";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<App>(argc, argv);
  }
  void TearDown() override { app_.reset(); }

 private:
  std::unique_ptr<App> app_;
};

}  // namespace kovo::test
