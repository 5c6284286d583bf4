// The presentation target of the 2D library: a window's client area (below its menu bar), or the
// whole display while the window holds it in full screen. The library locks the client pixels,
// writes them in the display's own layout, and presents the rectangle it changed.
//
// Contract:
//  - The client pixels are ClientWidth × ClientHeight of the form, in the windowed layout
//    (32-bit X8R8G8B8 unless KORVANE_DISPLAY_BPP=15|16|24|32), or W × H in the depth asked of
//    EnterFullScreen (16 means 5-6-5, 15 means 5-5-5, 24 packed B, G, R bytes).
//  - A lock gives the address of the client's top-left pixel and the pitch between rows; it
//    stays valid until UnlockClient. Locks do not nest. The framework paints controls and the
//    menu into the same pixels, so what the library writes is what a control's canvas reads back.
//  - Written pixels reach the screen at PresentClient (on SDL; headless keeps them for capture).
//  - Every call on a handle that names no live window fails without effect.
//  - Lock and full-screen switches ask ShouldFail("display.LockClient"), ("display.FullScreen").
#pragma once

#include <cstdint>

#include "platform/core/wintypes.h"

namespace kvplatform::display {

struct ClientPixels {
  std::uint8_t* bits = nullptr;  // top-left client pixel
  int pitch = 0;                 // bytes from one row to the next
  int width = 0, height = 0;
  int bitsPerPixel = 0;
  std::uint32_t redMask = 0, greenMask = 0, blueMask = 0;
};

// Locks the client pixels of `window`. False for a dead handle, a hidden window, a second lock
// or an injected failure.
bool LockClient(HWND window, ClientPixels& out);
void UnlockClient(HWND window);
// Puts the client rectangle `area` (client coordinates, clipped) on the screen.
bool PresentClient(HWND window, const RECT& area);

// The layout the client area has now (what a lock would report), without locking.
bool ClientFormat(HWND window, ClientPixels& out);

// Takes the whole display at width × height × bitsPerPixel (15, 16, 24 or 32); the client area
// becomes the display and the menu bar is hidden. False when the mode is refused.
bool EnterFullScreen(HWND window, int width, int height, int bitsPerPixel);
// Back to the window, its client size as before.
void LeaveFullScreen(HWND window);
bool IsFullScreen(HWND window);

}  // namespace kvplatform::display

// Win32 names the library speaks in.
// The client rectangle: (0, 0, client width, client height).
BOOL GetClientRect(HWND window, RECT* rect);
// Client coordinates to screen coordinates (the menu bar and the window's position added).
BOOL ClientToScreen(HWND window, POINT* point);
// Increments (true) or decrements (false) the cursor's display count and returns the new count;
// the cursor shows over the program's windows while the count is zero or more (it starts at 0).
int ShowCursor(BOOL show);
