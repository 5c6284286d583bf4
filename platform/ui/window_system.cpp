/*
 * Holds the process-wide state behind the window system contract: the backend choice, the open
 * instance, the live windows and the input waker. The choice is settled at the first query, by
 * UseVideoBackend or else the environment, and the first Get() opens the matching system. From
 * then until Shutdown() a different backend is refused. The base class of every window keeps the
 * live set, which lets a handle be checked. The other functions turn settings, depths and
 * framebuffers into scales and pixel layouts.
 */
#include "platform/ui/window_system.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "platform/core/diagnostics.h"
#include "platform/core/exception.h"
#include "platform/core/failure.h"
#include "platform/core/immortal.h"
#include "platform/ui/backends.h"

namespace kvplatform::ui {
namespace {

std::optional<VideoBackend>& ChosenBackend() {
  static Immortal<std::optional<VideoBackend>> chosen;
  return chosen.get();
}

VideoBackend BackendFromEnvironment() {
  const char* env = std::getenv("KORVANE_VIDEO");
  if (!env || !*env) return VideoBackend::Sdl;
  const std::string_view value(env);
  if (value == "headless") return VideoBackend::Headless;
  if (value != "sdl")
    WarnOnce("KORVANE_VIDEO=" + std::string(value) +
             " is not a video backend (sdl or headless); using sdl");
  return VideoBackend::Sdl;
}

// Both outlive every form: forms may be destroyed by an exit handler, after the statics
// constructed later than that handler's registration are gone.
std::unique_ptr<WindowSystem>& Instance() {
  static Immortal<std::unique_ptr<WindowSystem>> instance;
  return instance.get();
}

std::set<NativeWindow*>& LiveWindows() {
  static Immortal<std::set<NativeWindow*>> windows;
  return windows.get();
}

std::atomic<void (*)()>& InputWaker() {
  static Immortal<std::atomic<void (*)()>> waker;  // called from timer threads until the end
  return waker.get();
}

}  // namespace

// Copies no pixels: the result points into the framebuffer's memory and is valid only as long as
// that is.
RasterPixels RasterOf(const Framebuffer& framebuffer) {
  RasterPixels pixels;
  pixels.Bits = framebuffer.pixels;
  pixels.Pitch = framebuffer.pitch;
  pixels.Width = framebuffer.width;
  pixels.Height = framebuffer.height;
  // A 15-bit format is stored in 16-bit pixels.
  const PixelFormat& f = framebuffer.format;
  pixels.Layout = PixelLayout::Masks(f.bitsPerPixel == 15 ? 16 : f.bitsPerPixel, f.redMask,
                                     f.greenMask, f.blueMask);
  return pixels;
}

void SetInputWaker(void (*waker)()) { InputWaker().store(waker); }

void WakeInputWait() {
  // Loads the pointer once, so the null test and the call see the same value even if another
  // thread stores a new waker in between.
  if (void (*waker)() = InputWaker().load()) waker();
}

std::optional<double> WindowScaleFromSetting(std::string_view setting, float dpi) {
  if (setting.empty()) return 1.0;
  if (setting == "auto") {
    if (!(dpi > 0)) return 1.0;  // a display that does not say
    // Multiplying by 4 before rounding gives quarter steps: 110 dpi is 1.146, times 4 is 4.58,
    // rounds to 5, gives 1.25. 72 dpi gives 0.75 and is raised to 1.
    return std::clamp(std::round(dpi / 96.0 * 4) / 4, 1.0, 8.0);
  }
  double value = 0;
  const auto [end, error] = std::from_chars(setting.data(), setting.data() + setting.size(), value);
  // The end check rejects trailing text such as "2x"; the negated range test also rejects NaN,
  // which from_chars can parse.
  if (error != std::errc() || end != setting.data() + setting.size() || !(value >= 1 && value <= 8))
    return std::nullopt;
  return value;
}

VideoBackend CurrentVideoBackend() {
  if (!ChosenBackend()) ChosenBackend() = BackendFromEnvironment();
  return *ChosenBackend();
}

void UseVideoBackend(VideoBackend backend) {
  // Tested before the store, so a refused call leaves the choice unchanged. Naming the backend
  // already open is accepted.
  if (Instance() && Instance()->Kind() != backend)
    throw Exception("The window system is already open with another backend");
  ChosenBackend() = backend;
}

PixelFormat PixelFormatForDepth(int bitsPerPixel) {
  switch (bitsPerPixel) {
    case 15: return {15, 2, 0x7C00, 0x03E0, 0x001F};
    case 16: return {16, 2, 0xF800, 0x07E0, 0x001F};
    case 24: return {24, 3, 0xFF0000, 0x00FF00, 0x0000FF};
    default: return {32, 4, 0xFF0000, 0x00FF00, 0x0000FF};
  }
}

PixelFormat WindowedPixelFormat() {
  const char* env = std::getenv("KORVANE_DISPLAY_BPP");
  if (!env || !*env) return PixelFormatForDepth(32);
  const std::string_view value(env);
  // Whole strings are compared, so "16bit" falls through to the warning.
  for (const char* depth : {"15", "16", "24", "32"})
    if (value == depth) return PixelFormatForDepth(std::atoi(depth));
  WarnOnce("KORVANE_DISPLAY_BPP=" + std::string(value) +
           " is not a display depth (15, 16, 24 or 32); using 32");
  return PixelFormatForDepth(32);
}

NativeWindow::NativeWindow() { LiveWindows().insert(this); }
// Runs after the derived destructor, so FromHandle still finds a window while its derived part is
// being torn down.
NativeWindow::~NativeWindow() { LiveWindows().erase(this); }

NativeWindow* NativeWindow::FromHandle(HWND handle) {
  auto* window = reinterpret_cast<NativeWindow*>(handle);
  // The pointer is only looked up, not dereferenced, so a stale handle gives null.
  return LiveWindows().count(window) ? window : nullptr;
}

WindowSystem& WindowSystem::Get() {
  if (!Instance()) {
    // Throwing here leaves the instance empty, so a later Get() tries again.
    if (ShouldFail("ui.OpenDisplay")) throw Exception("cannot open the display: refused");
    Instance() = CurrentVideoBackend() == VideoBackend::Headless ? MakeHeadlessWindowSystem()
                                                                 : MakeSdlWindowSystem();
  }
  return *Instance();
}

WindowSystem* WindowSystem::IfOpen() { return Instance().get(); }

// The backend choice survives this; the next Get() reopens the same backend unless UseVideoBackend
// changes it first.
void WindowSystem::Shutdown() { Instance().reset(); }

}  // namespace kvplatform::ui
