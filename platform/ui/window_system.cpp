#include "platform/ui/window_system.h"

#include <cstdlib>
#include <optional>
#include <set>
#include <string_view>

#include "platform/core/exception.h"
#include "platform/core/immortal.h"
#include "platform/ui/backends.h"

namespace kvplatform::ui {
namespace {

std::optional<VideoBackend>& ChosenBackend() {
  static std::optional<VideoBackend> chosen;
  return chosen;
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

}  // namespace

VideoBackend CurrentVideoBackend() {
  if (!ChosenBackend()) {
    const char* env = std::getenv("KORVANE_VIDEO");
    ChosenBackend() = (env && std::string_view(env) == "headless") ? VideoBackend::Headless
                                                                   : VideoBackend::Sdl;
  }
  return *ChosenBackend();
}

void UseVideoBackend(VideoBackend backend) {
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
  return PixelFormatForDepth(env ? std::atoi(env) : 32);
}

NativeWindow::NativeWindow() { LiveWindows().insert(this); }
NativeWindow::~NativeWindow() { LiveWindows().erase(this); }

NativeWindow* NativeWindow::FromHandle(HWND handle) {
  auto* window = reinterpret_cast<NativeWindow*>(handle);
  return LiveWindows().count(window) ? window : nullptr;
}

WindowSystem& WindowSystem::Get() {
  if (!Instance()) {
    Instance() = CurrentVideoBackend() == VideoBackend::Headless ? MakeHeadlessWindowSystem()
                                                                 : MakeSdlWindowSystem();
  }
  return *Instance();
}

void WindowSystem::Shutdown() { Instance().reset(); }

}  // namespace kvplatform::ui
