// A user at an X server, for the tests that open real windows: finds top-level windows by
// title, types keys into them and reads what the screen shows. (Xlib stays out of the tests'
// headers: its macros clash with everyday names.)
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

namespace xuser {

// What a window shows, read off the screen: colours 0xRRGGBB, row by row.
struct WindowShot {
  int x = 0, y = 0;  // the content's top-left on the screen
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;
  std::uint32_t At(int px, int py) const {
    return pixels[static_cast<std::size_t>(py) * width + px];
  }
};

// Waits up to `timeoutMs` for a mapped top-level window titled `title` (its bytes as stored:
// SDL stores UTF-8), then lets it settle (mapped, painted, listening) for `settleMs`.
// True when found.
bool WaitForWindow(const char* title, int timeoutMs, int settleMs = 300);
// Waits up to `timeoutMs` until no mapped window is titled `title`. True when none is.
bool WaitUntilGone(const char* title, int timeoutMs);
// Focuses the window titled `title` and presses and releases each key in turn (X keysym names
// such as "Return", "Escape", "Right", "y"). False when no such window appears in `timeoutMs`.
bool PressKeys(const char* title, std::initializer_list<const char*> keysyms, int timeoutMs);
inline bool PressKey(const char* title, const char* keysym, int timeoutMs) {
  return PressKeys(title, {keysym}, timeoutMs);
}
// The pointer in the window titled `title`, at content coordinates: a drag with `button` (1
// left, 2 middle, 3 right, as X numbers them) from (x1, y1) to (x2, y2) in a few moves; a turn
// of the wheel by `notches` (more than 0: away from the user) at (x, y); a move to (x, y) alone.
// False when no such window appears in `timeoutMs`.
bool Drag(const char* title, int x1, int y1, int x2, int y2, int button, int timeoutMs);
bool TurnWheel(const char* title, int x, int y, int notches, int timeoutMs);
bool MovePointer(const char* title, int x, int y, int timeoutMs);
// What the window titled `title` shows, once it is mapped.
std::optional<WindowShot> CaptureWindow(const char* title, int timeoutMs);
// Waits up to `timeoutMs` until some pixel of the screen shows `rgb`.
bool ScreenShows(std::uint32_t rgb, int timeoutMs);
// The colour the screen shows at a point (0xDEADBEEF without an X server).
std::uint32_t ScreenPixel(int x, int y);

}  // namespace xuser
