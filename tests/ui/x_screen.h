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
