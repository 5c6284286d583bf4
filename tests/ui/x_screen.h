// Reads pixels off the X server's screen (Xlib stays out of the tests' headers: its macros
// clash with everyday names).
#pragma once

#include <cstdint>
#include <memory>

class ScreenReader {
 public:
  ScreenReader();
  ~ScreenReader();
  bool Open() const;
  // The colour (0xRRGGBB) the screen shows at a point.
  std::uint32_t At(int x, int y);

 private:
  struct Connection;
  std::unique_ptr<Connection> connection_;
};

// Presses and releases a key (an X keysym name such as "Return" or "Escape") in the top-level
// window titled `title`, once it appears; gives up after `timeoutMs`. True when sent.
bool PressKeyInWindow(const char* title, const char* keysym, int timeoutMs);
