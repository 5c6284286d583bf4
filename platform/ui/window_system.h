// The window system: native top-level windows with a pixel framebuffer, their input, message
// boxes, the clipboard, the cursor and the bell. The form framework (platform/ui/forms/) and the
// presentation target (display.h) stand on this contract; nothing else calls it.
//
// Backends, chosen once by KORVANE_VIDEO (or UseVideoBackend before first use):
//   sdl       (default) real windows through SDL2 on X11 or Wayland
//   headless  offscreen framebuffers, input from a script, virtual time (platform/ui/headless/)
//
// Everything here runs on the user-interface thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/wintypes.h"
#include "platform/graphics/raster.h"

namespace kvplatform::ui {

enum class VideoBackend { Sdl, Headless };

// The backend in use: the one UseVideoBackend chose, else KORVANE_VIDEO, else sdl.
VideoBackend CurrentVideoBackend();
// Chooses the backend; only before the window system is first used (tests).
void UseVideoBackend(VideoBackend backend);

// A packed pixel layout: 15 (5-5-5), 16 (5-6-5), 24 (B, G, R bytes) or 32 (X8R8G8B8) bits.
struct PixelFormat {
  int bitsPerPixel = 32;
  int bytesPerPixel = 4;
  std::uint32_t redMask = 0xFF0000, greenMask = 0x00FF00, blueMask = 0x0000FF;
  friend bool operator==(const PixelFormat&, const PixelFormat&) = default;
};
// The layout for 15, 16, 24 or 32 bits; any other depth gives the 32-bit layout.
PixelFormat PixelFormatForDepth(int bitsPerPixel);
// The windowed display's layout: 32 bits unless KORVANE_DISPLAY_BPP=15|16|24|32 asks otherwise.
PixelFormat WindowedPixelFormat();

// The window scale a KORVANE_SCALE value asks for: empty → 1; a number from 1 to 8 (2, 1.5);
// "auto" → the display's `dpi` over 96, rounded to a quarter, at least 1. Nothing for a value
// that means nothing. A scaled window shows the program's frame enlarged when it is presented
// (nearest pixel for whole factors, linear otherwise) and maps the pointer back, so the program
// draws and reads its own size; full screen, captures and recordings keep that size.
std::optional<double> WindowScaleFromSetting(std::string_view setting, float dpi);

// A window's pixels: `height` rows of `pitch` bytes, top row first.
struct Framebuffer {
  std::uint8_t* pixels = nullptr;
  int pitch = 0;
  int width = 0;
  int height = 0;
  PixelFormat format;
};

// The framebuffer as the graphics layer's pixels, for its copies and encoders.
RasterPixels RasterOf(const Framebuffer& framebuffer);

enum class InputKind {
  KeyDown,  // key: virtual-key code, shift: modifier bits (kShift…)
  KeyUp,
  MouseDown,  // x, y: framebuffer coordinates; button: 1 left, 2 right, 3 middle
  MouseUp,
  MouseMove,
  MouseWheel,  // x, y: where the pointer is; wheel: kWheelDelta a notch, more than 0 away from the
               // user
  MouseLeave,  // the pointer left the window
  Close,       // the user asks the window to close (close button, window menu)
  Activate,    // the window became the active one
  Deactivate,
  MenuCommand,  // scripted: text names a menu path such as "File/Exit" (headless only)
  TextInput,    // text: typed or committed text (UTF-8), after the keys that typed it
  TextEditing,  // text: an input method's composition so far (empty: given up), x: its caret
  Quit,         // the desktop asks the program to end (window null)
};

inline constexpr unsigned kShift = 1, kCtrl = 2, kAlt = 4;
// Mouse buttons held, in InputEvent::buttons: after the event (a press includes its button, a
// release no longer does).
inline constexpr unsigned kLeftButton = 1, kRightButton = 2, kMiddleButton = 4;
inline constexpr int kWheelDelta = 120;

class NativeWindow;

struct InputEvent {
  InputKind kind = InputKind::KeyDown;
  NativeWindow* window = nullptr;
  WORD key = 0;
  unsigned shift = 0;
  int x = 0, y = 0;
  int button = 0;
  unsigned buttons = 0;  // mouse events: kLeftButton… held
  int wheel = 0;
  std::string text;

  static InputEvent Of(InputKind kind, NativeWindow* window = nullptr) {
    InputEvent e;
    e.kind = kind;
    e.window = window;
    return e;
  }
};

// A top-level window. Its content is one framebuffer: the framework draws the menu bar into
// its top `ClientTop()` rows and the client area below them.
class NativeWindow {
 public:
  virtual ~NativeWindow();
  NativeWindow(const NativeWindow&) = delete;
  NativeWindow& operator=(const NativeWindow&) = delete;

  virtual void SetTitle(const std::string& utf8) = 0;
  // Sets the content size; the framebuffer is re-made (its old pixels are kept where they fit).
  virtual void SetContentSize(int width, int height) = 0;
  virtual void Show() = 0;
  virtual void Hide() = 0;
  virtual bool Visible() const = 0;
  // The pixels; valid until the next SetContentSize or full-screen switch.
  virtual Framebuffer Pixels() = 0;
  // Puts the given framebuffer rectangle on the screen (clipped to the framebuffer).
  virtual void Present(const RECT& area) = 0;
  // Screen position of the framebuffer's top-left pixel.
  virtual POINT ScreenOrigin() const = 0;
  // Moves the window so that its framebuffer's top-left pixel lies at `screen`.
  virtual void MoveTo(POINT screen) = 0;
  // How many screen pixels a framebuffer pixel covers (KORVANE_SCALE; 1 in full screen).
  virtual double Scale() const { return 1; }
  // Exclusive full screen at width × height and the depth's pixel layout; the framebuffer
  // becomes that size and layout, and ClientTop() is 0 meanwhile. False when refused.
  virtual bool EnterFullScreen(int width, int height, int bitsPerPixel) = 0;
  // Back to a window of the previous content size and the windowed layout.
  virtual void LeaveFullScreen() = 0;
  virtual bool FullScreen() const = 0;

  // Rows at the top that belong to the menu bar, not to the client area.
  int ClientTop() const { return FullScreen() ? 0 : clientTop_; }
  void SetClientTop(int rows) { clientTop_ = rows; }

  HWND Handle() { return reinterpret_cast<HWND>(this); }
  // The live window behind a handle, or null for a handle that names none.
  static NativeWindow* FromHandle(HWND handle);

 protected:
  NativeWindow();

 private:
  int clientTop_ = 0;
};

enum class WindowPlacement { System, Centered, At };
struct WindowOptions {
  std::string title;
  int width = 0, height = 0;  // content size
  bool resizable = false;
  // A tooltip: no frame, no taskbar entry, never activated (the window under it keeps the
  // keyboard and the scripted input).
  bool tooltip = false;
  WindowPlacement placement = WindowPlacement::System;
  POINT position;  // screen position of the content, for WindowPlacement::At
};

enum class BoxIcon { None, Error, Warning, Information, Question };
enum class BoxButtons { Ok, OkCancel, YesNo, YesNoCancel };
struct BoxRequest {
  std::string text, caption;
  BoxButtons buttons = BoxButtons::Ok;
  BoxIcon icon = BoxIcon::None;
  int defaultButton = 0;  // index of the button Enter presses at first
  NativeWindow* parent = nullptr;
};

// Any thread: an input wait under way (WaitInput, WaitInputUntil) comes back now, because a
// message was posted for the user-interface thread. Nothing when no backend waits that way.
void WakeInputWait();

class WindowSystem {
 public:
  // The process-wide window system of CurrentVideoBackend(), opened on first use. Raises
  // Exception when the backend cannot start (no display).
  static WindowSystem& Get();
  // The window system when it is open, else null (never tries to open it: for paths that must
  // work without one, such as showing an error).
  static WindowSystem* IfOpen();
  // Closes it (tests between backends; at exit). Every window must be gone.
  static void Shutdown();

  virtual ~WindowSystem() = default;
  virtual VideoBackend Kind() const = 0;

  virtual std::unique_ptr<NativeWindow> CreateWindow(const WindowOptions& options) = 0;
  // Takes the next input event without waiting; false when none is pending.
  virtual bool PollInput(InputEvent& event) = 0;
  // Called once a round of message processing has found nothing left to do. Headless: time
  // moves on by 1 ms, so busy waits advance the virtual clock.
  virtual void AfterEmptyQueue() = 0;
  // Blocks until input may be pending (the message loop's wait when idle has nothing to do).
  // False when no input can ever come again (a headless script that has run out).
  virtual bool WaitInput() = 0;
  // Blocks until input may be pending or GetTickCount() reaches `deadlineTick`, whichever
  // comes first; returns at once when the deadline has passed. Waits longer than
  // kLongestInputWaitMs come back early, so the caller sees a quit request in time.
  // Headless on the virtual clock: returns at once (the message loop moves time on itself).
  virtual void WaitInputUntil(std::uint32_t deadlineTick) = 0;
  static constexpr std::uint32_t kLongestInputWaitMs = 100;

  // True when the backend answers message boxes itself (the headless script); otherwise the
  // form framework draws them as windows and ShowMessageBox is only its last resort.
  virtual bool AnswersBoxes() const { return false; }
  // The backend's own modal box; returns IDOK, IDCANCEL, IDYES or IDNO. SDL: its system box,
  // for when no window of ours can be made; a box that cannot be shown gives the safe answer.
  virtual int ShowMessageBox(const BoxRequest& request) = 0;
  // The backend's exception box (headless: the log and stderr).
  virtual void ShowErrorText(const std::string& caption, const std::string& message) = 0;

  virtual std::string ClipboardText() = 0;
  virtual void SetClipboardText(const std::string& utf8) = 0;
  // Shows or hides the cursor over the program's windows (the count lives in display.h).
  virtual void SetCursorVisible(bool visible) = 0;
  virtual void Beep() = 0;

  // The desktop's size (the screen behind full-screen and window positions).
  virtual SIZE DesktopSize() = 0;
};

}  // namespace kvplatform::ui
