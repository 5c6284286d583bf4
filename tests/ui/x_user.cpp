/*
 * Acts as a user at an X display: it finds windows by title, sends them pointer and key events,
 * and reads colours back from the root window. Each public call opens its own connection and
 * closes it on return, so calls share nothing but Xlib's process-wide error handler. Calls that
 * send input first wait for the window to be mapped and then pause, since events sent before the
 * program listens would be lost. Success means that the events were sent, not that the program has
 * acted on them.
 */
#include "tests/ui/x_user.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

namespace xuser {
namespace {

using Clock = std::chrono::steady_clock;

// unique_ptr doesn't call its deleter for a null pointer, so XCloseDisplay is not reached when
// Open fails.
struct DisplayCloser {
  void operator()(Display* d) const { XCloseDisplay(d); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// A window may go away between being found and being used (a box answered meanwhile): the
// request then fails harmlessly instead of ending the test process.
int IgnoreError(Display*, XErrorEvent*) { return 0; }

// A busy server may refuse a connection for a moment: try again for up to two seconds.
DisplayPtr Open() {
  // Xlib keeps one handler for the process, not one per connection, so this one stays in force for
  // other Xlib users after the call returns.
  XSetErrorHandler(IgnoreError);
  for (int attempt = 0;; ++attempt) {
    if (Display* d = XOpenDisplay(nullptr)) return DisplayPtr(d);
    // Attempts 0 to 40 are 41 tries with 40 pauses of 50 ms between them, which makes the two
    // seconds.
    if (attempt == 40) return nullptr;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// Searches depth first and returns 0 when nothing matches. It has to go below the root's direct
// children because a window manager may put a program's window inside a frame of its own. Children
// come bottom-most first, so of two siblings with the same title the lower one is found.
Window FindMapped(Display* d, Window parent, const char* title) {
  Window root, up, *children = nullptr;
  unsigned count = 0;
  // This also fails when the parent vanished after it was listed; the branch then counts as empty
  // and the search goes on.
  if (!XQueryTree(d, parent, &root, &up, &children, &count)) return 0;
  Window found = 0;
  for (unsigned i = 0; i < count && !found; ++i) {
    XWindowAttributes a;
    XTextProperty name{};
    // The name is fetched only for viewable windows. `name` starts zeroed, so the XFree below runs
    // only when Xlib really returned a string.
    if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable &&
        XGetWMName(d, children[i], &name) && name.value) {
      // Bytes are compared with their exact length, so "File" does not match a window titled "File
      // 2".
      if (name.nitems == std::strlen(title) && std::memcmp(name.value, title, name.nitems) == 0)
        found = children[i];
    }
    if (name.value) XFree(name.value);
    if (!found) found = FindMapped(d, children[i], title);
  }
  if (children) XFree(children);
  return found;
}

Window WaitMapped(Display* d, const char* title, int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  Window w = 0;
  // The search comes before the clock, so even a timeout of 0 looks once. A result of 0 means that
  // the time ran out.
  while (!(w = FindMapped(d, DefaultRootWindow(d), title)) && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return w;
}

// Turns a pixel of the screen's own layout into 0xRRGGBB by stretching each channel to 0..255.
// With a 5-bit red mask of 0xF800 the shift is 11 and the maximum 31, so 31 becomes 255 and 16
// becomes 131.
std::uint32_t Rgb(const XImage* image, unsigned long pixel) {
  auto channel = [pixel](unsigned long mask) {
    int shift = 0;
    while (mask && !((mask >> shift) & 1)) ++shift;
    const unsigned long max = mask >> shift;
    // An empty mask has a maximum of 0; dividing by 1 instead yields 0 for that channel.
    return static_cast<std::uint32_t>(((pixel & mask) >> shift) * 255 / (max ? max : 1));
  };
  return (channel(image->red_mask) << 16) | (channel(image->green_mask) << 8) |
         channel(image->blue_mask);
}

// The pointer events a user's mouse makes, sent to the window as the server would.
class Pointer {
 public:
  Pointer(Display* d, Window w) : d_(d), w_(w) {}
  void Button(bool press, int button, int x, int y) {
    XButtonEvent b{};
    // Filled before `state_` changes, because X's state field tells which buttons were down just
    // before the event: a press doesn't list its own button, a release does.
    Fill(b, x, y);
    b.type = press ? ButtonPress : ButtonRelease;
    b.button = static_cast<unsigned>(button);
    XSendEvent(d_, w_, True, press ? ButtonPressMask : ButtonReleaseMask,
               reinterpret_cast<XEvent*>(&b));
    // Buttons 1 to 3 map to neighbouring mask bits. Wheel buttons 4 and 5 get 0 here and so never
    // count as held.
    const unsigned mask = button >= 1 && button <= 3 ? Button1Mask << (button - 1) : 0;
    state_ = press ? state_ | mask : state_ & ~mask;
    Flush();
  }
  void Move(int x, int y) {
    XMotionEvent m{};
    // Carries the held buttons in its state, which is what makes a move between press and release
    // a drag.
    Fill(m, x, y);
    m.type = MotionNotify;
    XSendEvent(d_, w_, True, PointerMotionMask, reinterpret_cast<XEvent*>(&m));
    Flush();
  }

 private:
  // A template because Xlib's button and motion events are separate structs that merely share
  // these field names.
  template <class E>
  void Fill(E& e, int x, int y) {
    e.display = d_;
    e.window = w_;
    e.root = DefaultRootWindow(d_);
    e.subwindow = None;
    e.time = CurrentTime;
    e.x = x;
    e.y = y;
    e.x_root = x;
    e.y_root = y;
    e.state = state_;
    e.same_screen = True;
  }
  void Flush() {
    // XSendEvent only queues the request; the flush sends it. The pause spaces the events out so
    // that the program can handle them one by one.
    XFlush(d_);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  Display* d_;
  Window w_;
  unsigned state_ = 0;
};

// The window titled `title`, given time to be painted and listening, for pointer events.
Window ReadyWindow(Display* d, const char* title, int timeoutMs) {
  const Window w = WaitMapped(d, title, timeoutMs);
  if (w) std::this_thread::sleep_for(std::chrono::milliseconds(300));
  return w;
}

}  // namespace

bool Drag(const char* title, int x1, int y1, int x2, int y2, int button, int timeoutMs) {
  DisplayPtr d = Open();
  const Window w = d ? ReadyWindow(d.get(), title, timeoutMs) : 0;
  if (!w) return false;
  Pointer p(d.get(), w);
  p.Move(x1, y1);
  p.Button(true, button, x1, y1);
  constexpr int kSteps = 4;
  // Multiplying before dividing makes the last step land exactly on the end point: from 10 to 30
  // the moves go to 15, 20, 25 and 30.
  for (int i = 1; i <= kSteps; ++i)
    p.Move(x1 + (x2 - x1) * i / kSteps, y1 + (y2 - y1) * i / kSteps);
  p.Button(false, button, x2, y2);
  return true;
}

bool TurnWheel(const char* title, int x, int y, int notches, int timeoutMs) {
  DisplayPtr d = Open();
  const Window w = d ? ReadyWindow(d.get(), title, timeoutMs) : 0;
  if (!w) return false;
  Pointer p(d.get(), w);
  p.Move(x, y);
  // X reports the wheel as buttons 4 (away from the user) and 5, a press and release a notch.
  for (int i = 0; i < (notches < 0 ? -notches : notches); ++i) {
    p.Button(true, notches > 0 ? 4 : 5, x, y);
    p.Button(false, notches > 0 ? 4 : 5, x, y);
  }
  return true;
}

bool MovePointer(const char* title, int x, int y, int timeoutMs) {
  DisplayPtr d = Open();
  const Window w = d ? ReadyWindow(d.get(), title, timeoutMs) : 0;
  if (!w) return false;
  Pointer(d.get(), w).Move(x, y);
  return true;
}

bool WaitForWindow(const char* title, int timeoutMs, int settleMs) {
  DisplayPtr d = Open();
  if (!d || !WaitMapped(d.get(), title, timeoutMs)) return false;
  std::this_thread::sleep_for(std::chrono::milliseconds(settleMs));
  return true;
}

bool WaitUntilGone(const char* title, int timeoutMs) {
  DisplayPtr d = Open();
  if (!d) return false;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  // FindMapped sees only viewable windows, so a window that is merely hidden counts as gone too. A
  // failed connection returns false above, as it says nothing about the window.
  while (FindMapped(d.get(), DefaultRootWindow(d.get()), title)) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

bool PressKeys(const char* title, std::initializer_list<const char*> keysyms, int timeoutMs) {
  DisplayPtr d = Open();
  if (!d) return false;
  const Window w = WaitMapped(d.get(), title, timeoutMs);
  if (!w) return false;
  // Focus first: SDL takes a new focus only some 200 ms after the server gives it, and sends
  // keys to the window it believes focused. Then time to be painted and listening.
  XSetInputFocus(d.get(), w, RevertToParent, CurrentTime);
  // Waits until the server has handled the focus request, so that the pause below starts from the
  // actual change of focus.
  XSync(d.get(), False);
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  for (const char* keysym : keysyms) {
    XKeyEvent k{};
    k.display = d.get();
    k.window = w;
    k.root = DefaultRootWindow(d.get());
    k.subwindow = None;
    k.time = CurrentTime;
    k.x = k.y = k.x_root = k.y_root = 1;
    k.same_screen = True;
    // The state field stays 0, so a key is sent without modifiers: "A" and "a" share a key and
    // arrive as the same event.
    k.keycode = XKeysymToKeycode(d.get(), XStringToKeysym(keysym));
    k.type = KeyPress;
    XSendEvent(d.get(), w, True, KeyPressMask, reinterpret_cast<XEvent*>(&k));
    k.type = KeyRelease;
    XSendEvent(d.get(), w, True, KeyReleaseMask, reinterpret_cast<XEvent*>(&k));
    XFlush(d.get());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

std::optional<WindowShot> CaptureWindow(const char* title, int timeoutMs) {
  DisplayPtr d = Open();
  if (!d) return std::nullopt;
  const Window w = WaitMapped(d.get(), title, timeoutMs);
  if (!w) return std::nullopt;
  XWindowAttributes a;
  if (!XGetWindowAttributes(d.get(), w, &a)) return std::nullopt;
  WindowShot shot;
  Window child;
  // The window's own x and y are relative to its parent, which may be a window manager's frame, so
  // its corner is translated to root coordinates.
  XTranslateCoordinates(d.get(), w, DefaultRootWindow(d.get()), 0, 0, &shot.x, &shot.y, &child);
  shot.width = a.width;
  shot.height = a.height;
  // Off the root window: what the screen really shows there.
  XImage* image = XGetImage(d.get(), DefaultRootWindow(d.get()), shot.x, shot.y, a.width, a.height,
                            AllPlanes, ZPixmap);
  // X refuses a rectangle that reaches beyond the screen, so a window partly off it gives no shot
  // at all.
  if (!image) return std::nullopt;
  shot.pixels.resize(static_cast<std::size_t>(a.width) * a.height);
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x)
      shot.pixels[static_cast<std::size_t>(y) * a.width + x] = Rgb(image, XGetPixel(image, x, y));
  XDestroyImage(image);
  return shot;
}

bool ScreenShows(std::uint32_t rgb, int timeoutMs) {
  DisplayPtr d = Open();
  if (!d) return false;
  const Window root = DefaultRootWindow(d.get());
  XWindowAttributes a;
  XGetWindowAttributes(d.get(), root, &a);
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  bool seen = false;
  while (!seen && Clock::now() < deadline) {
    if (XImage* image = XGetImage(d.get(), root, 0, 0, a.width, a.height, AllPlanes, ZPixmap)) {
      // Looks at every second pixel both ways, a quarter of the screen. A patch of 2 by 2 is
      // always hit, while a single pixel or a thin line can be missed. The colour must match
      // exactly.
      for (int y = 0; y < a.height && !seen; y += 2)
        for (int x = 0; x < a.width && !seen; x += 2)
          seen = Rgb(image, XGetPixel(image, x, y)) == rgb;
      XDestroyImage(image);
    }
    if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return seen;
}

std::uint32_t ScreenPixel(int x, int y) {
  DisplayPtr d = Open();
  // Rgb never exceeds 0xFFFFFF, so this value can't be mistaken for a colour. A point off the
  // screen gives it as well.
  if (!d) return 0xDEADBEEF;
  XImage* image = XGetImage(d.get(), DefaultRootWindow(d.get()), x, y, 1, 1, AllPlanes, ZPixmap);
  if (!image) return 0xDEADBEEF;
  const std::uint32_t rgb = Rgb(image, XGetPixel(image, 0, 0));
  XDestroyImage(image);
  return rgb;
}

}  // namespace xuser
