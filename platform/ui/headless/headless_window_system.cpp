// Offscreen windows: each framebuffer is plain memory, input comes from the script, and time is
// the virtual clock's, moved on by the message loop itself.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/core/clock.h"
#include "platform/ui/backends.h"
#include "platform/ui/capture.h"
#include "platform/ui/headless/script_store.h"
#include "platform/ui/winuser.h"

namespace kvplatform::ui {
namespace {

class HeadlessWindowSystem;

class HeadlessWindow final : public NativeWindow {
 public:
  HeadlessWindow(HeadlessWindowSystem& system, const WindowOptions& options);
  ~HeadlessWindow() override;

  void SetTitle(const std::string& utf8) override { title_ = utf8; }
  void SetContentSize(int width, int height) override {
    windowedSize_ = {width, height};
    if (!fullScreen_) Reallocate(width, height, WindowedPixelFormat());
  }
  void Show() override;
  void Hide() override;
  bool Visible() const override { return visible_; }
  Framebuffer Pixels() override { return {pixels_.data(), pitch_, width_, height_, format_}; }
  void Present(const RECT&) override {}
  POINT ScreenOrigin() const override { return fullScreen_ ? POINT{0, 0} : origin_; }
  void MoveTo(POINT screen) override { origin_ = screen; }
  bool EnterFullScreen(int width, int height, int bitsPerPixel) override {
    if (width <= 0 || height <= 0) return false;
    fullScreen_ = true;
    Reallocate(width, height, PixelFormatForDepth(bitsPerPixel));
    return true;
  }
  void LeaveFullScreen() override {
    if (!fullScreen_) return;
    fullScreen_ = false;
    Reallocate(windowedSize_.cx, windowedSize_.cy, WindowedPixelFormat());
  }
  bool FullScreen() const override { return fullScreen_; }

 private:
  void Reallocate(int width, int height, PixelFormat format) {
    const int pitch = (width * format.bytesPerPixel + 3) & ~3;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(pitch) * std::max(height, 0));
    if (format == format_) {
      const int rows = std::min(height, height_);
      const int bytes = std::min(width, width_) * format.bytesPerPixel;
      for (int y = 0; y < rows; ++y) std::memcpy(&pixels[y * pitch], &pixels_[y * pitch_], bytes);
    }
    pixels_ = std::move(pixels);
    pitch_ = pitch;
    width_ = width;
    height_ = height;
    format_ = format;
  }

  HeadlessWindowSystem& system_;
  std::string title_;
  std::vector<std::uint8_t> pixels_;
  int pitch_ = 0, width_ = 0, height_ = 0;
  PixelFormat format_{0, 0, 0, 0, 0};
  SIZE windowedSize_;
  POINT origin_{64, 48};  // where a window manager might have put it
  bool tooltip_ = false;  // never the active window
  bool visible_ = false;
  bool fullScreen_ = false;
};

class HeadlessWindowSystem final : public WindowSystem {
 public:
  // A script entry that cannot be read raises its Exception from here, so the window system is
  // then not created.
  HeadlessWindowSystem() { headless::ReadScriptFromEnvironment(); }

  VideoBackend Kind() const override { return VideoBackend::Headless; }

  std::unique_ptr<NativeWindow> CreateWindow(const WindowOptions& options) override {
    return std::make_unique<HeadlessWindow>(*this, options);
  }

  bool PollInput(InputEvent& event) override {
    while (auto input = headless::Script().TakeDue(GetTickCount())) {
      NativeWindow* target = ActiveWindow();
      if (input->action == headless::ScriptAction::Capture) {
        if (!target || !SaveWindowPng(target->Handle(), input->path))
          std::fprintf(stderr, "headless: capture to %s failed\n", input->path.c_str());
        continue;
      }
      if (!target) continue;  // nobody to receive it: lost, as a real user's input would be
      event = std::move(input->event);
      event.window = target;
      TrackButtons(event);
      return true;
    }
    if (!pending_.empty()) {
      event = pending_.front();
      pending_.erase(pending_.begin());
      return true;
    }
    return false;
  }

  void AfterEmptyQueue() override {
    // Without this step, a program that keeps polling until a certain tick would see no time pass
    // under the virtual clock.
    if (CurrentClockKind() == ClockKind::Virtual) AdvanceVirtualMs(1);
  }

  bool WaitInput() override {
    const auto next = headless::Script().NextTick();
    if (!next) return !pending_.empty();
    const auto wait = static_cast<std::int32_t>(*next - GetTickCount());
    if (wait <= 0) return true;
    if (CurrentClockKind() == ClockKind::Virtual)
      AdvanceVirtualMs(static_cast<std::uint32_t>(wait));
    else Sleep(static_cast<std::uint32_t>(std::min(wait, 10)));
    return true;
  }

  void WaitInputUntil(std::uint32_t deadlineTick) override {
    // The virtual clock moves 1 ms with each empty round of message processing, which keeps
    // scripted runs exactly as they are; only a steady-clock run has real time to wait.
    if (CurrentClockKind() == ClockKind::Virtual) return;
    auto left = static_cast<std::int32_t>(deadlineTick - GetTickCount());
    if (const auto next = headless::Script().NextTick())
      left = std::min(left, static_cast<std::int32_t>(*next - GetTickCount()));
    if (!pending_.empty() || left <= 0) return;
    Sleep(
        static_cast<std::uint32_t>(std::min(left, static_cast<std::int32_t>(kLongestInputWaitMs))));
  }

  bool AnswersBoxes() const override { return true; }

  int ShowMessageBox(const BoxRequest& request) override {
    int answer = request.buttons == BoxButtons::YesNo || request.buttons == BoxButtons::YesNoCancel
                     ? IDYES
                     : IDOK;
    {
      auto& script = headless::Script();
      std::lock_guard lock(script.mutex);
      if (!script.answers.empty()) {
        answer = script.answers.front();
        script.answers.pop_front();
      }
      script.boxes.push_back({request.text, request.caption, answer, GetTickCount()});
    }
    // Only an error box is something the person running the program must read; the others
    // (a start notice, a question) are answered without a word, as ShownBoxes() keeps them.
    if (request.icon == BoxIcon::Error)
      std::fprintf(stderr, "headless: message box \"%s\": %s -> %d\n", request.caption.c_str(),
                   request.text.c_str(), answer);
    return answer;
  }

  void ShowErrorText(const std::string& caption, const std::string& message) override {
    {
      auto& script = headless::Script();
      std::lock_guard lock(script.mutex);
      // Error texts have a log of their own and use up none of the queued answers.
      script.errors.push_back(message);
    }
    std::fprintf(stderr, "headless: %s: %s\n", caption.c_str(), message.c_str());
  }

  std::string ClipboardText() override { return clipboard_; }
  void SetClipboardText(const std::string& utf8) override { clipboard_ = utf8; }
  void SetCursorVisible(bool) override {}
  void Beep() override {
    std::lock_guard lock(headless::Script().mutex);
    ++headless::Script().beeps;
  }
  SIZE DesktopSize() override { return {1280, 1024}; }

  void Shown(HeadlessWindow* window) {
    // Erasing first keeps a window in the stack once at most; pushing it at the end makes it the
    // active one.
    std::erase(stack_, window);
    stack_.push_back(window);
    pending_.push_back(InputEvent::Of(InputKind::Activate, window));
  }
  void Hidden(HeadlessWindow* window) {
    // Must be read before the erase, after which the back of the stack is another window.
    const bool wasActive = !stack_.empty() && stack_.back() == window;
    std::erase(stack_, window);
    // Stale events go before the new ones are queued, or the Deactivate below would be dropped
    // too. With A and B shown, hiding B leaves Deactivate for B, then Activate for A.
    std::erase_if(pending_, [window](const InputEvent& e) { return e.window == window; });
    if (wasActive) {
      pending_.push_back(InputEvent::Of(InputKind::Deactivate, window));
      if (!stack_.empty()) pending_.push_back(InputEvent::Of(InputKind::Activate, stack_.back()));
    }
  }
  // Called from the window's destructor, so it queues no event for the window: the event would
  // carry a pointer to a destroyed object. Those already queued are removed for the same reason.
  void Gone(HeadlessWindow* window) {
    std::erase(stack_, window);
    std::erase_if(pending_, [window](const InputEvent& e) { return e.window == window; });
  }

 private:
  NativeWindow* ActiveWindow() const { return stack_.empty() ? nullptr : stack_.back(); }

  // The buttons a scripted user holds, as a mouse reports them with every event.
  void TrackButtons(InputEvent& event) {
    const unsigned bit = event.button == 1   ? kLeftButton
                         : event.button == 2 ? kRightButton
                         : event.button == 3 ? kMiddleButton
                                             : 0;
    if (event.kind == InputKind::MouseDown) heldButtons_ |= bit;
    if (event.kind == InputKind::MouseUp) heldButtons_ &= ~bit;
    event.buttons = heldButtons_;
  }

  unsigned heldButtons_ = 0;

  std::vector<HeadlessWindow*> stack_;  // visible windows, the active one last
  std::vector<InputEvent> pending_;     // activation changes
  std::string clipboard_;
};

HeadlessWindow::HeadlessWindow(HeadlessWindowSystem& system, const WindowOptions& options)
    : system_(system), title_(options.title), tooltip_(options.tooltip) {
  if (options.placement == WindowPlacement::At) origin_ = options.position;
  SetContentSize(options.width, options.height);
}

// Uses system_, so the window system has to outlive every window it made.
HeadlessWindow::~HeadlessWindow() { system_.Gone(this); }

void HeadlessWindow::Show() {
  if (visible_) return;
  visible_ = true;
  if (!tooltip_) system_.Shown(this);
}

void HeadlessWindow::Hide() {
  if (!visible_) return;
  visible_ = false;
  if (!tooltip_) system_.Hidden(this);
}

}  // namespace

std::unique_ptr<WindowSystem> MakeHeadlessWindowSystem() {
  return std::make_unique<HeadlessWindowSystem>();
}

}  // namespace kvplatform::ui
