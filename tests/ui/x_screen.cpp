#include "tests/ui/x_screen.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

struct ScreenReader::Connection {
  Display* display = XOpenDisplay(nullptr);
  ~Connection() {
    if (display) XCloseDisplay(display);
  }
};

ScreenReader::ScreenReader() : connection_(std::make_unique<Connection>()) {}
ScreenReader::~ScreenReader() = default;
bool ScreenReader::Open() const { return connection_->display != nullptr; }

std::uint32_t ScreenReader::At(int x, int y) {
  Display* display = connection_->display;
  XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap);
  if (!image) return 0xDEADBEEF;
  const unsigned long pixel = XGetPixel(image, 0, 0);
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
