// X11 backend of the keystroke layer.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#define XK_PUBLISHING
#define XK_LATIN2
#define XK_LATIN9
#define XK_CURRENCY
#define XK_TECHNICAL
#include <X11/keysym.h>

#include <array>
#include <bit>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "keys.h"

namespace kovo::keys {

namespace {

// Xlib's default handlers end the process; these keep it running. An I/O error also
// marks the display lost (through the per-display exit handler below).
int ignore_error(Display*, XErrorEvent*) { return 0; }
int ignore_io_error(Display*) { return 0; }

void install_handlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    XSetErrorHandler(ignore_error);
    XSetIOErrorHandler(ignore_io_error);
  });
}

// Keysyms of the Windows-1252 characters outside Latin-1 that have a legacy keysym;
// every other character is tried as its Unicode keysym as well.
KeySym legacy_keysym(char32_t c) {
  switch (c) {
    case 0x20ac: return XK_EuroSign;
    case 0x0160: return XK_Scaron;
    case 0x0161: return XK_scaron;
    case 0x017d: return XK_Zcaron;
    case 0x017e: return XK_zcaron;
    case 0x0152: return XK_OE;
    case 0x0153: return XK_oe;
    case 0x0178: return XK_Ydiaeresis;
    case 0x201a: return XK_singlelowquotemark;
    case 0x201e: return XK_doublelowquotemark;
    case 0x2026: return XK_ellipsis;
    case 0x2020: return XK_dagger;
    case 0x2021: return XK_doubledagger;
    case 0x2030: return XK_permille;
    case 0x2018: return XK_leftsinglequotemark;
    case 0x2019: return XK_rightsinglequotemark;
    case 0x201c: return XK_leftdoublequotemark;
    case 0x201d: return XK_rightdoublequotemark;
    case 0x2013: return XK_endash;
    case 0x2014: return XK_emdash;
    case 0x2122: return XK_trademark;
    case 0x0192: return XK_function;
    default: return NoSymbol;
  }
}

KeySym key_keysym(Key k) {
  static constexpr std::array<KeySym, 47> table = {
      XK_BackSpace, XK_Tab, XK_Return, XK_Pause, XK_Escape, XK_space,
      XK_Shift_L, XK_Control_L, XK_Alt_L,
      XK_Home, XK_End, XK_Up, XK_Down, XK_Left, XK_Right, XK_Prior, XK_Next, XK_Insert,
      XK_Delete,
      XK_KP_0, XK_KP_1, XK_KP_2, XK_KP_3, XK_KP_4, XK_KP_5, XK_KP_6, XK_KP_7, XK_KP_8, XK_KP_9,
      XK_KP_Multiply, XK_KP_Add, XK_KP_Separator, XK_KP_Subtract, XK_KP_Decimal, XK_KP_Divide,
      XK_F1, XK_F2, XK_F3, XK_F4, XK_F5, XK_F6, XK_F7, XK_F8, XK_F9, XK_F10, XK_F11, XK_F12};
  return table[size_t(k)];
}

class X11Keyboard : public Keyboard {
 public:
  explicit X11Keyboard(Display* d) : dpy_(d) {
    XSetIOErrorExitHandler(dpy_, &X11Keyboard::lost, this);
    root_ = DefaultRootWindow(dpy_);
    a_client_list_ = XInternAtom(dpy_, "_NET_CLIENT_LIST", False);
    a_net_name_ = XInternAtom(dpy_, "_NET_WM_NAME", False);
    a_utf8_ = XInternAtom(dpy_, "UTF8_STRING", False);
    a_active_ = XInternAtom(dpy_, "_NET_ACTIVE_WINDOW", False);
    a_supported_ = XInternAtom(dpy_, "_NET_SUPPORTED", False);
    refresh_layout();
  }
  ~X11Keyboard() override {
    if (xkb_) XkbFreeKeyboard(xkb_, 0, True);
    // A lost display's connection is only closed, nothing more is sent on it.
    XCloseDisplay(dpy_);
  }

  bool connected() const override { return !lost_; }

  WindowId find_window(const std::string& title) override {
    if (lost_) return 0;
    std::vector<Window> candidates = windows_property(root_, a_client_list_);
    if (candidates.empty()) collect_children(root_, 3, candidates);
    for (Window w : candidates)
      if (!lost_ && title_of(w) == std::optional<std::string>(title)) return w;
    return 0;
  }

  bool activate(WindowId window, int wait_ms) override {
    if (lost_) return false;
    const Window w = Window(window);
    if (supports(a_active_)) {
      XEvent e{};
      e.xclient.type = ClientMessage;
      e.xclient.window = w;
      e.xclient.message_type = a_active_;
      e.xclient.format = 32;
      e.xclient.data.l[0] = 2;  // a request on the user's behalf
      e.xclient.data.l[1] = CurrentTime;
      XSendEvent(dpy_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    } else {
      XMapRaised(dpy_, w);
      XSync(dpy_, False);
      XSetInputFocus(dpy_, w, RevertToParent, CurrentTime);
    }
    XSync(dpy_, False);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    for (;;) {
      if (lost_) return false;
      if (has_focus(w)) return true;
      if (std::chrono::steady_clock::now() >= end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  void refresh_layout() override {
    if (lost_) return;
    if (xkb_) XkbFreeKeyboard(xkb_, 0, True);
    xkb_ = XkbGetMap(dpy_, XkbAllClientInfoMask, XkbUseCoreKbd);
    XkbStateRec state{};
    group_ = XkbGetState(dpy_, XkbUseCoreKbd, &state) == Success ? state.group : 0;
    level3_mask_ = modifier_mask_of(XK_ISO_Level3_Shift);
    numlock_mask_ = modifier_mask_of(XK_Num_Lock);
  }

  std::optional<Chord> chord(Key key) override { return find(key_keysym(key)); }

  std::optional<Chord> chord(char32_t c) override {
    KeySym sym = NoSymbol;
    if ((c >= 0x20 && c <= 0x7e) || (c >= 0xa0 && c <= 0xff)) sym = KeySym(c);
    else sym = legacy_keysym(c);
    if (sym != NoSymbol)
      if (auto ch = find(sym)) return ch;
    if (c >= 0x100) return find(KeySym(0x01000000 | c));
    return std::nullopt;
  }

  void modifier(Key key, bool down) override {
    if (const auto ch = find(key_keysym(key))) send(ch->keycode, down);
  }

  void tap(const Chord& c, bool add_levels) override {
    const bool numlock = c.numlock && !numlock_on();
    std::optional<Chord> shift, altgr, num;
    if (add_levels && c.shift) shift = find(XK_Shift_L);
    if (add_levels && c.altgr) altgr = find(XK_ISO_Level3_Shift);
    if (numlock) num = find(XK_Num_Lock);
    if (num) toggle(num->keycode);
    if (shift) send(shift->keycode, true);
    if (altgr) send(altgr->keycode, true);
    send(c.keycode, true);
    send(c.keycode, false);
    if (altgr) send(altgr->keycode, false);
    if (shift) send(shift->keycode, false);
    if (num) toggle(num->keycode);
  }

  void flush() override {
    if (!lost_) XSync(dpy_, False);
  }

 private:
  static void lost(Display*, void* self) { static_cast<X11Keyboard*>(self)->lost_ = true; }

  void send(uint32_t keycode, bool down) {
    if (!lost_) XTestFakeKeyEvent(dpy_, keycode, down ? True : False, CurrentTime);
  }
  void toggle(uint32_t keycode) {
    send(keycode, true);
    send(keycode, false);
  }

  bool numlock_on() {
    XkbStateRec state{};
    if (lost_ || XkbGetState(dpy_, XkbUseCoreKbd, &state) != Success) return false;
    return (state.locked_mods & numlock_mask_) != 0;
  }

  unsigned modifier_mask_of(KeySym sym) {
    if (!xkb_ || !xkb_->map) return 0;
    for (int kc = xkb_->min_key_code; kc <= xkb_->max_key_code; ++kc)
      for (int g = 0; g < XkbKeyNumGroups(xkb_, kc); ++g)
        for (int l = 0; l < XkbKeyGroupWidth(xkb_, kc, g); ++l)
          if (XkbKeySymEntry(xkb_, kc, l, g) == sym && xkb_->map->modmap[kc]) 
            return xkb_->map->modmap[kc];
    return 0;
  }

  // The key with the fewest levels that gives `sym` in the current group.
  std::optional<Chord> find(KeySym sym) {
    if (!xkb_ || !xkb_->map || sym == NoSymbol) return std::nullopt;
    std::optional<Chord> best;
    int best_cost = 99;
    for (int kc = xkb_->min_key_code; kc <= xkb_->max_key_code; ++kc) {
      const int groups = XkbKeyNumGroups(xkb_, kc);
      if (groups == 0) continue;
      const int g = int(group_) < groups ? int(group_) : 0;
      for (int l = 0; l < XkbKeyGroupWidth(xkb_, kc, g); ++l) {
        if (XkbKeySymEntry(xkb_, kc, l, g) != sym) continue;
        const auto mods = level_mods(kc, g, l);
        if (!mods) continue;
        Chord c;
        c.keycode = uint32_t(kc);
        unsigned m = *mods;
        c.shift = m & ShiftMask;
        c.altgr = level3_mask_ && (m & level3_mask_);
        c.numlock = numlock_mask_ && (m & numlock_mask_);
        if (c.shift) m &= ~unsigned(ShiftMask);
        if (c.altgr) m &= ~level3_mask_;
        if (c.numlock) m &= ~numlock_mask_;
        if (m) continue;  // needs a modifier that cannot be added here
        const int cost = int(c.shift) + 2 * int(c.altgr) + int(c.numlock);
        if (cost < best_cost) {
          best = c;
          best_cost = cost;
        }
      }
    }
    return best;
  }

  // The modifiers that select level `l` of key `kc` in group `g`; none when no map
  // entry does.
  std::optional<unsigned> level_mods(int kc, int g, int l) {
    if (l == 0) return 0u;
    const XkbKeyTypePtr type = XkbKeyKeyType(xkb_, kc, g);
    std::optional<unsigned> best;
    for (int i = 0; i < type->map_count; ++i) {
      const XkbKTMapEntryRec& e = type->map[i];
      if (!e.active || e.level != l) continue;
      const unsigned m = e.mods.mask;
      if (m & LockMask) continue;
      if (!best || std::popcount(m) < std::popcount(*best)) best = m;
    }
    return best;
  }

  bool supports(Atom atom) {
    for (Window a : windows_property(root_, a_supported_, XA_ATOM))
      if (a == atom) return true;
    return false;
  }

  bool has_focus(Window w) {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(dpy_, &focus, &revert);
    // The focus may rest on a child of the window.
    for (int depth = 0; focus != None && focus != PointerRoot && depth < 16; ++depth) {
      if (focus == w) return true;
      Window root = 0, parent = 0, *children = nullptr;
      unsigned n = 0;
      if (!XQueryTree(dpy_, focus, &root, &parent, &children, &n)) return false;
      if (children) XFree(children);
      if (parent == root || parent == 0) return false;
      focus = parent;
    }
    return false;
  }

  std::vector<Window> windows_property(Window w, Atom property, Atom type = XA_WINDOW) {
    std::vector<Window> out;
    Atom actual = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy_, w, property, 0, 65536, False, type, &actual, &format, &n,
                           &after, &data) == Success &&
        data) {
      if (actual == type && format == 32) {
        const auto* items = reinterpret_cast<const unsigned long*>(data);
        out.assign(items, items + n);
      }
      XFree(data);
    }
    return out;
  }

  void collect_children(Window w, int depth, std::vector<Window>& out) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(dpy_, w, &root, &parent, &children, &n)) return;
    std::vector<Window> list(children, children + n);
    if (children) XFree(children);
    for (Window c : list) {
      out.push_back(c);
      if (depth > 1) collect_children(c, depth - 1, out);
    }
  }

  std::optional<std::string> title_of(Window w) {
    Atom actual = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy_, w, a_net_name_, 0, 4096, False, a_utf8_, &actual, &format, &n,
                           &after, &data) == Success &&
        data) {
      std::optional<std::string> t;
      if (actual == a_utf8_ && format == 8) t = std::string(reinterpret_cast<char*>(data), n);
      XFree(data);
      if (t) return t;
    }
    XTextProperty prop{};
    if (!XGetWMName(dpy_, w, &prop) || !prop.value) return std::nullopt;
    std::optional<std::string> t;
    if (prop.encoding == XA_STRING) {  // Latin-1
      std::string s;
      for (unsigned long i = 0; i < prop.nitems; ++i) {
        const unsigned char b = prop.value[i];
        if (b < 0x80) s += char(b);
        else {
          s += char(0xc0 | (b >> 6));
          s += char(0x80 | (b & 0x3f));
        }
      }
      t = s;
    } else if (prop.encoding == a_utf8_) {
      t = std::string(reinterpret_cast<char*>(prop.value), prop.nitems);
    } else {
      char** list = nullptr;
      int count = 0;
      if (Xutf8TextPropertyToTextList(dpy_, &prop, &list, &count) >= Success && list) {
        if (count > 0) t = std::string(list[0]);
        XFreeStringList(list);
      }
    }
    XFree(prop.value);
    return t;
  }

  Display* dpy_;
  Window root_ = 0;
  bool lost_ = false;
  XkbDescPtr xkb_ = nullptr;
  unsigned group_ = 0;
  unsigned level3_mask_ = 0;
  unsigned numlock_mask_ = 0;
  Atom a_client_list_, a_net_name_, a_utf8_, a_active_, a_supported_;
};

}  // namespace

std::unique_ptr<Keyboard> OpenX11Keyboard(std::string& why) {
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) {
    why = "no X display (DISPLAY is not set)";
    return nullptr;
  }
  install_handlers();
  Display* d = XOpenDisplay(name);
  if (!d) {
    why = std::string("cannot open the X display ") + name;
    return nullptr;
  }
  int event = 0, error = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(d, &event, &error, &major, &minor)) {
    why = std::string("the X display ") + name + " has no XTEST extension";
    XCloseDisplay(d);
    return nullptr;
  }
  int opcode = 0;
  major = XkbMajorVersion;
  minor = XkbMinorVersion;
  if (!XkbQueryExtension(d, &opcode, &event, &error, &major, &minor)) {
    why = std::string("the X display ") + name + " has no XKB extension";
    XCloseDisplay(d);
    return nullptr;
  }
  return std::make_unique<X11Keyboard>(d);
}

}  // namespace kovo::keys
