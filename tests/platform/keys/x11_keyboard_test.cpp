// The X11 keyboard's window lookup and activation on an X server of the test's own.
#include <gtest/gtest.h>

#include <cstdlib>

#include "keys.h"
#include "xvfb_server.h"

namespace kovo::keys {
namespace {

class X11Windows : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(xvfb.display().empty()) << "Xvfb did not start";
    setenv("DISPLAY", xvfb.display().c_str(), 1);
    std::string why;
    kb = OpenX11Keyboard(why);
    ASSERT_TRUE(kb) << why;
    dpy = XOpenDisplay(xvfb.display().c_str());
    ASSERT_TRUE(dpy);
  }
  void TearDown() override {
    if (dpy) XCloseDisplay(dpy);
  }
  // A window with only the old WM_NAME title (Latin-1), mapped or not.
  Window window(const char* latin1_title, bool mapped) {
    const Window w = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 50, 50, 0, 0, 0);
    XStoreName(dpy, w, latin1_title);
    if (mapped) XMapWindow(dpy, w);
    XSync(dpy, False);
    return w;
  }
  test::XvfbServer xvfb;
  std::unique_ptr<Keyboard> kb;
  Display* dpy = nullptr;
};

TEST_F(X11Windows, TitlesMatchExactlyInUtf8) {
  const Window w = window("Cabina \xe9", true);  // "Cabina é" in Latin-1
  window("Cabina", true);
  EXPECT_EQ(kb->find_window("Cabina \xc3\xa9"), w);
  EXPECT_EQ(kb->find_window("cabina \xc3\xa9"), 0u);
  EXPECT_EQ(kb->find_window("Cabina \xc3"), 0u);
}

TEST_F(X11Windows, AWindowThatIsNotShownIsShownAndFocused) {
  const Window w = window("Sim", false);
  ASSERT_TRUE(kb->activate(kb->find_window("Sim"), 100));
  XWindowAttributes a{};
  XGetWindowAttributes(dpy, w, &a);
  EXPECT_EQ(a.map_state, IsViewable);
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(dpy, &focus, &revert);
  EXPECT_EQ(focus, w);
}

TEST_F(X11Windows, AGoneWindowDoesNotTakeTheFocusAndNothingEnds) {
  const Window w = window("Sim", true);
  XDestroyWindow(dpy, w);
  XSync(dpy, False);
  EXPECT_FALSE(kb->activate(w, 50));  // the X errors are not fatal
  EXPECT_TRUE(kb->connected());
}

}  // namespace
}  // namespace kovo::keys
