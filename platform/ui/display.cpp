/*
 * Gives callers direct access to a window's client pixels, which are the framebuffer rows from
 * ClientTop down, and holds the Win32 calls that share this geometry. The usual round is
 * LockClient, writing through the address it returns, UnlockClient, then PresentClient. A set of
 * locked windows makes a second lock, or a switch into full screen during a lock, fail.
 */
#include "platform/ui/display.h"

#include <algorithm>
#include <set>

#include "platform/core/failure.h"
#include "platform/core/immortal.h"
#include "platform/ui/window_system.h"

namespace kvplatform::display {
namespace {

using ui::NativeWindow;

std::set<NativeWindow*>& LockedWindows() {
  static Immortal<std::set<NativeWindow*>> locked;  // consulted by windows dying at exit
  return locked.get();
}

// Capping top at the framebuffer's height keeps the client height from going negative; with 480
// rows and a top of 20, bits points at row 20 and the height is 460.
ClientPixels Describe(NativeWindow& window) {
  const ui::Framebuffer fb = window.Pixels();
  const int top = std::min(window.ClientTop(), fb.height);
  ClientPixels out;
  out.bits = fb.pixels + static_cast<std::ptrdiff_t>(top) * fb.pitch;
  out.pitch = fb.pitch;
  out.width = fb.width;
  out.height = fb.height - top;
  out.bitsPerPixel = fb.format.bitsPerPixel;
  out.redMask = fb.format.redMask;
  out.greenMask = fb.format.greenMask;
  out.blueMask = fb.format.blueMask;
  return out;
}

}  // namespace

bool LockClient(HWND handle, ClientPixels& out) {
  NativeWindow* window = NativeWindow::FromHandle(handle);
  if (!window || !window->Visible() || LockedWindows().count(window)) return false;
  if (ShouldFail("display.LockClient")) return false;
  LockedWindows().insert(window);
  out = Describe(*window);
  return true;
}

void UnlockClient(HWND handle) { LockedWindows().erase(NativeWindow::FromHandle(handle)); }

bool PresentClient(HWND handle, const RECT& area) {
  NativeWindow* window = NativeWindow::FromHandle(handle);
  if (!window) return false;
  const int top = window->ClientTop();
  // Client rows become framebuffer rows: with a ClientTop of 20, rows 10 to 30 are presented as 30
  // to 50.
  window->Present({area.left, area.top + top, area.right, area.bottom + top});
  return true;
}

bool ClientFormat(HWND handle, ClientPixels& out) {
  NativeWindow* window = NativeWindow::FromHandle(handle);
  if (!window) return false;
  out = Describe(*window);
  // No lock is taken here, so the caller gets the layout but no address to write through.
  out.bits = nullptr;
  return true;
}

bool EnterFullScreen(HWND handle, int width, int height, int bitsPerPixel) {
  NativeWindow* window = NativeWindow::FromHandle(handle);
  if (!window || LockedWindows().count(window)) return false;
  if (ShouldFail("display.FullScreen")) return false;
  return window->EnterFullScreen(width, height, bitsPerPixel);
}

void LeaveFullScreen(HWND handle) {
  if (NativeWindow* window = NativeWindow::FromHandle(handle)) window->LeaveFullScreen();
}

bool IsFullScreen(HWND handle) {
  NativeWindow* window = NativeWindow::FromHandle(handle);
  return window && window->FullScreen();
}

}  // namespace kvplatform::display

BOOL GetClientRect(HWND handle, RECT* rect) {
  auto* window = kvplatform::ui::NativeWindow::FromHandle(handle);
  if (!window || !rect) return 0;
  const auto fb = window->Pixels();
  *rect = {0, 0, fb.width, std::max(fb.height - window->ClientTop(), 0)};
  return 1;
}

BOOL ClientToScreen(HWND handle, POINT* point) {
  auto* window = kvplatform::ui::NativeWindow::FromHandle(handle);
  if (!window || !point) return 0;
  const POINT origin = window->ScreenOrigin();
  point->x += origin.x;
  point->y += origin.y + window->ClientTop();
  return 1;
}

int ShowCursor(BOOL show) {
  static int count = 0;
  const bool wasVisible = count >= 0;
  count += show ? 1 : -1;
  // The backend is told only when the count crosses between -1 and 0: after two hides it is -2,
  // the first show leaves the cursor hidden at -1, and the second brings it back.
  if (wasVisible != (count >= 0)) kvplatform::ui::WindowSystem::Get().SetCursorVisible(count >= 0);
  return count;
}
