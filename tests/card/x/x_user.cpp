/*
 * Drives and observes an X display from outside the program under test, over a connection opened
 * and closed within each call. PressKey polls the window tree until a viewable window carries the
 * title, then sends it a synthetic press and release. ScreenShows polls captures of the root
 * window for one colour. Both return false when the display cannot be opened or the time runs out.
 */
#include "tests/card/x/x_user.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace xuser {
namespace {

using Clock = std::chrono::steady_clock;

// Searches depth first and stops at the first match. It goes below the root's direct children
// because a window manager may put a client window inside a frame of its own. The whole title must
// match; 0 means not found.
Window FindMapped(Display* d, Window parent, const char* title) {
  Window root, up, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(d, parent, &root, &up, &children, &count)) return 0;
  Window found = 0;
  for (unsigned i = 0; i < count && !found; ++i) {
    XWindowAttributes a;
    XTextProperty name{};
    // The title's bytes as stored (SDL stores UTF-8, which XFetchName would not hand back).
    if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable &&
        XGetWMName(d, children[i], &name) && name.value) {
      if (std::strcmp(reinterpret_cast<const char*>(name.value), title) == 0) found = children[i];
    }
    if (name.value) XFree(name.value);
    if (!found) found = FindMapped(d, children[i], title);
  }
  if (children) XFree(children);
  return found;
}

}  // namespace

bool PressKey(const char* title, const char* keysym, int timeoutMs) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return false;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  Window w = 0;
  // The search comes before the time test, so even a timeout of 0 looks once.
  while (!(w = FindMapped(d, DefaultRootWindow(d), title)) && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (w) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // listening for input
    XSetInputFocus(d, w, RevertToParent, CurrentTime);
    XKeyEvent k{};
    k.display = d;
    k.window = w;
    k.root = DefaultRootWindow(d);
    k.subwindow = None;
    k.time = CurrentTime;
    k.x = k.y = k.x_root = k.y_root = 1;
    k.same_screen = True;
    k.keycode = XKeysymToKeycode(d, XStringToKeysym(keysym));
    k.type = KeyPress;
    XSendEvent(d, w, True, KeyPressMask, reinterpret_cast<XEvent*>(&k));
    k.type = KeyRelease;
    XSendEvent(d, w, True, KeyReleaseMask, reinterpret_cast<XEvent*>(&k));
    XFlush(d);
  }
  XCloseDisplay(d);
  return w != 0;
}

bool ScreenShows(std::uint32_t rgb, int timeoutMs) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return false;
  const Window root = DefaultRootWindow(d);
  XWindowAttributes a;
  XGetWindowAttributes(d, root, &a);
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  bool seen = false;
  while (!seen && Clock::now() < deadline) {
    if (XImage* image = XGetImage(d, root, 0, 0, a.width, a.height, AllPlanes, ZPixmap)) {
      // Every second pixel each way is sampled, so a patch of 2 by 2 pixels or more cannot be
      // missed.
      for (int y = 0; y < a.height && !seen; y += 2)
        for (int x = 0; x < a.width && !seen; x += 2) {
          const unsigned long p = XGetPixel(image, x, y);
          seen = ((p & image->red_mask) >> 16 << 16 | (p & image->green_mask) | (p & image->blue_mask)) == rgb;
        }
      XDestroyImage(image);
    }
    if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  XCloseDisplay(d);
  return seen;
}

}  // namespace xuser
