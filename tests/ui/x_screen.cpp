/*
 * Reads single pixels from the X screen and sends key strokes to a window found by its title. A
 * ScreenReader keeps one connection for its whole life, and Open() must have returned true before
 * At() is used. PressKeyInWindow needs no reader: it opens a connection of its own, searches the
 * window tree until the title turns up or time runs out, and closes it again.
 */
#include "tests/ui/x_screen.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

// A failed connection leaves the pointer null, which Open() reports and the destructor skips.
struct ScreenReader::Connection {
  Display* display = XOpenDisplay(nullptr);
  ~Connection() {
    if (display) XCloseDisplay(display);
  }
};

ScreenReader::ScreenReader() : connection_(std::make_unique<Connection>()) {}
// Defaulted here, where Connection is a complete type, because unique_ptr cannot delete the type
// the header only declares.
ScreenReader::~ScreenReader() = default;
bool ScreenReader::Open() const { return connection_->display != nullptr; }

std::uint32_t ScreenReader::At(int x, int y) {
  Display* display = connection_->display;
  XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap);
  // A colour fills only the low 24 bits, so this value cannot be mistaken for one.
  if (!image) return 0xDEADBEEF;
  const unsigned long pixel = XGetPixel(image, 0, 0);
  // Moves the channel's bits down to bit 0 and scales them to 0..255. With the mask 0xF800 the
  // shift is 11 and the maximum 31, so a red of 16 gives 16 * 255 / 31 = 131. An empty mask gives
  // 0.
  auto channel = [pixel](unsigned long mask) {
    int shift = 0;
    while (mask && !((mask >> shift) & 1)) ++shift;
    const unsigned long max = mask >> shift;
    return static_cast<std::uint32_t>(((pixel & mask) >> shift) * 255 / (max ? max : 1));
  };
  const std::uint32_t rgb = (channel(image->red_mask) << 16) | (channel(image->green_mask) << 8) |
                            channel(image->blue_mask);
  XDestroyImage(image);
  return rgb;
}

#include <chrono>
#include <cstring>
#include <thread>

namespace {
// Searches depth first and returns 0 if nothing matches. It has to descend because a window
// manager may put a program's window inside a frame window.
Window FindTitled(Display* display, Window parent, const char* title) {
  Window root, up;
  Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, parent, &root, &up, &children, &count)) return 0;
  Window found = 0;
  for (unsigned i = 0; i < count && !found; ++i) {
    // The raw title bytes, whatever encoding property the window used (an ASCII title reads
    // the same in all of them).
    XTextProperty name{};
    if (XGetWMName(display, children[i], &name) && name.value) {
      // Comparing the length as well makes the match exact: a longer title that merely starts with
      // `title` does not count.
      if (name.nitems == std::strlen(title) &&
          std::memcmp(name.value, title, name.nitems) == 0)
        found = children[i];
      XFree(name.value);
    }
    if (!found) found = FindTitled(display, children[i], title);
  }
  if (children) XFree(children);
  return found;
}
}  // namespace

bool PressKeyInWindow(const char* title, const char* keysym, int timeoutMs) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  Window target = 0;
  // The clock is checked before each search, so a timeout of 0 gives up without looking.
  while (!target && std::chrono::steady_clock::now() < deadline) {
    target = FindTitled(display, DefaultRootWindow(display), title);
    if (!target) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (target) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // mapped and listening
    XKeyEvent key{};
    key.display = display;
    key.window = target;
    key.root = DefaultRootWindow(display);
    key.same_screen = True;
    key.keycode = XKeysymToKeycode(display, XStringToKeysym(keysym));
    key.type = KeyPress;
    XSendEvent(display, target, True, KeyPressMask, reinterpret_cast<XEvent*>(&key));
    key.type = KeyRelease;
    XSendEvent(display, target, True, KeyReleaseMask, reinterpret_cast<XEvent*>(&key));
    XFlush(display);
  }
  XCloseDisplay(display);
  // True means the window was found and the events were sent, not that the program acted on them.
  return target != 0;
}
