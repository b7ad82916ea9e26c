// main() for tests of windows: one QApplication for the whole test program, under the
// offscreen platform unless the environment names another. Link the object library
// kit_widgets_test_main into a test (kovo_add_test(... LIBS ... kit_widgets_test_main))
// and it replaces gtest's own main.
#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
