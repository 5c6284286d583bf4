// A user at an X server, for the card's real-window test: finds windows by title, types keys
// into them and looks at the screen. (Xlib stays out of the test's headers: its macros clash
// with everyday names.)
#pragma once

#include <cstdint>

namespace xuser {

// Waits up to `timeoutMs` for a mapped top-level window titled `title`, focuses it and presses
// and releases the key (an X keysym name such as "Return"). True when sent.
bool PressKey(const char* title, const char* keysym, int timeoutMs);
// Waits up to `timeoutMs` until some pixel of the screen shows `rgb` (0xRRGGBB).
bool ScreenShows(std::uint32_t rgb, int timeoutMs);

}  // namespace xuser
