#pragma once
// An X server of the test's own: Xvfb on a free display number (-displayfd), and a
// top-level window that records the keys it receives.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace kovo::test {

class XvfbServer {
 public:
  XvfbServer() {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      const std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-noreset", "-screen",
             "0", "320x240x24", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    char c = 0;
    while (poll(&p, 1, 15000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
  }
  ~XvfbServer() { stop(); }
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  const std::string& display() const { return display_; }  // "" when it did not start
  void stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }
  // Switches the keyboard layout ("us", "de"...).
  bool set_layout(const std::string& layout) {
    const std::string cmd = "setxkbmap -display " + display_ + " " + layout;
    return std::system(cmd.c_str()) == 0;
  }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// A mapped top-level window with a title; keys() gives one token per key press: the
// text it types, or the key's name for keys that type nothing or are on the keypad,
// with "C-" in front while Control is down.
class KeyWindow {
 public:
  KeyWindow(const std::string& display, const std::string& title) {
    dpy_ = XOpenDisplay(display.c_str());
    if (!dpy_) return;
    win_ = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), 0, 0, 100, 100, 0, 0, 0);
    XStoreName(dpy_, win_, title.c_str());
    XChangeProperty(dpy_, win_, XInternAtom(dpy_, "_NET_WM_NAME", False),
                    XInternAtom(dpy_, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.data()), int(title.size()));
    XSelectInput(dpy_, win_, KeyPressMask | StructureNotifyMask);
    XMapWindow(dpy_, win_);
    XEvent e;
    do XNextEvent(dpy_, &e);
    while (e.type != MapNotify);
  }
  ~KeyWindow() {
    if (dpy_) XCloseDisplay(dpy_);
  }
  bool ok() const { return dpy_ != nullptr; }
  void take_focus() {
    XSetInputFocus(dpy_, win_, RevertToParent, CurrentTime);
    XSync(dpy_, False);
  }
  std::vector<std::string> keys() {
    std::vector<std::string> out;
    // The sender waited for the server; a short quiet time catches what is in flight.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(150);
    while (std::chrono::steady_clock::now() < end) {
      XSync(dpy_, False);
      while (XPending(dpy_)) {
        XEvent e;
        XNextEvent(dpy_, &e);
        if (e.type == KeyPress) out.push_back(token(e.xkey));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return out;
  }

 private:
  static std::string token(XKeyEvent& k) {
    char buf[16] = {};
    KeySym sym = NoSymbol;
    const int n = XLookupString(&k, buf, sizeof buf - 1, &sym, nullptr);
    const std::string ctrl = (k.state & ControlMask) ? "C-" : "";
    const bool printable = n == 1 && uint8_t(buf[0]) >= 0x20 && uint8_t(buf[0]) != 0x7f;
    if (printable && !IsKeypadKey(sym) && !ctrl.size()) {
      // Latin-1 byte as UTF-8
      const uint8_t b = uint8_t(buf[0]);
      if (b < 0x80) return std::string(1, char(b));
      return std::string{char(0xc0 | (b >> 6)), char(0x80 | (b & 0x3f))};
    }
    const char* name = XKeysymToString(sym);
    return ctrl + (name ? name : "?");
  }
  Display* dpy_ = nullptr;
  Window win_ = 0;
};

}  // namespace kovo::test
