// Real windows through SDL2. Each window keeps its own framebuffer surface in the display layout
// the program asked for; presenting converts and copies it to the window's surface.
#include <SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/clock.h"
#include "platform/core/diagnostics.h"
#include "platform/core/exception.h"
#include "platform/core/immortal.h"
#include "platform/ui/backends.h"
#include "platform/ui/sdl/beep_tone.h"
#include "platform/ui/sdl/sdl_keys.h"
#include "platform/ui/winuser.h"

namespace kvplatform::ui {
namespace {

Uint32 SdlFormat(const PixelFormat& format) {
  switch (format.bitsPerPixel) {
    case 15: return SDL_PIXELFORMAT_RGB555;
    case 16: return SDL_PIXELFORMAT_RGB565;
    case 24: return SDL_PIXELFORMAT_BGR24;  // bytes B, G, R: the value 0xRRGGBB, little-endian
    default: return SDL_PIXELFORMAT_RGB888;
  }
}

// KORVANE_SCALE for a new window: the display's DPI for "auto"; a value that means nothing is
// reported once and gives 1.
double ScaleSetting() {
  const char* env = std::getenv("KORVANE_SCALE");
  const std::string_view setting = env ? env : "";
  float dpi = 0;
  if (setting == "auto" && SDL_GetDisplayDPI(0, &dpi, nullptr, nullptr) != 0) dpi = 0;
  if (const std::optional<double> scale = WindowScaleFromSetting(setting, dpi)) return *scale;
  WarnOnce("KORVANE_SCALE=" + std::string(setting) +
           " is not a scale (auto, or a number from 1 to 8); using 1");
  return 1;
}

int Scaled(int n, double scale) { return std::max(static_cast<int>(std::lround(n * scale)), 1); }

// Set when the X server has gone (it was closed, or the connection broke). Xlib then ends the
// process; on the way out nothing may talk to the display any more: SDL's window and display
// teardown would wait in Xlib for a reply that never comes, spinning for ever. Read from the
// main thread, which is also the one that takes X events and so the one Xlib reports it on.
std::atomic<bool>& DisplayGone() {
  static kvplatform::Immortal<std::atomic<bool>> gone(false);
  return gone.get();
}

struct SurfaceDeleter {
  void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
using SurfacePtr = std::unique_ptr<SDL_Surface, SurfaceDeleter>;

class SdlWindow final : public NativeWindow {
 public:
  explicit SdlWindow(const WindowOptions& options)
      : windowedSize_{options.width, options.height},
        tooltip_(options.tooltip),
        scale_(ScaleSetting()) {
    Uint32 flags = SDL_WINDOW_HIDDEN;
    if (options.resizable) flags |= SDL_WINDOW_RESIZABLE;
    if (options.tooltip)
      flags |= SDL_WINDOW_TOOLTIP | SDL_WINDOW_BORDERLESS | SDL_WINDOW_SKIP_TASKBAR;
    int x = SDL_WINDOWPOS_UNDEFINED, y = SDL_WINDOWPOS_UNDEFINED;
    if (options.placement == WindowPlacement::Centered) {
      x = y = SDL_WINDOWPOS_CENTERED;
    } else if (options.placement == WindowPlacement::At) {
      x = options.position.x;
      y = options.position.y;
    }
    window_ = SDL_CreateWindow(options.title.c_str(), x, y, Scaled(options.width, scale_),
                               Scaled(options.height, scale_), flags);
    if (!window_) throw Exception(std::string("Cannot create a window: ") + SDL_GetError());
    SDL_SetWindowData(window_, "kv", static_cast<NativeWindow*>(this));
    Reallocate(options.width, options.height, WindowedPixelFormat());
  }
  ~SdlWindow() override {
    if (!DisplayGone()) SDL_DestroyWindow(window_);
  }

  Uint32 Id() const { return SDL_GetWindowID(window_); }

  void SetTitle(const std::string& utf8) override { SDL_SetWindowTitle(window_, utf8.c_str()); }
  void SetContentSize(int width, int height) override {
    windowedSize_ = {width, height};
    if (fullScreen_) return;
    SDL_SetWindowSize(window_, Scaled(width, scale_), Scaled(height, scale_));
    Reallocate(width, height, WindowedPixelFormat());
  }
  void Show() override {
    SDL_Window* focused = SDL_GetKeyboardFocus();
    SDL_ShowWindow(window_);
    if (!tooltip_) {
      SDL_RaiseWindow(window_);
    } else if (focused && focused != window_) {
      // Without a window manager SDL gives every window it shows the keyboard; a tooltip
      // hands it straight back to the window that had it.
      SDL_SetWindowInputFocus(focused);
    }
    PresentAll();
  }
  void Hide() override { SDL_HideWindow(window_); }
  bool Visible() const override { return SDL_GetWindowFlags(window_) & SDL_WINDOW_SHOWN; }
  Framebuffer Pixels() override {
    return {static_cast<std::uint8_t*>(fb_->pixels), fb_->pitch, fb_->w, fb_->h, format_};
  }

  void Present(const RECT& area) override {
    if (!Visible()) return;
    SDL_Surface* screen = SDL_GetWindowSurface(window_);
    if (!screen) return;
    SDL_Rect r{area.left, area.top, area.right - area.left, area.bottom - area.top};
    SDL_Rect bounds{0, 0, fb_->w, fb_->h};
    if (screen->w == fb_->w && screen->h == fb_->h) {
      if (!SDL_IntersectRect(&r, &bounds, &r)) return;
      SDL_Rect dst = r;
      SDL_BlitSurface(fb_.get(), &r, screen, &dst);
      SDL_UpdateWindowSurfaceRects(window_, &r, 1);
    } else if (!fullScreen_ && scale_ == std::floor(scale_)) {
      // A whole factor: every pixel becomes a square of them, the rectangle alone.
      if (!SDL_IntersectRect(&r, &bounds, &r)) return;
      const int k = static_cast<int>(scale_);
      SDL_Rect dst{r.x * k, r.y * k, r.w * k, r.h * k};
      SDL_BlitScaled(fb_.get(), &r, screen, &dst);
      SDL_UpdateWindowSurfaceRects(window_, &dst, 1);
    } else if (!fullScreen_) {
      // A fraction: linear filtering, which reads beyond any rectangle, so the whole frame;
      // it works on 32-bit pixels of the screen's layout.
      if (!screenLayout_ || screenLayout_->w != fb_->w || screenLayout_->h != fb_->h ||
          screenLayout_->format->format != screen->format->format)
        screenLayout_.reset(
            SDL_CreateRGBSurfaceWithFormat(0, fb_->w, fb_->h, 32, screen->format->format));
      if (!screenLayout_ ||
          SDL_BlitSurface(fb_.get(), nullptr, screenLayout_.get(), nullptr) != 0 ||
          SDL_SoftStretchLinear(screenLayout_.get(), nullptr, screen, nullptr) != 0)
        SDL_BlitScaled(fb_.get(), nullptr, screen, nullptr);  // a layout it cannot filter: nearest
      SDL_UpdateWindowSurface(window_);
    } else {
      // A full-screen mode the display could only approximate: the frame fills the screen.
      SDL_BlitScaled(fb_.get(), nullptr, screen, nullptr);
      SDL_UpdateWindowSurface(window_);
    }
  }
  // A point of the window in screen pixels, in the framebuffer's pixels.
  int Unscaled(int n) const {
    return fullScreen_ || scale_ == 1 ? n : static_cast<int>(std::floor(n / scale_));
  }
  double Scale() const override { return fullScreen_ ? 1 : scale_; }
  void PresentAll() { Present({0, 0, fb_->w, fb_->h}); }

  POINT ScreenOrigin() const override {
    int x = 0, y = 0;
    SDL_GetWindowPosition(window_, &x, &y);
    return {x, y};
  }
  void MoveTo(POINT screen) override { SDL_SetWindowPosition(window_, screen.x, screen.y); }

  bool EnterFullScreen(int width, int height, int bitsPerPixel) override {
    const PixelFormat format = PixelFormatForDepth(bitsPerPixel);
    SDL_DisplayMode wanted{SdlFormat(format), width, height, 0, nullptr};
    SDL_DisplayMode closest;
    const int display = std::max(SDL_GetWindowDisplayIndex(window_), 0);
    if (!SDL_GetClosestDisplayMode(display, &wanted, &closest)) return false;
    if (SDL_SetWindowDisplayMode(window_, &closest) != 0) return false;
    if (SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN) != 0) return false;
    fullScreen_ = true;
    Reallocate(width, height, format);
    return true;
  }
  void LeaveFullScreen() override {
    if (!fullScreen_) return;
    SDL_SetWindowFullscreen(window_, 0);
    fullScreen_ = false;
    SDL_SetWindowSize(window_, Scaled(windowedSize_.cx, scale_), Scaled(windowedSize_.cy, scale_));
    Reallocate(windowedSize_.cx, windowedSize_.cy, WindowedPixelFormat());
    PresentAll();
  }
  bool FullScreen() const override { return fullScreen_; }

 private:
  void Reallocate(int width, int height, PixelFormat format) {
    SurfacePtr fb(SDL_CreateRGBSurfaceWithFormat(
        0, std::max(width, 1), std::max(height, 1),
        format.bitsPerPixel == 15 ? 16 : format.bitsPerPixel, SdlFormat(format)));
    if (!fb) throw Exception(std::string("Cannot create a framebuffer: ") + SDL_GetError());
    SDL_FillRect(fb.get(), nullptr, 0);
    if (fb_ && format == format_) {
      SDL_Rect keep{0, 0, std::min(width, fb_->w), std::min(height, fb_->h)};
      SDL_BlitSurface(fb_.get(), &keep, fb.get(), &keep);
    }
    fb_ = std::move(fb);
    format_ = format;
  }

  SDL_Window* window_ = nullptr;
  SurfacePtr fb_;
  PixelFormat format_;
  SIZE windowedSize_;
  bool tooltip_ = false;
  double scale_ = 1;
  SurfacePtr screenLayout_;  // the frame in the screen's layout, for linear scaling
  bool fullScreen_ = false;
};

class SdlWindowSystem final : public WindowSystem {
 public:
  SdlWindowSystem() {
    // The platform handles SIGINT and SIGTERM itself (TApplication), once for every program.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // Window surfaces go to the display directly (shared memory on X11), not through an OpenGL
    // texture: for a program that paints its own pixels that is as fast, and without a GPU it
    // does not start a software rasteriser's threads that copy every frame again.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    OpenDisplay();
    // A message posted from another thread (a timer's tick) ends the wait for input at once.
    // SDL_PushEvent may be called from any thread, and does nothing once SDL's events are gone.
    SetInputWaker([] {
      SDL_Event wake{};
      wake.type = SDL_USEREVENT;
      SDL_PushEvent(&wake);
    });
  }
  ~SdlWindowSystem() override {
    if (!DisplayGone()) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }

  VideoBackend Kind() const override { return VideoBackend::Sdl; }

  std::unique_ptr<NativeWindow> CreateWindow(const WindowOptions& options) override {
    return std::make_unique<SdlWindow>(options);
  }

  bool PollInput(InputEvent& event) override {
    SDL_Event e;
    while (SDL_PollEvent(&e))
      if (Translate(e, event)) return true;
    return false;
  }

  void AfterEmptyQueue() override {}

  bool WaitInput() override {
    SDL_WaitEventTimeout(nullptr, static_cast<int>(kLongestInputWaitMs));
    return true;
  }

  void WaitInputUntil(std::uint32_t deadlineTick) override {
    // Under the virtual clock only the message loop's own rounds move time: nothing to wait on.
    if (CurrentClockKind() == ClockKind::Virtual) return;
    const auto left = static_cast<std::int32_t>(deadlineTick - GetTickCount());
    if (left <= 0) return;
    SDL_WaitEventTimeout(nullptr, std::min(left, static_cast<std::int32_t>(kLongestInputWaitMs)));
  }

  int ShowMessageBox(const BoxRequest& request) override {
    std::vector<SDL_MessageBoxButtonData> buttons;
    int onFailure = IDOK;
    auto add = [&](int id, const char* text, Uint32 flags) {
      buttons.push_back({flags, id, text});
    };
    switch (request.buttons) {
      case BoxButtons::Ok:
        add(IDOK, "OK",
            SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT);
        break;
      case BoxButtons::OkCancel:
        add(IDOK, "OK", SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT);
        add(IDCANCEL, "Cancel", SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT);
        onFailure = IDCANCEL;
        break;
      case BoxButtons::YesNo:
        add(IDYES, "Yes", SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT);
        add(IDNO, "No", SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT);
        onFailure = IDNO;
        break;
      case BoxButtons::YesNoCancel:
        add(IDYES, "Yes", SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT);
        add(IDNO, "No", 0);
        add(IDCANCEL, "Cancel", SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT);
        onFailure = IDCANCEL;
        break;
    }
    Uint32 flags = SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
    switch (request.icon) {
      case BoxIcon::Error: flags |= SDL_MESSAGEBOX_ERROR; break;
      case BoxIcon::Warning: flags |= SDL_MESSAGEBOX_WARNING; break;
      default: flags |= SDL_MESSAGEBOX_INFORMATION; break;
    }
    SDL_Window* parent = nullptr;
    if (request.parent) parent = SDL_GetWindowFromID(ParentId(request.parent));
    const SDL_MessageBoxData data{flags,
                                  parent,
                                  request.caption.c_str(),
                                  request.text.c_str(),
                                  static_cast<int>(buttons.size()),
                                  buttons.data(),
                                  nullptr};
    int pressed = 0;
    // A box that cannot be shown answers with its safe choice (Cancel, No), as if dismissed.
    if (SDL_ShowMessageBox(&data, &pressed) != 0 || pressed < 0) return onFailure;
    return pressed;
  }

  void ShowErrorText(const std::string& caption, const std::string& message) override {
    ShowMessageBox({message, caption, BoxButtons::Ok, BoxIcon::Error, 0, nullptr});
  }

  std::string ClipboardText() override {
    char* text = SDL_GetClipboardText();
    std::string result = text ? text : "";
    SDL_free(text);
    return result;
  }
  void SetClipboardText(const std::string& utf8) override { SDL_SetClipboardText(utf8.c_str()); }
  void SetCursorVisible(bool visible) override {
    SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
  }
  void Beep() override { PlayBeepTone(); }

  SIZE DesktopSize() override {
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(0, &mode) != 0) return {0, 0};
    return {mode.w, mode.h};
  }

 private:
  // Xlib's default error handler ends the process. SDL can send a request to a window that
  // is already gone (a wake-up posted from another thread while the window was destroyed); the
  // X server answers BadWindow, and the program would end for nothing. A handler installed
  // before SDL opens the display is the one SDL's own handler hands errors on to: it reports the
  // first such error and lets the program go on. A lost connection to the X server (it was
  // closed, or its session ended) is said in our words; Xlib then ends the process with status
  // 1, through the exit sequence, which no longer touches the display. SDL loads libX11
  // itself; loading it here too gives the same library, and nothing links against it.
  static void HandleX11Errors() {
    using ErrorHandler = int (*)(void*, void*);
    using SetErrorHandler = ErrorHandler (*)(ErrorHandler);
    using IoErrorHandler = int (*)(void*);
    using SetIoErrorHandler = IoErrorHandler (*)(IoErrorHandler);
    void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!x11) return;
    if (auto set = reinterpret_cast<SetErrorHandler>(dlsym(x11, "XSetErrorHandler"))) {
      set([](void*, void*) {
        WarnOnce("the X server refused a request for a window that is gone; going on");
        return 0;
      });
    }
    if (auto set = reinterpret_cast<SetIoErrorHandler>(dlsym(x11, "XSetIOErrorHandler"))) {
      set([](void*) {
        if (!DisplayGone().exchange(true))
          std::fprintf(stderr,
                       "%s: the display has gone away (the X server closed the connection)\n",
                       program_invocation_short_name);
        return 0;
      });
    }
  }

  static bool WaylandReachable() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const char* socket = std::getenv("WAYLAND_DISPLAY");
    return (runtime && *runtime) || (socket && socket[0] == '/');
  }

  // A real display or nothing: SDL would otherwise go on to its offscreen and dummy drivers,
  // and a program would run where nobody can see it. An explicit SDL_VIDEODRIVER is the user's
  // choice and is honoured as it stands.
  static void OpenDisplay() {
    const char* chosen = std::getenv("SDL_VIDEODRIVER");
    if (chosen && *chosen) {
      if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        throw Exception(std::string("cannot open the display (SDL_VIDEODRIVER=") + chosen +
                        "): " + SDL_GetError() + "; KORVANE_VIDEO=headless runs without one");
      return;
    }
    std::string reasons;
    HandleX11Errors();
    for (const char* driver : {"x11", "wayland"}) {
      // Without a runtime folder (and no absolute WAYLAND_DISPLAY) there is no Wayland socket to
      // find, and the Wayland library would print its own error line before ours.
      if (std::string_view(driver) == "wayland" && !WaylandReachable()) {
        reasons += "; wayland: XDG_RUNTIME_DIR is not set";
        continue;
      }
      SDL_SetHint(SDL_HINT_VIDEODRIVER, driver);
      if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return;
      reasons += std::string(reasons.empty() ? "" : "; ") + driver + ": " + SDL_GetError();
    }
    SDL_ResetHint(SDL_HINT_VIDEODRIVER);
    const char* display = std::getenv("DISPLAY");
    throw Exception(
        std::string("cannot open the display ") +
        (display && *display ? std::string("\"") + display + "\"" : "(DISPLAY is not set)") + " (" +
        reasons + "); KORVANE_VIDEO=headless runs without one");
  }

  static unsigned ButtonBit(Uint8 button) {
    switch (button) {
      case SDL_BUTTON_LEFT: return kLeftButton;
      case SDL_BUTTON_RIGHT: return kRightButton;
      case SDL_BUTTON_MIDDLE: return kMiddleButton;
      default: return 0;  // the side buttons have no place in the framework
    }
  }

  static Uint32 ParentId(NativeWindow* window) { return static_cast<SdlWindow*>(window)->Id(); }

  static int Unscale(NativeWindow* window, int n) {
    return window ? static_cast<SdlWindow*>(window)->Unscaled(n) : n;
  }

  static NativeWindow* WindowOf(Uint32 id) {
    SDL_Window* w = SDL_GetWindowFromID(id);
    return w ? static_cast<NativeWindow*>(SDL_GetWindowData(w, "kv")) : nullptr;
  }

  unsigned heldButtons_ = 0;  // as the last mouse event left them

  bool Translate(const SDL_Event& e, InputEvent& out) {
    out = {};
    switch (e.type) {
      case SDL_KEYDOWN:
      case SDL_KEYUP:
        out.kind = e.type == SDL_KEYDOWN ? InputKind::KeyDown : InputKind::KeyUp;
        out.window = WindowOf(e.key.windowID);
        out.key = VirtualKeyFromSdl(e.key.keysym);
        out.shift = ShiftBitsFromSdl(e.key.keysym.mod);
        return out.window && out.key != 0;
      case SDL_TEXTINPUT:
        out.kind = InputKind::TextInput;
        out.window = WindowOf(e.text.windowID);
        out.text = e.text.text;
        return out.window != nullptr;
      case SDL_TEXTEDITING:
        // An input method's composition (SDL turns text input on for desktop windows).
        out.kind = InputKind::TextEditing;
        out.window = WindowOf(e.edit.windowID);
        out.text = e.edit.text;
        out.x = e.edit.start;
        return out.window != nullptr;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP: {
        out.kind = e.type == SDL_MOUSEBUTTONDOWN ? InputKind::MouseDown : InputKind::MouseUp;
        out.window = WindowOf(e.button.windowID);
        out.x = Unscale(out.window, e.button.x);
        out.y = Unscale(out.window, e.button.y);
        out.button = e.button.button == SDL_BUTTON_LEFT    ? 1
                     : e.button.button == SDL_BUTTON_RIGHT ? 2
                                                           : 3;
        const unsigned bit = ButtonBit(e.button.button);
        heldButtons_ = e.type == SDL_MOUSEBUTTONDOWN ? heldButtons_ | bit : heldButtons_ & ~bit;
        out.buttons = heldButtons_;
        out.shift = ShiftBitsFromSdl(static_cast<Uint16>(SDL_GetModState()));
        return out.window != nullptr && bit != 0;
      }
      case SDL_MOUSEMOTION:
        out.kind = InputKind::MouseMove;
        out.window = WindowOf(e.motion.windowID);
        out.x = Unscale(out.window, e.motion.x);
        out.y = Unscale(out.window, e.motion.y);
        heldButtons_ = (e.motion.state & SDL_BUTTON_LMASK ? kLeftButton : 0) |
                       (e.motion.state & SDL_BUTTON_RMASK ? kRightButton : 0) |
                       (e.motion.state & SDL_BUTTON_MMASK ? kMiddleButton : 0);
        out.buttons = heldButtons_;
        out.shift = ShiftBitsFromSdl(static_cast<Uint16>(SDL_GetModState()));
        return out.window != nullptr;
      case SDL_MOUSEWHEEL: {
        out.kind = InputKind::MouseWheel;
        out.window = WindowOf(e.wheel.windowID);
        out.x = Unscale(out.window, e.wheel.mouseX);
        out.y = Unscale(out.window, e.wheel.mouseY);
        // Fine-grained wheels and touchpads report parts of a notch.
        const float notches =
            e.wheel.preciseY * (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f);
        out.wheel = static_cast<int>(std::lround(notches * kWheelDelta));
        out.buttons = heldButtons_;
        out.shift = ShiftBitsFromSdl(static_cast<Uint16>(SDL_GetModState()));
        return out.window != nullptr && out.wheel != 0;
      }
      case SDL_WINDOWEVENT: {
        out.window = WindowOf(e.window.windowID);
        if (!out.window) return false;
        switch (e.window.event) {
          case SDL_WINDOWEVENT_CLOSE: out.kind = InputKind::Close; return true;
          case SDL_WINDOWEVENT_FOCUS_GAINED: out.kind = InputKind::Activate; return true;
          case SDL_WINDOWEVENT_FOCUS_LOST: out.kind = InputKind::Deactivate; return true;
          case SDL_WINDOWEVENT_LEAVE: out.kind = InputKind::MouseLeave; return true;
          case SDL_WINDOWEVENT_EXPOSED:
          case SDL_WINDOWEVENT_SIZE_CHANGED:
          case SDL_WINDOWEVENT_RESTORED:
            // The framebuffer keeps the picture: no repaint, just put it up again.
            static_cast<SdlWindow*>(out.window)->PresentAll();
            return false;
          default: return false;
        }
      }
      case SDL_QUIT: out.kind = InputKind::Quit; return true;
      default: return false;
    }
  }
};

}  // namespace

std::unique_ptr<WindowSystem> MakeSdlWindowSystem() { return std::make_unique<SdlWindowSystem>(); }

}  // namespace kvplatform::ui
